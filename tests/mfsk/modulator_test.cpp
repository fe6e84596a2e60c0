#include "mfsk/modulator.h"

#include "tests/support/tone_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 8000.0;

// Olivia 8/1000 at 8000 samples/s.
void Setup8of1000(MFSK_Modulator<double>& mod) {
  mod.PulseLen = 128;
  mod.FirstBin = 17;
  mod.SymbolBits = 3;
  ASSERT_EQ(mod.Preset(), 0);
}

// One Send and two Outputs: the whole pulse of one symbol.
std::vector<double> Pulse(MFSK_Modulator<double>& mod, unsigned char s) {
  std::vector<double> out(mod.PulseLen);
  mod.Send(s);
  EXPECT_EQ(mod.Output(out.data()), static_cast<int>(mod.SymbolStep));
  EXPECT_EQ(mod.Output(out.data() + mod.SymbolStep), static_cast<int>(mod.SymbolStep));
  return out;
}

// Frequency (Hz) of the strongest DFT bin of a pulse.
double StrongestFrequency(const std::vector<double>& x) {
  const size_t n = x.size();
  size_t best = 0;
  double best_energy = -1;
  for (size_t k = 0; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t t = 0; t < n; ++t) {
      const double a = 2 * std::numbers::pi * static_cast<double>(k * t) / static_cast<double>(n);
      re += x[t] * std::cos(a);
      im -= x[t] * std::sin(a);
    }
    if (re * re + im * im > best_energy) {
      best_energy = re * re + im * im;
      best = k;
    }
  }
  return static_cast<double>(best) * kRate / static_cast<double>(n);
}

TEST(Modulator, Olivia8of1000TonesInGrayOrder) {
  const double expect[8] = {1062.5, 1187.5, 1437.5, 1312.5, 1812.5, 1937.5, 1687.5, 1562.5};
  for (unsigned char s = 0; s < 8; ++s) {
    MFSK_Modulator<double> mod;
    Setup8of1000(mod);
    EXPECT_EQ(mod.ToneCount, 8u);
    EXPECT_EQ(mod.SymbolStep, 64u);
    EXPECT_DOUBLE_EQ(StrongestFrequency(Pulse(mod, s)), expect[s]) << "symbol " << int(s);
  }
}

// Tone selection by the Gray and reverse-order switches.
TEST(Modulator, ToneSelection) {
  struct Case {
    int use_gray, reverse;
    unsigned char symbol;
    double hz;  // grid step 62.5 Hz, FirstBin 17
  } cases[] = {
      {0, 0, 2, 62.5 * 21},  // plain binary: FirstBin + 2s
      {0, 0, 3, 62.5 * 23},
      {1, 0, 3, 62.5 * 21},  // Gray(3) = 2
      {0, 1, 0, 62.5 * 15},  // reversed: FirstBin - 2 - 2s
      {0, 1, 3, 62.5 * 9},
      {1, 1, 2, 62.5 * 9},   // Gray(2) = 3
      {0, 0, 9, 62.5 * 35},  // above the band: not rejected
  };
  for (const Case& c : cases) {
    MFSK_Modulator<double> mod;
    mod.UseGray = c.use_gray;
    mod.ReverseOrder = c.reverse;
    Setup8of1000(mod);
    EXPECT_DOUBLE_EQ(StrongestFrequency(Pulse(mod, c.symbol)), c.hz)
        << "gray " << c.use_gray << " reverse " << c.reverse << " symbol " << int(c.symbol);
  }
}

// The pulse is cos(phase) * (1 - cos(2 pi t / 128)), starting at the phase that
// puts Phase + f * SymbolStep / 2 at its centre; then zeros.
TEST(Modulator, OneSendGivesOnePulseThenZeros) {
  MFSK_Modulator<double> mod;
  Setup8of1000(mod);
  const unsigned f = 17 + 2 * 1;  // symbol 1 (Gray 1)
  const std::vector<double> pulse = Pulse(mod, 1);
  const unsigned p0 = (0u + f * (32u - 64u)) & 127u;
  for (unsigned t = 0; t < 128; ++t) {
    const double carrier = std::cos(2 * std::numbers::pi * ((p0 + f * t) & 127u) / 128.0);
    const double weight = 1 - std::cos(2 * std::numbers::pi * t / 128.0);
    ASSERT_NEAR(pulse[t], carrier * weight, 1e-12) << t;
  }
  EXPECT_NEAR(pulse[64], std::cos(2 * std::numbers::pi * ((f * 32u) & 127u) / 128.0) * 2.0, 1e-12);
  std::vector<double> rest(64, 1.0);
  EXPECT_EQ(mod.Output(rest.data()), 64);
  for (double v : rest) ASSERT_EQ(v, 0.0);
}

// Across a symbol the phase gathers f * SymbolStep, then turns a quarter cycle
// forward or backward; both directions occur.
TEST(Modulator, PhaseAdvancesByToneThenJumpsAQuarterCycle) {
  MFSK_Modulator<double> mod;
  Setup8of1000(mod);
  std::vector<double> buf(64);
  int forward = 0, backward = 0;
  for (int i = 0; i < 200; ++i) {
    const unsigned char s = static_cast<unsigned char>(i % 8);
    const unsigned f = 17 + 2u * GrayCode(s);
    const unsigned before = static_cast<unsigned>(mod.Phase);
    mod.Send(s);
    mod.Output(buf.data());
    const unsigned jump = (static_cast<unsigned>(mod.Phase) - before - f * 64u) & 127u;
    ASSERT_TRUE(jump == 32 || jump == 96) << "symbol " << i << " jump " << jump;
    (jump == 32 ? forward : backward)++;
  }
  EXPECT_GT(forward, 50);
  EXPECT_GT(backward, 50);
}

// The jump sequence is the modulator's own: the same seed repeats it exactly
// (also after a new Preset), another seed gives another signal.
TEST(Modulator, JumpsAreDeterministicFromTheSeed) {
  auto run = [](uint32_t seed, int presets) {
    MFSK_Modulator<double> mod;
    mod.JumpSeed = seed;
    std::vector<double> out;
    for (int p = 0; p < presets; ++p) {
      mod.Default();  // keeps the seed
      out.clear();
      Setup8of1000(mod);
      std::vector<double> buf(64);
      for (int i = 0; i < 100; ++i) {
        mod.Send(static_cast<unsigned char>(i % 8));
        mod.Output(buf.data());
        out.insert(out.end(), buf.begin(), buf.end());
      }
    }
    return out;
  };
  EXPECT_EQ(run(7, 1), run(7, 1));
  EXPECT_EQ(run(7, 1), run(7, 2));
  EXPECT_NE(run(7, 1), run(8, 1));
}

// Send then Output, repeated: each Output releases the second half of the
// previous pulse added to the first half of the current one.
TEST(Modulator, OverlappingPulsesAddUp) {
  MFSK_Modulator<double> solo, next, both;
  Setup8of1000(solo);
  Setup8of1000(next);
  Setup8of1000(both);
  std::vector<double> first(128), second(128), got(192);
  solo.Send(4);
  next.Phase = solo.Phase;  // where symbol 4 leaves the carrier
  solo.Output(first.data());
  solo.Output(first.data() + 64);
  next.Send(6);
  next.Output(second.data());
  next.Output(second.data() + 64);

  both.Send(4);
  both.Output(got.data());
  both.Send(6);
  both.Output(got.data() + 64);
  both.Output(got.data() + 128);
  for (int t = 0; t < 64; ++t) {
    ASSERT_NEAR(got[t], first[t], 1e-12) << t;
    ASSERT_NEAR(got[64 + t], first[64 + t] + second[t], 1e-12) << t;
    ASSERT_NEAR(got[128 + t], second[64 + t], 1e-12) << t;
  }
}

// Off the grid the phase rules are the same: a shift too small to move a tone makes
// the grid's signal, jump for jump.
TEST(Modulator, ShiftedTonesFollowTheGridsPhaseRules) {
  MFSK_Modulator<double> grid, shifted;
  Setup8of1000(grid);
  shifted.ToneShift = 1e-12;
  Setup8of1000(shifted);
  std::vector<double> a(64), b(64);
  for (int i = 0; i < 300; ++i) {
    const unsigned char s = static_cast<unsigned char>((i * 5 + i / 7) % 8);
    grid.Send(s);
    shifted.Send(s);
    grid.Output(a.data());
    shifted.Output(b.data());
    for (int t = 0; t < 64; ++t) ASSERT_NEAR(a[t], b[t], 1e-6) << "symbol " << i << " sample " << t;
  }
}

// Each pulse lies ToneShift grid steps above its grid tone, in either order.
TEST(Modulator, ShiftedPulsesLieBetweenGridPoints) {
  for (const double shift : {0.3, -0.45, 0.216}) {
    for (const int reverse : {0, 1}) {
      for (unsigned char s = 0; s < 8; ++s) {
        MFSK_Modulator<double> mod;
        mod.ToneShift = shift;
        mod.ReverseOrder = reverse;
        Setup8of1000(mod);
        if (reverse) mod.FirstBin = 33;  // the same tones, downwards from 1937.5 Hz
        const double bin = reverse ? 31.0 - 2 * GrayCode(s) : 17.0 + 2 * GrayCode(s);
        const testsupport::ToneSpectrum got = testsupport::AnalyseTone(Pulse(mod, s), kRate, 2.0, 200.0);
        EXPECT_NEAR(got.peak_hz, (bin + shift) * 62.5, 0.3) << "shift " << shift << " reverse " << reverse << " symbol "
                                                             << int(s);
      }
    }
  }
}

TEST(Modulator, LifeCycle) {
  MFSK_Modulator<double> mod;
  EXPECT_EQ(mod.CosTable, nullptr);
  EXPECT_EQ(mod.PulseLen, 512u);
  EXPECT_EQ(mod.FirstBin, 32u);
  EXPECT_EQ(mod.SymbolBits, 5u);
  EXPECT_EQ(mod.UseGray, 1);
  EXPECT_EQ(mod.ReverseOrder, 0);
  ASSERT_EQ(mod.Preset(), 0);
  EXPECT_EQ(mod.ToneCount, 32u);
  EXPECT_EQ(mod.SymbolStep, 256u);
  EXPECT_EQ(mod.RingMask, 511u);
  mod.Send(3);
  Setup8of1000(mod);  // a new Preset clears ring and phase
  EXPECT_EQ(mod.Phase, 0);
  std::vector<double> buf(64, 1.0);
  mod.Output(buf.data());
  for (double v : buf) ASSERT_EQ(v, 0.0);
  mod.Free();
  EXPECT_EQ(mod.CosTable, nullptr);
  EXPECT_EQ(mod.OverlapRing, nullptr);
}

}  // namespace
