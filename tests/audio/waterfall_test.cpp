// The waterfall's spectra: a tone lands in its bin, rows come at the hop rate with the
// peak of their samples, and a reader that does not keep up loses rows, not slots.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/waterfall.h"

namespace {

std::vector<double> Tone(double hz, double amplitude, int count) {
  std::vector<double> s(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) s[static_cast<size_t>(i)] = amplitude * std::sin(2 * std::numbers::pi * hz * i / 8000.0);
  return s;
}

int LoudestBin(const WaterfallRow& row) {
  int best = 0;
  for (int i = 1; i < kWaterfallBins; ++i)
    if (row.level[static_cast<size_t>(i)] > row.level[static_cast<size_t>(best)]) best = i;
  return best;
}

TEST(Waterfall, AToneLandsInItsBinAtItsLevel) {
  struct Case {
    double hz, amplitude;
  };
  for (const Case c : {Case{1000.0, 0.5}, Case{250.0, 0.1}, Case{2700.0, 0.002}, Case{1503.9, 0.03}}) {
    SCOPED_TRACE(c.hz);
    WaterfallAnalyser a;
    WaterfallRowRing rows;
    const std::vector<double> s = Tone(c.hz, c.amplitude, 2 * kWaterfallFftSize);
    a.Feed(s.data(), static_cast<int>(s.size()), rows);
    WaterfallRow row{};
    ASSERT_TRUE(rows.Pop(row));
    while (rows.Pop(row)) {
    }
    EXPECT_NEAR(WaterfallBinHz(LoudestBin(row)), c.hz, kWaterfallBinHz / 2 + 1e-9);
    EXPECT_NEAR(row.peak_dbfs, 20 * std::log10(c.amplitude), 0.1);
    // The tone's bin reads its level in dB (a sine of amplitude a is 20 log10 a dB
    // relative to full scale; up to 1.5 dB less between two bins under the Hann window).
    const double expected = (20 * std::log10(c.amplitude) - kWaterfallFloorDb) * 255 / (kWaterfallTopDb - kWaterfallFloorDb);
    EXPECT_NEAR(row.level[static_cast<size_t>(LoudestBin(row))], std::min(expected, 255.0), 5.0);
    // Far from the tone: the floor.
    const int far = LoudestBin(row) > kWaterfallBins / 2 ? 0 : kWaterfallBins - 1;
    EXPECT_LT(row.level[static_cast<size_t>(far)], 20);
  }
}

TEST(Waterfall, RowsComeEveryHopAndAFullRingDropsRows) {
  WaterfallAnalyser a;
  WaterfallRowRing rows;
  const std::vector<double> s = Tone(1000.0, 0.25, 5 * WaterfallAnalyser::kHopSamples + 10);
  a.Feed(s.data(), static_cast<int>(s.size()), rows);
  EXPECT_EQ(rows.Waiting(), 5);
  // Nobody reads: the ring fills up to two free slots and then drops rows.
  for (int i = 0; i < 100; ++i) a.Feed(s.data(), static_cast<int>(s.size()), rows);
  EXPECT_EQ(rows.Waiting(), WaterfallRowRing::kSlotCount - 2);
  WaterfallRow row{};
  ASSERT_TRUE(rows.Pop(row));
  EXPECT_EQ(rows.Waiting(), WaterfallRowRing::kSlotCount - 3);
}

TEST(Waterfall, SilenceGivesTheFloor) {
  WaterfallAnalyser a;
  WaterfallRowRing rows;
  std::vector<double> s(WaterfallAnalyser::kHopSamples, 0.0);
  a.Feed(s.data(), static_cast<int>(s.size()), rows);
  WaterfallRow row{};
  ASSERT_TRUE(rows.Pop(row));
  for (uint8_t v : row.level) EXPECT_EQ(v, 0);
  EXPECT_EQ(row.peak_dbfs, -120.0f);
}

}  // namespace
