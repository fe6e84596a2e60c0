// Round trips through the real chains: text -> MFSK_Transmitter -> audio
// (through the channel model) -> MFSK_Receiver -> the same bytes.
//
// The receiver emits the decode it made IntegrationDepth - 1 block periods
// earlier, so the first accepted decision can carry the block just before the
// transmission and the last one the block just after it: up to SymbolBits
// characters at each end are allowed around the exact text (the link layer's
// frame markers find the message in practice).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "mfsk/receiver.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

const std::string kMessage = "de R1ABC: call me at +7 495 123-45-67, r1abc@example.ru";

void ExpectPayload(const std::string& decoded, const std::string& text, size_t slack) {
  const PayloadMatch m = MatchPayload(decoded, text);
  EXPECT_TRUE(m.Found) << "decoded: " << StripNul(decoded);
  EXPECT_LE(m.Before, slack) << "decoded: " << StripNul(decoded);
  EXPECT_LE(m.After, slack) << "decoded: " << StripNul(decoded);
}

std::vector<double> Through(ChannelModel& channel, const std::vector<double>& in) {
  std::vector<double> out;
  channel.Preset();
  channel.Process(in.data(), in.size(), out);
  return out;
}

TEST(ReceiverRoundTrip, Olivia8_1000WithRandomLeadingSilenceAndBlockSizes) {
  std::mt19937 rng(2024);
  const size_t blockSizes[] = {512, 1, 333, 4096, 64};
  for (size_t blockLen : blockSizes) {
    const size_t lead = rng() % 24000;
    const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, lead, 2000);
    MFSK_Receiver<double> rx;
    ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
    ExpectPayload(DecodeOliviaAudio(rx, audio.Samples, blockLen), kMessage, 3);
    EXPECT_EQ(rx.FrequencyOffset(), 0.0) << "lead " << lead;
    EXPECT_EQ(rx.BestOffset, static_cast<int32_t>(rx.OffsetCount / 2));
  }
}

// Every tone/bandwidth pair of the modem's mode table, plus the extremes that
// the receiver allows (2 and 256 tones, 125 to 2000 Hz).
struct Mode {
  uint32_t tones, bandwidth;
};

class EveryMode : public ::testing::TestWithParam<Mode> {};

TEST_P(EveryMode, GivesTheTextBack) {
  const Mode mode = GetParam();
  const std::string text = "Mode check 73 de R1ABC";
  const OliviaAudio audio = MakeOliviaAudio(text, mode.tones, mode.bandwidth, 1500.0, 3000, 3000);
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, mode.tones, mode.bandwidth, 1500.0), 0);
  ExpectPayload(DecodeOliviaAudio(rx, audio.Samples, 1024), text, rx.SymbolBits);
  EXPECT_EQ(rx.FrequencyOffset(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(ModeTable, EveryMode,
                         ::testing::Values(Mode{4, 125}, Mode{4, 250}, Mode{4, 500}, Mode{4, 1000}, Mode{4, 2000},
                                           Mode{8, 125}, Mode{8, 250}, Mode{8, 500}, Mode{8, 1000}, Mode{8, 2000},
                                           Mode{16, 500}, Mode{16, 1000}, Mode{16, 2000}, Mode{32, 1000},
                                           Mode{32, 2000}, Mode{64, 500}, Mode{64, 1000}, Mode{64, 2000},
                                           Mode{64, 250}, Mode{2, 125}, Mode{2, 2000}, Mode{128, 1000},
                                           Mode{256, 2000}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::to_string(info.param.tones) + "_" + std::to_string(info.param.bandwidth);
                         });

// On the 62.5 Hz grid of the 8/1000 search the offset is found and reported exactly.
TEST(ReceiverRoundTrip, FrequencyOffsetsOnTheSearchGrid) {
  const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, 3000, 3000);
  for (int step = -8; step <= 8; step++) {
    ChannelModel channel;
    channel.FrequencyShift = 62.5 * step;
    const std::vector<double> shifted = Through(channel, audio.Samples);
    MFSK_Receiver<double> rx;
    ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
    SCOPED_TRACE(channel.FrequencyShift);
    ExpectPayload(DecodeOliviaAudio(rx, shifted), kMessage, 3);
    EXPECT_EQ(rx.FrequencyOffset(), 62.5 * step);
    EXPECT_EQ(rx.BestOffset, 8 + step);
  }
}

// Between grid points the text still comes through; the reported offset is a
// grid point next to the true one.
TEST(ReceiverRoundTrip, FrequencyOffsetsBetweenGridPoints) {
  const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, 3000, 3000);
  for (double shift : {30.0, -137.0}) {
    ChannelModel channel;
    channel.FrequencyShift = shift;
    const std::vector<double> shifted = Through(channel, audio.Samples);
    MFSK_Receiver<double> rx;
    ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
    SCOPED_TRACE(shift);
    ExpectPayload(DecodeOliviaAudio(rx, shifted), kMessage, 3);
    EXPECT_LE(std::fabs(rx.FrequencyOffset() - shift), 62.5);
  }
}

// White Gaussian noise (SNR in 2500 Hz), each case with its own fixed seed.
// bench/sensitivity_tool measures no error in 1200 characters at -6 dB and a
// character error rate first below 1 % at -8 dB, so -6 dB is the lowest SNR
// where an exact copy of the whole message can be demanded.
TEST(ReceiverRoundTrip, WhiteNoiseAtSeveralSnrs) {
  const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, 8000, 4000);
  for (double snr : {10.0, 0.0, -4.0, -6.0}) {
    for (uint64_t seed : {1u, 2u}) {
      ChannelModel channel;
      channel.Seed = seed;
      channel.SetSnr(snr, audio.DataPower);
      const std::vector<double> noisy = Through(channel, audio.Samples);
      MFSK_Receiver<double> rx;
      ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
      const PayloadMatch m = MatchPayload(DecodeOliviaAudio(rx, noisy), kMessage);
      EXPECT_TRUE(m.Found) << "SNR " << snr << " dB, seed " << seed;
    }
  }
}

// Noise, a frequency offset and a sound card clock off by 200 ppm at once.
TEST(ReceiverRoundTrip, NoiseOffsetAndClockErrorTogether) {
  const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, 5000, 4000);
  for (double ppm : {200.0, -200.0}) {
    ChannelModel channel;
    channel.Seed = 77;
    channel.FrequencyShift = -187.5;
    channel.ClockErrorPpm = ppm;
    channel.SetSnr(-3.0, audio.DataPower);
    const std::vector<double> received = Through(channel, audio.Samples);
    EXPECT_NEAR(static_cast<double>(received.size()), audio.Samples.size() * (1 + ppm * 1e-6), 40.0);
    MFSK_Receiver<double> rx;
    ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
    EXPECT_TRUE(MatchPayload(DecodeOliviaAudio(rx, received), kMessage).Found) << ppm;
    EXPECT_EQ(rx.FrequencyOffset(), -187.5);
  }
}

TEST(ChannelModel, NoiseLevelFollowsTheStatedSnr) {
  // SNR 0 dB for a signal of power 0.5: N0 = 0.5/2500, sigma^2 = N0 * 4000 = 0.8.
  EXPECT_DOUBLE_EQ(ChannelModel::NoiseSigmaFor(0.0, 0.5, 8000.0), std::sqrt(0.8));
  ChannelModel channel;
  channel.Seed = 3;
  channel.SetSnr(-10.0, 0.5);
  std::vector<double> zeros(80000, 0.0), out;
  channel.Preset();
  channel.Process(zeros.data(), zeros.size(), out);
  EXPECT_NEAR(ChannelModel::MeanPower(out.data(), out.size()), 8.0, 0.1);
  // The same seed gives the same noise, in one call or in pieces.
  std::vector<double> again;
  channel.Preset();
  channel.Process(zeros.data(), 100, again);
  channel.Process(zeros.data() + 100, zeros.size() - 100, again);
  EXPECT_EQ(again, out);
}

TEST(ChannelModel, ShiftMovesAToneAndKeepsItsLevel) {
  ChannelModel channel;
  channel.FrequencyShift = 137.0;
  std::vector<double> tone(16000), out;
  for (size_t i = 0; i < tone.size(); i++) tone[i] = std::cos(2 * M_PI * 1200.0 * i / 8000.0);
  channel.Preset();
  channel.Process(tone.data(), tone.size(), out);
  // Correlate the steady part with 1337 Hz and with 1200 Hz.
  auto level = [&](double f) {
    double re = 0, im = 0;
    for (size_t i = 1000; i < out.size(); i++) {
      re += out[i] * std::cos(2 * M_PI * f * i / 8000.0);
      im += out[i] * std::sin(2 * M_PI * f * i / 8000.0);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(out.size() - 1000);
  };
  EXPECT_NEAR(level(1337.0), 1.0, 0.01);
  EXPECT_LT(level(1200.0), 0.01);
  EXPECT_LT(level(1063.0), 0.01);  // no mirror image
}

}  // namespace
