// The tune carrier's tone: one clean line at its frequency, rising and falling without
// clicks, ended by a stop within its ramp and by itself after its longest time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/tune_tone.h"
#include "tests/support/tone_spectrum.h"

namespace {

// `seconds` of the tone from its start, stopped after `stop_after` seconds (never if < 0).
std::vector<double> Play(double hz, double amplitude, double seconds, double stop_after = -1) {
  TuneTone tone;
  tone.Start(hz, amplitude);
  std::vector<double> out(static_cast<std::size_t>(seconds * kStationRate));
  constexpr int kBlock = 512;
  for (std::size_t at = 0; at < out.size(); at += kBlock) {
    const int n = static_cast<int>(std::min<std::size_t>(kBlock, out.size() - at));
    const bool stop = stop_after >= 0 && static_cast<double>(at) >= stop_after * kStationRate;
    tone.Fill(out.data() + at, n, stop);
  }
  return out;
}

TEST(TuneTone, OneLineAtItsFrequencyFromRiseToFallNothingElseAbove40dBc) {
  for (const double hz : {500.0, 1234.0, 2500.0}) {
    SCOPED_TRACE(hz);
    const std::vector<double> x = Play(hz, 0.5, 2.0, 1.5);
    // A second of it steady: one line.
    const std::vector<double> steady(x.begin() + kStationRate / 4, x.begin() + kStationRate / 4 + kStationRate);
    const testsupport::ToneSpectrum s = testsupport::AnalyseTone(steady, kStationRate, 1.0, 4.0);
    EXPECT_NEAR(s.peak_hz, hz, 0.2);
    EXPECT_LT(s.worst_other_dbc, -40.0);
    // All of it, rise and fall included: switching spreads nothing beyond 20 Hz of it.
    EXPECT_LT(testsupport::AnalyseTone(x, kStationRate, 2.0, 20.0).worst_other_dbc, -40.0);
    // The level asked for while it is steady.
    EXPECT_NEAR(*std::max_element(x.begin(), x.end()), 0.5, 1e-3);
  }
}

TEST(TuneTone, AStopFallsWithinTheRampAndTheToneEndsByItselfAfterTenSeconds) {
  TuneTone tone;
  tone.Start(1000, 0.8);
  std::vector<double> block(512);
  tone.Fill(block.data(), 512, false);
  EXPECT_FALSE(tone.Ended());
  tone.Fill(block.data(), 512, true);  // 512 samples: more than the 5-ms ramp
  EXPECT_TRUE(tone.Ended());
  EXPECT_NEAR(block.back(), 0.0, 1e-12);

  // Never stopped: silence from ten seconds and a ramp on.
  const std::vector<double> x = Play(1000, 0.8, 10.5);
  const std::size_t end = static_cast<std::size_t>(10 * kStationRate + 2 * TuneTone::kRampSamples);
  EXPECT_GT(std::abs(*std::max_element(x.begin() + 9 * kStationRate, x.begin() + 10 * kStationRate)), 0.7);
  for (std::size_t i = end; i < x.size(); ++i) ASSERT_EQ(x[i], 0.0) << i;
}

}  // namespace
