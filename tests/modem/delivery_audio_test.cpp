// Confirmation frames on the air: a deep receiver of messages (any version's) never takes
// one for a message, the deep receiver of confirmations and the classic one hear them, and
// the audio of a message that asks for a confirmation gives the classic receiver exactly
// the frame the message alone gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame_format.h"
#include "link/frame_machine.h"
#include "link/link_test_support.h"
#include "mfsk/joint_decoder.h"
#include "modem/mode_catalogue.h"
#include "modem/olivia_tones.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "station/received_code.h"

namespace {

// The tones of the whole blocks of a pilot (as the deep receiver acquires on them).
std::vector<int> PilotTones(uint32_t tones, bool confirmations) {
  uint8_t codes[MFSK_Openings::kMaxCodes];
  const uint32_t n = OliviaPilot(tones, codes, MFSK_Openings::kMaxCodes, confirmations);
  MFSK_JointDecoder j;
  j.SymbolBits = static_cast<uint32_t>(std::log2(tones));
  EXPECT_EQ(j.Preset(), 0);
  const uint32_t blocks = std::min(n / j.SymbolBits, 4u);
  std::vector<int> out;
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t k = 0; k < MFSK_JointDecoder::kBlockSymbols; ++k)
      out.push_back(static_cast<int>(j.ToneOf(codes + b * j.SymbolBits, k)));
  return out;
}

// How far above chance, in standard deviations of a pilot's match over noise, the
// symbols of `pilot` agree with those of `stream`, at the worst time shift (whole
// symbols) and tone shift (up to four tones either way).
double WorstAgreement(const std::vector<int>& pilot, const std::vector<int>& stream, int tones) {
  const double chance = 1.0 / tones;
  const double spread = std::sqrt(chance * (1 - chance) / static_cast<double>(pilot.size()));
  const int lp = static_cast<int>(pilot.size()), ls = static_cast<int>(stream.size());
  double worst = 0;
  for (int s = -lp + 1; s < ls; ++s)
    for (int d = -std::min(4, tones - 1); d <= std::min(4, tones - 1); ++d) {
      double agree = 0;
      for (int k = 0; k < lp; ++k) {
        const int i = k + s;
        agree += i < 0 || i >= ls ? chance : pilot[static_cast<std::size_t>(k)] + d == stream[static_cast<std::size_t>(i)];
      }
      worst = std::max(worst, (agree / lp - chance) / spread);
    }
  return worst;
}

// A deep receiver takes a pilot only when it matches more than chance by 4.5 standard
// deviations (mfsk/deep_receiver.cpp): neither pilot comes near that on the other, nor
// on idle blocks, for any tone count of the modes.
TEST(ConfirmationAudio, NeitherPilotLooksLikeTheOther) {
  for (uint32_t tones = 2; tones <= 256; tones *= 2) {
    SCOPED_TRACE(tones);
    const std::vector<int> message = PilotTones(tones, false), confirmation = PilotTones(tones, true);
    MFSK_JointDecoder j;
    j.SymbolBits = static_cast<uint32_t>(std::log2(tones));
    ASSERT_EQ(j.Preset(), 0);
    const std::vector<uint8_t> zeros(8, 0);
    std::vector<int> idle;
    for (int b = 0; b < 4; ++b)
      for (uint32_t k = 0; k < MFSK_JointDecoder::kBlockSymbols; ++k) idle.push_back(static_cast<int>(j.ToneOf(zeros.data(), k)));
    const int t = static_cast<int>(tones);
    EXPECT_LT(WorstAgreement(confirmation, message, t), 4.0);
    EXPECT_LT(WorstAgreement(message, confirmation, t), 4.0);
    EXPECT_LT(WorstAgreement(confirmation, idle, t), 4.0);
  }
}

// What one receiver of a modem hears of `audio` (16-bit as played and captured), its
// codes as the ring carries them.
std::vector<int32_t> Hear(const std::vector<double>& audio, unsigned mode, ReceiverKind kind, bool confirmations) {
  auto tx = std::make_unique<TransmitPath>();
  auto rx = std::make_unique<ReceivePath>();
  ModemParameters parameters;
  std::unique_ptr<Modem> m = MakeModem(ModemSetup{mode, 1500.0, kind, confirmations}, *tx, *rx, parameters);
  std::vector<double> padded = audio;
  padded.resize(padded.size() + static_cast<std::size_t>((m->ReceiverDelaySeconds() + 2) * kStationRate), 0.0);
  std::vector<int32_t> codes;
  for (std::size_t pos = 0; pos + kSamplesPerBlock <= padded.size(); pos += kSamplesPerBlock) {
    m->Receive(padded.data() + pos, kSamplesPerBlock);
    for (int32_t c = 0; rx->codes.Pop(c);) codes.push_back(c);
  }
  m->EndReceiverStream();
  for (int32_t c = 0; rx->codes.Pop(c);) codes.push_back(c);
  return codes;
}

bool HoldsStartMarker(const std::vector<int32_t>& codes) {
  for (std::size_t i = 0; i + 5 <= codes.size(); ++i) {
    const std::array<int32_t, 5> w = {ReceivedCode(codes[i]), ReceivedCode(codes[i + 1]), ReceivedCode(codes[i + 2]),
                                      ReceivedCode(codes[i + 3]), ReceivedCode(codes[i + 4])};
    if (frame::HoldsStartMarker(w)) return true;
  }
  return false;
}

// The confirmation the codes carry, if any (as a frame machine finds it).
std::optional<frame::Confirmation> ConfirmationIn(const std::vector<int32_t>& codes) {
  std::array<int32_t, 8> w{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::rotate(w.begin(), w.begin() + 1, w.end());
    w.back() = ReceivedCode(codes[i]);
    if (!frame::HoldsConfirmationMarker(w) || i + frame::kConfirmationCodes >= codes.size()) continue;
    std::array<int32_t, frame::kConfirmationCodes> payload{};
    for (int k = 0; k < frame::kConfirmationCodes; ++k) payload[static_cast<std::size_t>(k)] = ReceivedCode(codes[i + 1 + static_cast<std::size_t>(k)]);
    frame::Confirmation c;
    if (frame::ReadConfirmation(payload, c)) return c;
  }
  return std::nullopt;
}

// Confirmations through noise and offsets: heard as confirmations, never as a message.
TEST(ConfirmationAudio, HeardAsConfirmationsAndNeverAsAMessage) {
  const frame::Confirmation sent{0x9E25, 1234, -12, true, false};
  std::vector<int32_t> codes(frame::kConfirmationMarker.begin(), frame::kConfirmationMarker.end());
  for (const std::uint8_t c : frame::ConfirmationCodes(sent)) codes.push_back(c);
  const struct {
    unsigned mode;
    double snr_db;  // NaN: no noise
    double offset_hz;
  } cases[] = {{102, NAN, 0}, {102, 10, 37}, {102, 0, -120}, {102, -8, 55}, {108, NAN, 0}, {108, 0, 20}, {96, 0, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.snr_db) + " dB " + std::to_string(c.offset_hz) + " Hz");
    const OliviaAudio made = MakeStationAudio(codes, c.mode, 1500.0, 8000, 8000, true);
    ChannelModel channel;
    channel.FrequencyShift = c.offset_hz;
    channel.Seed = 5;
    if (!std::isnan(c.snr_db)) channel.SetSnr(c.snr_db, made.DataPower);
    channel.Preset();
    std::vector<double> air;
    channel.Process(made.Samples.data(), made.Samples.size(), air);
    EXPECT_FALSE(HoldsStartMarker(Hear(air, c.mode, ReceiverKind::Deep, false)));
    EXPECT_FALSE(HoldsStartMarker(Hear(air, c.mode, ReceiverKind::Classic, false)));
    EXPECT_EQ(ConfirmationIn(Hear(air, c.mode, ReceiverKind::Deep, true)), sent);
    if (std::isnan(c.snr_db) || c.snr_db >= 0) {
      EXPECT_EQ(ConfirmationIn(Hear(air, c.mode, ReceiverKind::Classic, false)), sent);
    }
  }
}

// The classic receiver (every station has it) gives a message sent with a confirmation
// asked exactly the frame the message alone gives: the same entry, the same report.
TEST(ConfirmationAudio, TheClassicReceiversFrameIsTodays) {
  class Sink final : public FrameSink {
   public:
    void FrameStarted(bool) override {}
    void FrameText(std::string_view) override {}
    void FrameEnded(FrameReport& r) override { reports.push_back(r); }
    std::vector<FrameReport> reports;
  };
  const auto frames = [](const std::vector<int32_t>& codes, unsigned mode) {
    const OliviaAudio made = MakeStationAudio(codes, mode, 1500.0, 4000, 0);
    ReceivePath rx;
    Sink sink;
    FrameMachine machine(rx, sink, [] { return StationTime{linktest::FixedTime(), 1709647387045}; });
    for (const int32_t c : Hear(made.Samples, mode, ReceiverKind::Classic, false)) rx.codes.Push(c);
    machine.Close();
    return sink.reports;
  };
  for (const unsigned mode : {102u, 108u, 96u}) {
    const std::string text = "CQ de RA3ABC op@example.org";
    const std::vector<int32_t> frame = linktest::Frame(text);
    std::vector<int32_t> asked = frame;
    for (const std::uint8_t c : frame::TrailerCodes(linktest::Crc(text), frame::Trailer{4000, true})) asked.push_back(c);
    const std::vector<FrameReport> today = frames(frame, mode), now = frames(asked, mode);
    ASSERT_EQ(today.size(), 1u) << mode;
    ASSERT_EQ(now.size(), 1u) << mode;
    EXPECT_TRUE(now[0].match);
    EXPECT_EQ(now[0].entry, today[0].entry);
    EXPECT_EQ(now[0].text, today[0].text);
  }
}

}  // namespace
