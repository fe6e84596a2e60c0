// The message link end to end in one process, no threads: the sending
// station's link controller frames the text, its Olivia modem turns the frame
// into audio, the receiving station's modem decodes the audio and its link
// controller rebuilds, checks and archives the message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/link_controller.h"
#include "link/link_test_support.h"
#include "modem/station_modem.h"

namespace {

struct Side {
  explicit Side() {
    st->HomeDirect = dir.path();
    modem = MakeOliviaModem(*st, {}, cfg);
    link.SetFrameListener([this](const FrameReport& r) { reports.push_back(r); });
  }
  std::unique_ptr<Station> st = std::make_unique<Station>();
  configuration cfg;
  linktest::ScratchDir dir;
  linktest::RecordingWindow window{*st};
  std::unique_ptr<olivia> modem;
  LinkController link{*st, window, [this] { modem->Start(); }, linktest::FixedTime};
  std::vector<FrameReport> reports;
};

// Plays the transmission the way the playback thread pulls it and returns
// the 16-bit samples that reach the sound card.
std::vector<int16_t> Play(Side& tx) {
  std::vector<int16_t> out;
  for (;;) {
    GenerateTransmitAudio(*tx.st, *tx.modem);
    AudioBlock block;
    if (!tx.st->PBuferG.Pop(block)) break;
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
    rx.modem->rx_process(block.data(), kSamplesPerBlock);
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
  tx.window.upper = text;
  tx.st->Ura = 1;
  tx.link.Tick();
  ASSERT_EQ(tx.st->start_prd.load(), 1);

  Hear(rx, Play(tx));

  const std::string digits = linktest::Hex4(linktest::Crc(text));
  EXPECT_EQ(rx.window.lower, text);
  EXPECT_EQ(rx.window.status(), "CRC " + digits + " = " + digits);
  EXPECT_EQ(rx.st->USPESHNO.load(), 1);
  EXPECT_EQ(rx.st->PRM_R.load(), 0);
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

  // The sender's hold-off: PRD_R falls in the twelfth tick after the tick
  // that saw the modem finish.
  EXPECT_EQ(tx.st->start_prd.load(), 0);
  tx.link.Tick();
  for (int i = 0; i < 11; ++i) tx.link.Tick();
  EXPECT_EQ(tx.st->PRD_R.load(), 1);
  tx.link.Tick();
  EXPECT_EQ(tx.st->PRD_R.load(), 0);
}

}  // namespace
