// The receive chain of veskor-cli (the Olivia modem's receive path and the
// frame machines of a station core, as the driver and link threads run them) fed samples that
// are not audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "link/check_value.h"

#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "station/audio_format.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

std::vector<double> Captured(const cli::Transmission& tx) {
  std::vector<double> out(tx.samples.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = CaptureSample(tx.samples[i]);
  return out;
}

// Audio through a channel: a frequency shift and a clock error, noise at an
// SNR over the given signal power when it is set.
std::vector<double> Through(const std::vector<double>& air, double shift, double ppm, double snr_db = 1000,
                            double power = 0, uint64_t seed = 1) {
  ChannelModel channel;
  channel.Seed = seed;
  channel.FrequencyShift = shift;
  channel.ClockErrorPpm = ppm;
  if (snr_db < 999) channel.SetSnr(snr_db, power);
  channel.Preset();
  std::vector<double> out;
  channel.Process(air.data(), air.size(), out);
  return out;
}

std::vector<cli::ReceivedMessage> ReceiveAll(const std::vector<double>& heard) {
  std::vector<cli::ReceivedMessage> got;
  cli::MessageReceiver receiver(cli::ModemSettings{}, nullptr, [&](const cli::ReceivedMessage& m) { got.push_back(m); });
  receiver.Feed(heard.data(), heard.size());
  receiver.FeedSilence(receiver.DecisionDelaySeconds());
  receiver.Finish();
  return got;
}

// A burst of NaN, infinities and absurd finite values, then a minute of
// silence, then a message: the message arrives and passes its check, whatever
// the burst left behind.
TEST(ReceiveChain, MessageAMinuteAfterANonFiniteBurstIsReceived) {
  const std::string text = "heard after the burst";
  const cli::Transmission tx = cli::TransmitText(text, cli::ModemSettings{});
  std::vector<double> message(tx.samples.size());
  for (size_t i = 0; i < message.size(); ++i) message[i] = CaptureSample(tx.samples[i]);

  const struct {
    const char* name;
    std::vector<double> values;
  } bursts[] = {
      {"NaN", {NAN}},
      {"infinities", {INFINITY, -INFINITY}},
      {"absurd values", {1e100, -1e300, 1e200}},
  };
  for (const auto& b : bursts) {
    std::vector<cli::ReceivedMessage> got;
    cli::MessageReceiver receiver(cli::ModemSettings{}, nullptr,
                                  [&](const cli::ReceivedMessage& m) { got.push_back(m); });
    std::vector<double> burst(1063);  // as many as a resampled 1e100 made in a file
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = b.values[i % b.values.size()];
    receiver.Feed(burst.data(), burst.size());
    receiver.FeedSilence(60.0);
    receiver.Feed(message.data(), message.size());
    receiver.FeedSilence(receiver.DecisionDelaySeconds());
    receiver.Finish();
    ASSERT_EQ(got.size(), 1u) << b.name;
    EXPECT_TRUE(got[0].frame.match) << b.name;
    EXPECT_EQ(got[0].frame.text, text) << b.name;
    EXPECT_TRUE(std::isfinite(got[0].frame.receiver.snr)) << b.name;
    EXPECT_TRUE(std::isfinite(got[0].frame.receiver.frequency_offset_hz)) << b.name;
  }
}

// A second station starts 400 Hz away while a message is received, as
// strong and 6 dB weaker: both messages arrive and pass, the partner's
// first (the newcomer's waits for it), each with its own frequency offset.
TEST(ReceiveChain, ANewcomerBesideThePartnerGivesBothMessages) {
  const std::string partner_text = "de R1ABC: call me at +7 495 123-45-67";
  const std::string newcomer_text = "QRL? de UF1A, ur 599 in Moscow";
  const cli::Transmission partner = cli::TransmitText(partner_text, cli::ModemSettings{});
  const cli::Transmission newcomer = cli::TransmitText(newcomer_text, cli::ModemSettings{});
  std::vector<double> p(16000, 0.0), n(16000 + partner.samples.size() / 3, 0.0);
  const std::vector<double> ps = Captured(partner), ns = Captured(newcomer);
  p.insert(p.end(), ps.begin(), ps.end());
  n.insert(n.end(), ns.begin(), ns.end());
  p.resize(std::max(p.size(), n.size()) + 16000, 0.0);
  n.resize(p.size(), 0.0);
  const double power = ChannelModel::MeanPower(ps.data() + partner.data_begin, partner.data_end - partner.data_begin);
  const std::vector<double> shifted_p = Through(p, -60.0, 40.0), shifted_n = Through(n, 340.0, -70.0);
  for (double level_db : {0.0, -6.0}) {
    SCOPED_TRACE(level_db);
    const double gain = std::pow(10.0, level_db / 20.0);
    std::vector<double> mix(std::min(shifted_p.size(), shifted_n.size()));
    for (size_t i = 0; i < mix.size(); ++i) mix[i] = shifted_p[i] + gain * shifted_n[i];
    const std::vector<cli::ReceivedMessage> got = ReceiveAll(Through(mix, 0.0, 0.0, 10.0, power, 3));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].frame.match && got[0].frame.text == partner_text);
    EXPECT_TRUE(got[1].frame.match && got[1].frame.text == newcomer_text);
    // Each frame with its own transmission's reading (the other signal bends
    // it by a few hertz at most).
    EXPECT_NEAR(got[0].frame.receiver.frequency_offset_hz, -60.0, 5.0);
    EXPECT_NEAR(got[1].frame.receiver.frequency_offset_hz, 340.0, 5.0);
  }
}

// Another transmitter's blocks: an idle block, then the frame's start marker
// at a block's first, second or third character (other text before it), or
// two frames one after the other, without marker tones: every frame arrives.
TEST(ReceiveChain, FramesPlacedAnywhereInTheBlocksArrive) {
  const std::string first = "placed frame 1, r1abc@example.ru";
  const std::string second = "and the next one: +7 495 123";
  const auto frame = [](const std::string& text) {
    std::vector<uint8_t> codes = {22, 15, 15, 15, 15};
    for (char c : text) codes.push_back(static_cast<uint8_t>(c));
    codes.push_back(22);
    const uint16_t crc = Crc16X25(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned long>(text.size()));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(crc));
    for (int i = 0; i < 4; ++i) codes.push_back(static_cast<uint8_t>(digits[i]));
    return codes;
  };
  for (int place = 0; place < 4; ++place) {
    SCOPED_TRACE(place);
    std::vector<uint8_t> codes(3, 0);  // an idle block
    for (int i = 0; i < place % 3; ++i) codes.push_back(static_cast<uint8_t>('q' + i));
    const std::vector<uint8_t> a = frame(first), b = frame(second);
    codes.insert(codes.end(), a.begin(), a.end());
    if (place == 3) codes.insert(codes.end(), b.begin(), b.end());  // two frames, the second anywhere
    const OliviaAudio audio = MakeBlockAudio(codes, 102, 1500.0, 12000 + 17 * place, 16000);
    const std::vector<cli::ReceivedMessage> got = ReceiveAll(Through(audio.Samples, 120.0, -50.0, 0.0, audio.DataPower, 5));
    ASSERT_EQ(got.size(), place == 3 ? 2u : 1u);
    EXPECT_TRUE(got[0].frame.match && got[0].frame.text == first);
    if (place == 3) {
      EXPECT_TRUE(got[1].frame.match && got[1].frame.text == second);
    }
  }
}

// Noise taken for a transmission a second before a real one at +22 dB: the
// false one follows into the real one's opening marker tones and ends there,
// taking them for its closing ones; the real one's frame start right after
// them is heard all the same (once it was held off as data of the false one).
TEST(ReceiveChain, AFalseStartJustBeforeATransmissionDoesNotHideIt) {
  const std::string text = "\x53\x79\x35\x55\x56\x20\xCD\xFB\xEE\xCD\xC7\x20\xF9\xF1\xCB\xE0\x20\x78\x36\x58"
                           "\x6B\x41\x20\xDC\xD7\x20\x4B\x4E\x50\x20\xD8\xF7\xE3\x20\x67\x69\x67\x20\x71\x55";
  const cli::Transmission tx = cli::TransmitText(text, cli::ModemSettings{});
  std::vector<double> air(2 * kStationRate, 0.0);
  const std::vector<double> sent = Captured(tx);
  air.insert(air.end(), sent.begin(), sent.end());
  air.resize(air.size() + 4 * kStationRate, 0.0);
  const double power = ChannelModel::MeanPower(sent.data() + tx.data_begin, tx.data_end - tx.data_begin);
  const std::vector<cli::ReceivedMessage> got = ReceiveAll(Through(air, 327.79089466785342, 100.0, 22.0, power, 81650));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].frame.match && got[0].frame.text == text);
}

}  // namespace
