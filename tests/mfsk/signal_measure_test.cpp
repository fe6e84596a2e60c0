// Measuring tones where they are: the tone analyser and the signal report.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "mfsk/signal_report.h"
#include "mfsk/tone_analyser.h"

namespace {

// One tone pulse as the modulator makes it: a raised cosine over 128 samples.
std::vector<double> Pulse(double hz, double phase = 0.3) {
  std::vector<double> x(128);
  for (size_t n = 0; n < x.size(); n++)
    x[n] = std::cos(2 * std::numbers::pi * hz * n / 8000 + phase) * (1 - std::cos(2 * std::numbers::pi * n / 128));
  return x;
}

TEST(ToneAnalyser, TonesWhereTheyAreAndHowFarOff) {
  MFSK_ToneAnalyser an;
  an.ToneCount = 8;
  an.FftSize = 128;
  an.ExtraTones = 2;
  ASSERT_EQ(an.Preset(), 0);
  // A pulse on tone 3 of a band whose tone 0 is at 1100 Hz: all its energy
  // there, 1/36 of it in each neighbour (the matched window's leakage), none
  // two tones away.
  std::vector<double> e(an.Places());
  const std::vector<double> x = Pulse(1100.0 + 3 * 125.0);
  an.Analyse(x.data(), 1100.0, e.data());
  EXPECT_NEAR(e[2 + 3] / an.PulseEnergy(), 1.0, 1e-6);
  EXPECT_NEAR(e[2 + 2] / an.PulseEnergy(), 1.0 / 36, 1e-9);
  EXPECT_NEAR(e[2 + 4] / an.PulseEnergy(), 1.0 / 36, 1e-9);
  EXPECT_LT(e[2 + 1] / an.PulseEnergy(), 1e-12);
  EXPECT_NEAR(an.ToneEnergy(x.data(), 1100.0, 3), e[2 + 3], 1e-9 * e[2 + 3]);
  // Off by a few hertz: a little less energy, and the slope says by how
  // much (either way), whatever the pulse's phase.
  for (double off : {-7.5, 2.0, 11.0})
    for (double phase : {0.0, 1.0, 2.5}) {
      const std::vector<double> y = Pulse(1100.0 + 3 * 125.0 + off, phase);
      EXPECT_LT(an.ToneEnergy(y.data(), 1100.0, 3), e[2 + 3]);
      double slope = 0, energy = 0;
      an.ToneSlope(y.data(), 1100.0, 3, slope, energy);
      EXPECT_NEAR(slope / (energy * an.TimeSpread()) * 8000 / (2 * std::numbers::pi), off, 0.1 + 0.02 * std::fabs(off))
          << off << " Hz, phase " << phase;
    }
}

TEST(SampleRing, HoldsTheLastSamplesByTheirIndex) {
  MFSK_SampleRing ring;
  ASSERT_EQ(ring.Preset(100), 0);  // room for 128
  std::vector<double> x(300);
  for (size_t i = 0; i < x.size(); i++) x[i] = static_cast<double>(i);
  ring.Write(x.data(), 300);
  EXPECT_EQ(ring.End(), 300);
  EXPECT_TRUE(ring.Holds(300 - 128, 128));
  EXPECT_FALSE(ring.Holds(300 - 129, 10));  // written over
  EXPECT_FALSE(ring.Holds(290, 20));        // not yet written
  double out[20];
  ring.Read(200, 20, out);  // across the wrap of the ring
  for (int i = 0; i < 20; i++) EXPECT_EQ(out[i], 200.0 + i);
}

// Energies of blocks of 64 symbols: 8 tones and 2 places beside them each
// side, exponential noise of mean 1, the sent tone with signal energy Snr.
std::vector<double> Blocks(int count, double snr, std::vector<uint8_t>& tones, std::mt19937& rng) {
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  std::vector<double> e(static_cast<size_t>(count) * 64 * 12);
  tones.resize(static_cast<size_t>(count) * 64);
  for (size_t k = 0; k < tones.size(); k++) {
    tones[k] = static_cast<uint8_t>(rng() % 8);
    for (int p = 0; p < 12; p++) {
      const double re = gauss(rng) + (p == 2 + tones[k] ? std::sqrt(snr) : 0.0), im = gauss(rng);
      e[k * 12 + static_cast<size_t>(p)] = re * re + im * im;
    }
  }
  return e;
}

TEST(SignalReport, MeasuresTheRatioOverATransmission) {
  std::mt19937 rng(3);
  for (double snr : {0.5, 2.0, 20.0, 500.0}) {
    MFSK_SignalReport report;
    report.ToneCount = 8;
    report.ExtraTones = 2;
    ASSERT_EQ(report.Preset(), 0);
    std::vector<uint8_t> tones;
    const std::vector<double> e = Blocks(20, snr, tones, rng);
    for (int b = 0; b < 20; b++) report.AddBlock(&e[static_cast<size_t>(b) * 64 * 12], &tones[static_cast<size_t>(b) * 64], 64);
    // Within 0.5 dB over 20 blocks.
    EXPECT_NEAR(10 * std::log10(report.SymbolSnr()), 10 * std::log10(snr), 0.5) << snr;
    EXPECT_FALSE(MFSK_SignalReport::AtLeast(report.SymbolSnr()));
    // A block of a strong signal decided at the wrong tones (its signal
    // lands in the places taken for empty) is left out.
    if (snr < 20) continue;
    std::vector<uint8_t> wrong(tones.begin(), tones.begin() + 64);
    for (uint8_t& t : wrong) t = static_cast<uint8_t>((t + 4) % 8);
    const double before = report.SymbolSnr();
    report.AddBlock(e.data(), wrong.data(), 64);
    EXPECT_NEAR(report.SymbolSnr(), before, 0.1 * before) << snr;
  }
  // No noise at all: only a lower limit can be given.
  MFSK_SignalReport clean;
  clean.ToneCount = 8;
  ASSERT_EQ(clean.Preset(), 0);
  std::vector<double> e(64 * 12, 0.0);
  std::vector<uint8_t> tones(64);
  for (int k = 0; k < 64; k++) tones[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 8), e[static_cast<size_t>(k) * 12 + 2 + static_cast<size_t>(k % 8)] = 1.0;
  clean.AddBlock(e.data(), tones.data(), 64);
  EXPECT_TRUE(MFSK_SignalReport::AtLeast(clean.SymbolSnr()));
}

}  // namespace
