#include "mfsk/transmitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Transmitter = MFSK_Transmitter<double>;

void Configure(Transmitter& tx, uint32_t tones, uint32_t bandwidth, float carrier = 2.064f) {
  tx.ToneCount = tones;
  tx.BandwidthHz = bandwidth;
  tx.ModemRate = 8000.0;
  tx.OutputRate = 8000.0;
  tx.CarrierFactor = carrier;
  tx.ReverseOrder = 0;
}

struct Olivia8of1000 : ::testing::Test {
  Transmitter tx;
  std::vector<double> buf;
  void SetUp() override {
    Configure(tx, 8, 1000);
    ASSERT_EQ(tx.Preset(), 0);
    buf.assign(tx.MaxOutput, 0.0);
  }
  int Out() { return tx.Output(buf.data()); }
  double Peak() const {
    double p = 0;
    for (int j = 0; j < 64; ++j) p = std::max(p, std::fabs(buf[j]));
    return p;
  }
};

TEST(Transmitter, PresetClampsAndRounds) {
  struct Case {
    uint32_t tones_in, bw_in, tones, bw, bits, pulse;
  } cases[] = {
      {0, 1000, 2, 1000, 1, 32},      {1, 1000, 2, 1000, 1, 32},   {2, 1000, 2, 1000, 1, 32},
      {3, 1000, 2, 1000, 1, 32},      {12, 1000, 8, 1000, 3, 128}, {300, 1000, 256, 1000, 8, 4096},
      {8, 100, 8, 125, 3, 1024},      {8, 124, 8, 125, 3, 1024},   {8, 3000, 8, 2000, 3, 64},
      {8, 1500, 8, 1000, 3, 128},     {64, 250, 64, 250, 6, 4096}, {4, 2000, 4, 2000, 2, 32},
      {32, 1000, 32, 1000, 5, 512},   {16, 500, 16, 500, 4, 512},
  };
  for (const Case& c : cases) {
    Transmitter tx;
    Configure(tx, c.tones_in, c.bw_in);
    ASSERT_EQ(tx.Preset(), 0);
    EXPECT_EQ(tx.ToneCount, c.tones) << c.tones_in << "/" << c.bw_in;
    EXPECT_EQ(tx.BandwidthHz, c.bw) << c.tones_in << "/" << c.bw_in;
    EXPECT_EQ(tx.SymbolBits, c.bits) << c.tones_in << "/" << c.bw_in;
    EXPECT_EQ(tx.Modulator.PulseLen, c.pulse) << c.tones_in << "/" << c.bw_in;
    // Tones are ToneCount * 2 grid steps apart over BandwidthHz.
    EXPECT_DOUBLE_EQ(8000.0 / tx.Modulator.PulseLen * 2 * tx.ToneCount, tx.BandwidthHz);
  }
}

TEST_F(Olivia8of1000, DerivedValues) {
  EXPECT_EQ(tx.SymbolBits, 3u);
  EXPECT_EQ(tx.Modulator.PulseLen, 128u);
  EXPECT_EQ(tx.Modulator.SymbolStep, 64u);
  EXPECT_EQ(tx.Modulator.FirstBin, 17u);  // 1062.5 Hz
  EXPECT_EQ(tx.Modulator.UseGray, 1);
  EXPECT_EQ(tx.BlockSymbols, 64u);
  EXPECT_EQ(tx.MaxOutput, 66u);
  EXPECT_DOUBLE_EQ(tx.Converter.RateRatio, 1.0);
  // The exact offset 468.75 Hz gives 2.0625 and the same lowest tone.
  Configure(tx, 8, 1000, 2.0625f);
  ASSERT_EQ(tx.Preset(), 0);
  EXPECT_EQ(tx.Modulator.FirstBin, 17u);
  // Up-conversion to 16000/s: twice the samples per period.
  tx.OutputRate = 16000.0;
  ASSERT_EQ(tx.Preset(), 0);
  EXPECT_EQ(tx.MaxOutput, 130u);
}

// With a centre the tones lie around it exactly: tone 0 on the nearest grid point,
// every tone shifted by the rest. Centres whose tones fall on the grid are placed as
// CarrierFactor places them; an unusable centre leaves CarrierFactor in charge.
TEST(Transmitter, CentrePlacesTheTonesAroundIt) {
  struct Case {
    uint32_t tones, bandwidth;
    double centre;
    int reverse;
    uint32_t first_bin;
    double shift;
  } cases[] = {
      {8, 1000, 1500.0, 0, 17, 0.0},     {8, 1000, 1201.0, 0, 12, 0.216},  {8, 1000, 1531.0, 0, 17, 0.496},
      {8, 1000, 1000.0, 0, 9, 0.0},      {8, 1000, 1532.0, 0, 18, -0.488}, {8, 1000, 1500.0, 1, 33, 0.0},
      {8, 1000, 1201.0, 1, 28, 0.216},   {64, 2000, 1500.0, 0, 33, 0.0},   {4, 125, 1510.0, 0, 94, -0.36},
      {8, 1000, 0.0, 0, 17, 0.0},        {8, 1000, 4500.0, 0, 17, 0.0},
  };
  for (const Case& c : cases) {
    Transmitter tx;
    Configure(tx, c.tones, c.bandwidth);
    tx.CarrierFactor = 2.064f;  // its own lowest tone: 1062.5 Hz at 8/1000
    tx.CentreHz = c.centre;
    tx.ReverseOrder = c.reverse;
    ASSERT_EQ(tx.Preset(), 0);
    SCOPED_TRACE(testing::Message() << c.tones << "/" << c.bandwidth << " at " << c.centre << " reverse " << c.reverse);
    if (c.centre <= 0 || c.centre >= 4000) {
      EXPECT_EQ(tx.Modulator.FirstBin, 17u);
      EXPECT_EQ(tx.Modulator.ToneShift, 0.0);
      continue;
    }
    EXPECT_EQ(tx.Modulator.FirstBin, c.first_bin);
    EXPECT_NEAR(tx.Modulator.ToneShift, c.shift, 1e-9);
    if (c.shift == 0.0) {
      EXPECT_EQ(tx.Modulator.ToneShift, 0.0);  // on the grid: the grid's own pulses
    }
  }
}

TEST_F(Olivia8of1000, StartStopStateTable) {
  EXPECT_EQ(tx.RunFlags, 0u);
  EXPECT_EQ(tx.DoPostambleYet(), 1);  // stopped right after Preset
  EXPECT_EQ(tx.Running(), 0);

  tx.Stop();  // on a stopped chain: only the request bit
  EXPECT_EQ(tx.RunFlags, 0x10u);
  EXPECT_EQ(tx.Running(), 0);
  EXPECT_EQ(tx.DoPostambleYet(), 0);
  Out();  // block boundary, empty queue: cleared
  EXPECT_EQ(tx.RunFlags, 0u);
  EXPECT_EQ(tx.DoPostambleYet(), 1);

  tx.Start();
  EXPECT_EQ(tx.RunFlags, 1u);
  EXPECT_EQ(tx.Running(), 1);
  EXPECT_EQ(tx.DoPostambleYet(), 0);
  for (int i = 0; i < 10; ++i) Out();
  tx.Stop();
  EXPECT_EQ(tx.RunFlags, 0x11u);
  EXPECT_EQ(tx.Running(), 1);
  // The rest of the block is still sent...
  for (int i = 10; i < 64; ++i) {
    EXPECT_EQ(tx.BlockPos, static_cast<uint32_t>(i));
    Out();
    ASSERT_EQ(tx.RunFlags, 0x11u) << "symbol " << i;
  }
  EXPECT_EQ(tx.BlockPos, 0u);
  // ...then the boundary stops the chain; this call carries the last half-pulse.
  EXPECT_EQ(Out(), 64);
  EXPECT_EQ(tx.RunFlags, 0u);
  EXPECT_EQ(tx.DoPostambleYet(), 1);
  EXPECT_EQ(Peak(), 1.0);
  Out();  // the converter's 8-sample tail (scaled like any other period)
  EXPECT_EQ(Out(), 64);
  EXPECT_EQ(Peak(), 0.0);  // then zeros, unscaled
}

// Characters still queued at a stop go out in one more block, padded with NUL.
TEST_F(Olivia8of1000, StopWaitsForTheQueue) {
  tx.Start();
  ASSERT_EQ(tx.PutChar('x'), 1);
  tx.Stop();
  Out();  // first block takes 'x'
  EXPECT_EQ(tx.GetReadReady(), 0);
  for (int i = 1; i < 64; ++i) Out();
  tx.PutChar('y');
  tx.PutChar('z');
  Out();  // boundary with a non-empty queue: another block
  EXPECT_EQ(tx.RunFlags, 0x11u);
  EXPECT_EQ(tx.BlockPos, 1u);
  MFSK_Encoder ref;
  ref.SymbolBits = 3;
  ASSERT_EQ(ref.Preset(), 0);
  const unsigned char yz[3] = {'y', 'z', 0};
  ref.EncodeBlock(yz);
  for (int t = 0; t < 64; ++t) ASSERT_EQ(tx.Encoder.BlockTones[t], ref.BlockTones[t]) << t;
  for (int i = 1; i < 64; ++i) Out();
  EXPECT_EQ(tx.RunFlags, 0x11u);
  Out();
  EXPECT_EQ(tx.RunFlags, 0u);
}

// The whole output, call by call, equals the encoder's tones of {c, NUL, NUL}
// sent one per period through a separately built modulator and converter,
// every period scaled on its own to a peak of exactly 1.0.
TEST_F(Olivia8of1000, FirstBlockCarriesOneCharacterAndTwoNuls) {
  tx.Modulator.JumpSeed = 99;
  ASSERT_EQ(tx.Preset(), 0);  // keeps the seed
  ASSERT_EQ(tx.PutChar('K'), 1);
  EXPECT_EQ(tx.GetReadReady(), 1);
  tx.Start();

  MFSK_Encoder enc;
  enc.SymbolBits = 3;
  ASSERT_EQ(enc.Preset(), 0);
  const unsigned char block[3] = {'K', 0, 0};
  enc.EncodeBlock(block);
  MFSK_Modulator<double> mod;
  mod.JumpSeed = 99;
  mod.PulseLen = 128;
  mod.FirstBin = 17;
  mod.SymbolBits = 3;
  ASSERT_EQ(mod.Preset(), 0);
  RateConverter<double> conv;
  ASSERT_EQ(conv.Preset(), 0);

  std::vector<double> tone(64), ref(66);
  for (int i = 0; i < 64 + 2; ++i) {
    if (i == 1) {
      EXPECT_EQ(tx.GetReadReady(), 0);
      EXPECT_EQ(tx.CharBlock[0], 'K');
      EXPECT_EQ(tx.CharBlock[1], 0);
      EXPECT_EQ(tx.CharBlock[2], 0);
    }
    if (i == 60) tx.Stop();
    if (i < 64) mod.Send(enc.BlockTones[i]);
    mod.Output(tone.data());
    ASSERT_EQ(conv.Process(tone.data(), 64, ref.data()), 64);
    ASSERT_EQ(Out(), 64);
    double peak = 0;
    for (int j = 0; j < 64; ++j) peak = std::max(peak, std::fabs(ref[j]));
    for (int j = 0; j < 64; ++j) ASSERT_EQ(buf[j], peak > 0 ? ref[j] / peak : 0.0) << i << ":" << j;
    if (i < 65) {  // the converter's 8-sample tail still rings in period 65
      ASSERT_EQ(Peak(), 1.0) << "period " << i;
    }
  }
  EXPECT_EQ(tx.DoPostambleYet(), 1);
}

// Every period leaves with a peak of exactly 1.0, or as plain zeros: no NaN.
TEST_F(Olivia8of1000, EveryPeriodPeaksAtOneOrIsSilent) {
  Out();  // a stopped chain with nothing in it
  for (double v : buf) ASSERT_EQ(v, 0.0);
  const char* text = "The quick brown fox";
  tx.Start();
  int ones = 0, zeros = 0;
  for (int i = 0; i < 64 * 10; ++i) {
    if (i % 64 == 0 && *text) {
      for (int k = 0; k < 3 && *text; ++k) tx.PutChar(static_cast<unsigned char>(*text++));
      if (!*text) tx.Stop();
    }
    ASSERT_EQ(Out(), 64);
    const double p = Peak();
    for (double v : buf) ASSERT_FALSE(std::isnan(v));
    ASSERT_TRUE(p == 1.0 || p == 0.0) << "period " << i << " peak " << p;
    (p == 1.0 ? ones : zeros)++;
  }
  EXPECT_EQ(tx.DoPostambleYet(), 1);
  EXPECT_EQ(ones, 7 * 64 + 2);  // seven blocks, the last half-pulse, the filter's tail
  EXPECT_EQ(zeros, 3 * 64 - 2);
}

TEST_F(Olivia8of1000, QueueHolds1023AndPresetEmptiesIt) {
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(tx.PutChar(static_cast<unsigned char>(i)), 1) << i;
  EXPECT_EQ(tx.PutChar('!'), 0);
  EXPECT_EQ(tx.GetReadReady(), 1023);
  tx.Start();
  Out();
  EXPECT_EQ(tx.GetReadReady(), 1020);
  ASSERT_EQ(tx.Preset(), 0);  // stops the chain and drops the queue
  EXPECT_EQ(tx.GetReadReady(), 0);
  EXPECT_EQ(tx.RunFlags, 0u);
  EXPECT_EQ(tx.BlockPos, 0u);
}

TEST(Transmitter, FreeReleasesEverything) {
  Transmitter tx;
  Configure(tx, 8, 1000);
  ASSERT_EQ(tx.Preset(), 0);
  tx.Free();
  EXPECT_EQ(tx.ToneSamples, nullptr);
  EXPECT_EQ(tx.OutSamples, nullptr);
  EXPECT_EQ(tx.Encoder.BlockTones, nullptr);
  EXPECT_EQ(tx.Modulator.OverlapRing, nullptr);
  EXPECT_EQ(tx.CharQueue.Slots, nullptr);
  EXPECT_EQ(tx.Converter.Proverka(), 0);
  ASSERT_EQ(tx.Preset(), 0);  // and can be prepared again
  EXPECT_EQ(tx.MaxOutput, 66u);
}

}  // namespace
