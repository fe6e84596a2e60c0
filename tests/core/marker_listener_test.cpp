// The marker tones a transmission opens with are heard within its first quarter second,
// down to low SNR and at any centre; white noise alone is never taken for them.
#include "core/marker_listener.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "station/audio_format.h"

namespace {

// The sample at which the listener first heard a marker, -1 never.
long FirstHeard(MarkerListener& m, const std::vector<double>& audio) {
  for (std::size_t pos = 0; pos + kSamplesPerBlock <= audio.size(); pos += kSamplesPerBlock)
    if (m.Hear(audio.data() + pos, kSamplesPerBlock)) return static_cast<long>(pos + kSamplesPerBlock);
  return -1;
}

TEST(MarkerListener, HearsATransmissionsOpeningTonesAndNeverNoise) {
  const struct {
    unsigned mode;
    double centre, snr_db;
  } cases[] = {{102, 1500, 0}, {102, 1500, -10}, {102, 1201, -5}, {108, 1500, -8}, {96, 1000, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.snr_db) + " dB");
    const OliviaAudio made = MakeStationAudio({22, 15, 15, 15, 15, 'a', 'b', 'c'}, c.mode, c.centre, 4000, 0);
    ChannelModel channel;
    channel.SetSnr(c.snr_db, made.DataPower);
    channel.Seed = 3;
    channel.Preset();
    std::vector<double> air;
    channel.Process(made.Samples.data(), made.Samples.size(), air);
    MarkerListener m;
    const ModeInfo* mode = FindMode(c.mode);
    ASSERT_NE(mode, nullptr);
    m.Tune(c.centre, mode->bandwidth_hz - mode->bandwidth_hz / mode->tones, kStationRate);
    const long heard = FirstHeard(m, air);
    EXPECT_GE(heard, 4000);
    EXPECT_LE(heard, 4000 + 8192);  // within the opening marker tones
  }
  // Ten minutes of white noise, loud and faint.
  std::mt19937 rng(7);
  for (const double sigma : {0.001, 0.3}) {
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> air(600 * 8000);
    for (double& x : air) x = noise(rng);
    MarkerListener m;
    m.Tune(1500, 875, kStationRate);
    EXPECT_EQ(FirstHeard(m, air), -1) << sigma;
  }
}

}  // namespace
