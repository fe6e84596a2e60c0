// veskor-cli and delivery: send --confirm puts the trailer in, receive shows it and the
// confirmations heard (JSON kind), simulate --exchange runs two stations, archive lists
// a data folder's received and sent messages through their indexes.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "frame/frame_format.h"
#include "link/archive_index.h"
#include "link/sent_archive.h"
#include "sim/olivia_audio.h"
#include "station/audio_format.h"

namespace {

using clitest::Lines;
using clitest::RunCli;
using clitest::ScratchDir;

// A line that is not JSON makes parse throw, which fails the calling test, so this also checks
// that --json output carries nothing but JSON, one object to a line.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  for (const std::string& l : Lines(out)) lines.push_back(nlohmann::json::parse(l));
  return lines;
}

// The two recordings go through one receive call, so the order of the output lines has to follow
// the order of the arguments. The confirmation is built from frame codes, because the test needs
// chosen values in it: CRC 9E25, number 4095 and -12 dB must come back unchanged.
TEST(CliDelivery, AMessageAskingForAConfirmationAndAConfirmationAreShownForWhatTheyAre) {
  ScratchDir dir;
  const std::string asked = dir / "asked.wav";
  clitest::Run run = RunCli(dir, {"send", "QSL? de UA3ABC", "--confirm", "--number", "77", "-o", asked});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("просьба подтвердить приём: № 77"), std::string::npos) << run.out;
  EXPECT_EQ(RunCli(dir, {"send", "x", "--number", "77", "-o", dir / "bad.wav"}).status, 2);  // --number needs --confirm

  // A confirmation as a station sends one, in a WAV file.
  const frame::Confirmation c{0x9E25, 4095, -12, true, false};
  // The marker codes have to come first, with the encoded confirmation after them. The copy also
  // widens the codes to the int32_t that the audio maker is given.
  std::vector<int32_t> codes(frame::kConfirmationMarker.begin(), frame::kConfirmationMarker.end());
  for (const std::uint8_t code : frame::ConfirmationCodes(c)) codes.push_back(code);
  const OliviaAudio made = MakeStationAudio(codes, 102, 1500.0, 4000, 4000, true);
  clitest::Audio audio;
  audio.rate = 8000;
  audio.channels = 1;
  for (const double x : made.Samples) audio.samples.push_back(PlaybackSample(x));
  const std::string confirmation = dir / "confirmation.wav";
  ASSERT_TRUE(clitest::WriteAudio(confirmation, audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

  // One message and one confirmation still end in status 1, so a script cannot read that status as
  // "nothing was printed".
  run = RunCli(dir, {"receive", "--json", asked, confirmation});
  const std::vector<nlohmann::json> lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
  EXPECT_EQ(lines[0]["kind"], "message");
  EXPECT_EQ(lines[0]["text"], "QSL? de UA3ABC");
  EXPECT_EQ(lines[0]["number"], 77);
  EXPECT_EQ(lines[0]["confirm_asked"], true);
  EXPECT_EQ(lines[1]["kind"], "confirmation");
  EXPECT_EQ(lines[1]["crc"], "9E25");
  EXPECT_EQ(lines[1]["number"], 4095);
  EXPECT_EQ(lines[1]["far_snr"], -12);
  EXPECT_EQ(run.status, 1);  // the second file holds no message
  run = RunCli(dir, {"receive", confirmation});
  EXPECT_NE(run.out.find("подтверждение приёма: CRC 9E25, № 4095, там -12 дБ"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1);  // no message in it
  // The confirmation itself is printed on standard output, while the count of confirmations goes
  // to standard error.
  EXPECT_NE(run.err.find("подтверждений приёма: 1"), std::string::npos) << run.err;
  // Without --confirm, the message is today's: no trailer.
  const std::string plain = dir / "plain.wav";
  ASSERT_EQ(RunCli(dir, {"send", "QSL? de UA3ABC", "-o", plain}).status, 0);
  // at(0) throws if receive printed nothing, where indexing an empty vector would be undefined.
  const nlohmann::json today = JsonLines(RunCli(dir, {"receive", "--json", plain}).out).at(0);
  EXPECT_FALSE(today.contains("number"));
  // Only the first 35 bytes are compared, so the rest may differ between the two runs. In an
  // archive header the date and time come later than that.
  EXPECT_EQ(today["archive_line"].get<std::string>().substr(0, 35), lines[0]["archive_line"].get<std::string>().substr(0, 35));
}

// With --cut-back the message arrives but the sender never learns of it. One repeat on top of the
// first sending gives 2 transmissions, and the second arrival is counted as 1 repeated message.
// Asking for 6 repeats is refused with status 2, as a usage error is, unlike status 1 for an
// unconfirmed exchange.
TEST(CliDelivery, SimulateAnExchange) {
  ScratchDir dir;
  clitest::Run run = RunCli(dir, {"simulate", "CQ de RA3ABC 73", "--exchange", "--snr", "0", "--offset", "40"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("итог:      доставлено"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("передач:   1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("подтверждение: через"), std::string::npos) << run.out;
  run = RunCli(dir, {"simulate", "CQ de RA3ABC 73", "--exchange", "--snr", "0", "--cut-back", "--repeats", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("итог:      не подтверждено"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("передач:   2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("повторно пришло: 1"), std::string::npos) << run.out;
  EXPECT_EQ(RunCli(dir, {"simulate", "x", "--exchange", "--repeats", "6"}).status, 2);
}

// A data folder with a received message (its index marked that it came again) and two
// sent ones, listed oldest first.
TEST(CliDelivery, TheArchiveOfAFolderThroughItsIndexes) {
  ScratchDir dir;
  FrameReport f;
  f.text = "QSL 73";
  f.match = true;
  f.crc = 0x1234;
  f.digits = {'1', '2', '3', '4'};
  f.time = ArchiveTime{2026, 1, 1, 3, 0, 5, 0};
  // The same moment as f.time, whose clock reads three hours ahead: 03:00:05 there is 00:00:05
  // UTC. The listing is expected to show the UTC value.
  f.time_utc_ms = 1767225605000;
  f.trailer = true;
  f.number = 9;
  f.confirm_asked = true;
  f.snr_db = -7.5;
  // Formatted last, since the entry is built from the CRC, digits, text and time set above.
  f.entry = FormatArchiveEntry(f.crc, f.digits.data(), true, reinterpret_cast<const unsigned char*>(f.text.c_str()), f.time);
  ASSERT_TRUE(StoreArchiveEntry(ArchivePath(dir.path()), f).stored);
  std::string file, index;
  const auto append = [&](const std::string& entry, SentRecord r) {
    // Taken before the entry is added, so it is the offset of the entry's first byte. A change
    // keeps the message_start it came with, which must name the message it alters. The record is
    // passed by value, so offsets filled in here never reach the caller's copy.
    r.start = file.size();
    if (!r.change) r.message_start = r.start;
    r.length = static_cast<std::uint32_t>(entry.size());
    r.entry_hash = ArchiveHash(entry);
    file += entry;
    index += EncodeSentRecord(r);
  };
  SentMessageEntry first{SentRecord{}, "CQ CQ", "8/1000", ArchiveTime{2026, 1, 1, 3, 0, 0, 0}};
  first.record.time_utc_ms = 1767225600000;
  first.record.delivery = SentDelivery::Waiting;
  first.record.transmissions = 1;
  first.record.mode = 102;
  append(FormatSentEntry(first), first.record);
  // Copying the first record carries over its mode and transmission count, so the change differs
  // only in what is set below.
  SentRecord confirmed = first.record;
  confirmed.change = true;
  confirmed.delivery = SentDelivery::Confirmed;
  confirmed.far_snr_db = -7;
  confirmed.time_utc_ms = 1767225610000;
  append(FormatSentChange(confirmed, ArchiveTime{2026, 1, 1, 3, 0, 10, 0}), confirmed);
  SentMessageEntry second{SentRecord{}, "TU 73", "8/1000", ArchiveTime{2026, 1, 1, 3, 1, 0, 0}};
  second.record.time_utc_ms = 1767225660000;
  second.record.delivery = SentDelivery::Waiting;
  second.record.transmissions = 1;
  append(FormatSentEntry(second), second.record);
  clitest::WriteFile(SentArchivePath(dir.path()), file);
  clitest::WriteFile(ArchiveIndexPath(SentArchivePath(dir.path())), index);

  clitest::Run run = RunCli(dir, {"archive", "--json", dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = JsonLines(run.out);
  // The sent file holds three entries, but the change is folded into its message: two sent and one
  // received make 3 lines.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0]["direction"], "sent");
  EXPECT_EQ(lines[0]["text"], "CQ CQ");
  EXPECT_EQ(lines[0]["delivery"], "confirmed");
  EXPECT_EQ(lines[0]["transmissions"], 1);
  EXPECT_EQ(lines[0]["far_snr"], -7);
  // The time of sending, not that of the confirmation ten seconds later.
  EXPECT_EQ(lines[0]["time_utc"], "2026-01-01T00:00:00.000Z");
  // The received message, at 00:00:05, falls between the sent ones at 00:00:00 and 00:01:00, so
  // the two archives must be merged by time.
  EXPECT_EQ(lines[1]["direction"], "received");
  EXPECT_EQ(lines[1]["verdict"], "Успешно");
  EXPECT_EQ(lines[1]["crc"], "1234");
  EXPECT_EQ(lines[1]["snr"], -7.5);
  EXPECT_EQ(lines[1]["number"], 9);
  EXPECT_EQ(lines[1]["time_utc"], "2026-01-01T00:00:05.000Z");
  EXPECT_EQ(lines[2]["delivery"], "waiting");
  run = RunCli(dir, {"archive", dir.path()});
  EXPECT_EQ(Lines(run.out).size(), 3u);
  EXPECT_EQ(Lines(run.out)[1].rfind("<- ", 0), 0u) << run.out;
  // A folder without archives gives status 1.
  ScratchDir empty;
  EXPECT_EQ(RunCli(empty, {"archive", empty.path()}).status, 1);
}

}  // namespace
