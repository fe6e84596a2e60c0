// The message link end to end in one process, no threads: the sending
// station's link controller frames the text, its Olivia modem turns the frame
// into audio, the receiving station's modem decodes the audio and its link
// controller rebuilds, checks and archives the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/link_controller.h"
#include "link/link_test_support.h"
#include "modem/mode_catalogue.h"

namespace {

// One station's link and modem without threads: its flags, send slot and paths.
struct Side {
  explicit Side() {
    modem = MakeModem(ModemSetup{}, tx_path, rx_path, cfg);
    link.SetFrameListener([this](const FrameReport& r) { reports.push_back(r); });
  }
  LinkFlags flags;
  SendSlot send;
  TransmitPath tx_path;
  ReceivePath rx_path;
  ModemParameters cfg;
  linktest::ScratchDir dir;
  linktest::RecordingWindow window{flags};
  std::unique_ptr<Modem> modem;
  LinkController link{LinkPaths{flags, send, tx_path, rx_path}, window,
                      [this] { modem->Start(StationSettings().tx_level_db); }, linktest::ArchiveIn(dir.path()),
                      linktest::FixedTime};
  std::vector<FrameReport> reports;
};

// Plays the transmission the way the playback thread pulls it and returns
// the 16-bit samples that reach the sound card.
std::vector<int16_t> Play(Side& tx) {
  std::vector<int16_t> out;
  for (;;) {
    GenerateTransmitAudio(tx.tx_path, *tx.modem);
    AudioBlock block;
    if (!tx.tx_path.audio.Pop(block)) break;
    for (double x : block) out.push_back(PlaybackSample(x));
  }
  return out;
}

// Feeds captured blocks to the receiving modem as the driver thread does,
// with a link tick after every block, then some silence for the receiver's
// decision delay.
void Hear(Side& rx, std::vector<int16_t> audio) {
  audio.resize(audio.size() + 40 * kSamplesPerBlock, 0);
  std::vector<double> block(kSamplesPerBlock);
  for (size_t pos = 0; pos + kSamplesPerBlock <= audio.size(); pos += kSamplesPerBlock) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = CaptureSample(audio[pos + i]);
    rx.modem->Receive(block.data(), kSamplesPerBlock);
    rx.link.Tick();
  }
}

TEST(LinkOverModem, MixedTextArrivesWithItsCheckAndOneArchiveEntry) {
  // Latin, Cyrillic (Windows-1251), digits, punctuation and line breaks.
  const std::string text =
      "Call UA3ABC, tel. +7 (495) 123-45-67\r\n"
      "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! e-mail: op@example.org\r\n"
      "\xB8\xC9\xFF 73!";
  Side tx, rx;
  tx.send.Put(text);
  tx.flags.send_requested = 1;
  tx.link.Tick();
  ASSERT_EQ(tx.tx_path.running.load(), 1);

  Hear(rx, Play(tx));

  const std::string digits = linktest::Hex4(linktest::Crc(text));
  EXPECT_EQ(rx.window.lower, text);
  EXPECT_EQ(rx.window.status(), "CRC " + digits + " = " + digits);
  EXPECT_EQ(rx.flags.last_frame_passed.load(), 1);
  EXPECT_EQ(rx.flags.receiving.load(), 0);
  const std::string archive = linktest::ReadFile(ArchivePath(rx.dir.path()));
  EXPECT_EQ(linktest::CountOf(archive, linktest::kSuccess), 1);
  EXPECT_EQ(linktest::CountOf(archive, "------------"), 1);

  // The record of the frame: the same text, verdict and entry, and the
  // receiver's state at the decision (a clean signal on the centre).
  ASSERT_EQ(rx.reports.size(), 1u);
  const FrameReport& r = rx.reports[0];
  EXPECT_EQ(r.text, text);
  EXPECT_TRUE(r.match);
  EXPECT_EQ(r.digits_text(), digits);
  EXPECT_EQ(r.entry, archive);
  ASSERT_TRUE(r.receiver.known());
  EXPECT_NEAR(r.receiver.frequency_offset_hz, 0.0, 2.0);
  EXPECT_GT(r.receiver.snr, 10.0);

  // The sender's hold-off: transmitting falls in the twelfth tick after the tick
  // that saw the modem finish.
  EXPECT_EQ(tx.tx_path.running.load(), 0);
  tx.link.Tick();
  for (int i = 0; i < 11; ++i) tx.link.Tick();
  EXPECT_EQ(tx.flags.transmitting.load(), 1);
  tx.link.Tick();
  EXPECT_EQ(tx.flags.transmitting.load(), 0);
}

// ---------------------------------------------------------------- a transmission cut off

// The sent audio, with white noise at `snr_db` (in 2500 Hz, against the
// signal's mean power) over it, cut after `keep` of its length and followed by
// `noise_s` seconds of the same noise alone.
std::vector<int16_t> CutInNoise(const std::vector<int16_t>& sent, double keep, double snr_db, double noise_s) {
  double power = 0.0;
  size_t loud = 0;
  for (int16_t x : sent)
    if (x != 0) power += double(x) * x, ++loud;
  power /= double(std::max<size_t>(loud, 1));
  // Noise of density N0 has variance N0 * 4000 at 8000 samples/s.
  const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0) / 2500.0 * 4000.0);
  std::mt19937_64 rng(7);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<int16_t> out(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(double(sent.size()) * keep));
  out.resize(out.size() + static_cast<size_t>(noise_s * kStationRate), 0);
  for (int16_t& x : out) x = static_cast<int16_t>(std::clamp(std::lround(x + gauss(rng)), -32767L, 32767L));
  return out;
}

// Feeds the audio as Hear does (no silence after it) and returns, for each
// report, the second of audio at which its tick came.
std::vector<double> HearTimed(Side& rx, const std::vector<int16_t>& audio) {
  std::vector<double> at;
  std::vector<double> block(kSamplesPerBlock);
  for (size_t pos = 0; pos + kSamplesPerBlock <= audio.size(); pos += kSamplesPerBlock) {
    for (size_t i = 0; i < block.size(); ++i) block[i] = CaptureSample(audio[pos + i]);
    rx.modem->Receive(block.data(), kSamplesPerBlock);
    const size_t before = rx.reports.size();
    rx.link.Tick();
    for (size_t k = before; k < rx.reports.size(); ++k) at.push_back(double(pos + kSamplesPerBlock) / kStationRate);
  }
  return at;
}

// A transmission that stops part way ends as a failure soon after, with what
// had arrived and an archive entry whose header line is one readable line;
// the noise that follows is not taken into the frame. The same transmission
// heard whole through the same noise still passes: the end of a signal is not
// mistaken in a frame that goes on.
TEST(LinkOverModem, ATransmissionCutOffEndsAsAFailureSoonAfterInTheNoise) {
  const std::string text =
      "CQ CQ de UA3ABC: the band is open, all stations please answer on this frequency 73";
  Side tx;
  tx.send.Put(text);
  tx.flags.send_requested = 1;
  tx.link.Tick();
  const std::vector<int16_t> sent = Play(tx);
  const double snr_db = -4.0;

  {
    SCOPED_TRACE("whole");
    Side rx;
    HearTimed(rx, CutInNoise(sent, 1.0, snr_db, 12.0));
    ASSERT_EQ(rx.reports.size(), 1u);
    EXPECT_TRUE(rx.reports[0].match);
    EXPECT_EQ(rx.reports[0].text, text);
  }

  Side rx;
  const double cut_s = 0.6 * double(sent.size()) / kStationRate;
  const std::vector<double> at = HearTimed(rx, CutInNoise(sent, 0.6, snr_db, 100.0));
  ASSERT_EQ(rx.reports.size(), 1u) << "the frame did not end, or the noise made more frames";
  const FrameReport& r = rx.reports[0];
  // The receiver's smoothing and decision delay, then kLostSignalDecisions
  // quiet decisions: well under 20 s in this mode (not 100 s of noise).
  EXPECT_LT(at[0] - cut_s, 20.0);
  EXPECT_FALSE(r.match);
  EXPECT_EQ(r.verdict(), linktest::kFailure);
  EXPECT_EQ(rx.flags.receiving.load(), 0);
  EXPECT_EQ(rx.flags.last_frame_passed.load(), 0);
  // What had arrived, and at most a few blocks of noise after it.
  EXPECT_EQ(r.text.substr(0, 20), text.substr(0, 20));
  EXPECT_LE(r.text.size(), text.size() * 6 / 10 + 40);
  const std::string header = r.entry.substr(0, r.entry.find("\r\n"));
  for (unsigned char c : header) EXPECT_GE(c, 0x20) << "a control byte in the header line";
  EXPECT_NE(header.find(linktest::kFailure), std::string::npos);
  EXPECT_EQ(r.entry, linktest::ReadFile(ArchivePath(rx.dir.path())));
  EXPECT_NE(rx.window.status().find(" != "), std::string::npos);
}

}  // namespace
