// The two-path fading channel: it fades, keeps the mean power, and each
// profile has its own pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/channel_model.h"

namespace {

// Power of a steady 1500 Hz tone after the channel, in windows of Window samples.
std::vector<double> WindowPowers(const FadingProfile& profile, double seconds, uint64_t seed, size_t Window = 800) {
  ChannelModel channel;
  channel.SetFading(profile);
  channel.Seed = seed;
  channel.Preset();
  std::vector<double> in(static_cast<size_t>(seconds * 8000)), out;
  for (size_t i = 0; i < in.size(); i++) in[i] = std::sqrt(2.0) * std::cos(2 * 3.141592653589793 * 1500.0 * i / 8000.0);
  channel.Process(in.data(), in.size(), out);
  std::vector<double> powers;
  for (size_t at = 8000; at + Window <= out.size(); at += Window)
    powers.push_back(ChannelModel::MeanPower(&out[at], Window));
  return powers;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

TEST(FadingChannel, ProfilesHaveTheirDelaysAndSpreads) {
  ASSERT_TRUE(FindFadingProfile("moderate"));
  EXPECT_EQ(FindFadingProfile("moderate")->delay_ms, 1.0);
  EXPECT_EQ(FindFadingProfile("poor")->spread_hz, 1.0);
  EXPECT_EQ(FindFadingProfile("flutter")->spread_hz, 10.0);
  EXPECT_EQ(FindFadingProfile("good")->delay_ms, 0.5);
  EXPECT_FALSE(FindFadingProfile("stormy"));
}

TEST(FadingChannel, FadesDeeplyAndKeepsTheMeanPower) {
  // A Rayleigh channel: over several seeds the mean power stays near 1, and
  // the tone goes through deep fades (10 dB and more below its mean) and
  // peaks above it.
  double sum = 0;
  int seeds = 0;
  for (uint64_t seed = 1; seed <= 4; seed++, seeds++) {
    const std::vector<double> p = WindowPowers(*FindFadingProfile("poor"), 30.0, seed);
    sum += Mean(p);
    EXPECT_LT(*std::min_element(p.begin(), p.end()), 0.1) << "seed " << seed;
    EXPECT_GT(*std::max_element(p.begin(), p.end()), 1.5) << "seed " << seed;
  }
  EXPECT_NEAR(sum / seeds, 1.0, 0.25);
}

TEST(FadingChannel, FlutterChangesFasterThanPoor) {
  // Mean change of the power from one 10 ms window to the next.
  const auto roughness = [](const std::vector<double>& p) {
    double d = 0;
    for (size_t i = 1; i < p.size(); i++) d += std::fabs(p[i] - p[i - 1]);
    return d / static_cast<double>(p.size() - 1) / Mean(p);
  };
  const double poor = roughness(WindowPowers(*FindFadingProfile("poor"), 10.0, 3, 80));
  const double flutter = roughness(WindowPowers(*FindFadingProfile("flutter"), 10.0, 3, 80));
  EXPECT_GT(flutter, 3 * poor);
}

TEST(FadingChannel, SameSeedSameChannelAndTheNoiseDoesNotDependOnTheFading) {
  const std::vector<double> a = WindowPowers(*FindFadingProfile("moderate"), 5.0, 9);
  const std::vector<double> b = WindowPowers(*FindFadingProfile("moderate"), 5.0, 9);
  EXPECT_EQ(a, b);
  // Silence through the channel with and without fading: the same noise.
  std::vector<double> silence(4000, 0.0), plain, faded;
  ChannelModel c1, c2;
  c1.NoiseSigma = c2.NoiseSigma = 0.1;
  c2.SetFading(*FindFadingProfile("poor"));
  c1.Preset();
  c2.Preset();
  c1.Process(silence.data(), silence.size(), plain);
  c2.Process(silence.data(), silence.size(), faded);
  EXPECT_EQ(plain, faded);
}

}  // namespace
