#include "link/link_controller.h"
#include "link/archive_index.h"
#include "link/second_choice.h"
#include "station/received_code.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/link_test_support.h"

namespace {

using linktest::Concat;
using linktest::Crc;
using linktest::Frame;
using linktest::Hex4;

// One station with its link controller, a recording window, a fixed clock and
// a scratch start directory for the archive.
struct Link {
  Link() {
    controller->SetFrameListener([this](const FrameReport& r) {
      reports.push_back(r);
      // The listener hears of a frame after the window calls that end it.
      report_seen_after_icon.push_back(window.events.back().rfind("icon ", 0) == 0);
    });
  }

  void OnStart() {
    starts.push_back("start transmitting=" + std::to_string(flags.transmitting.load()) + " transmitter_running=" +
                     std::to_string(tx.running.load()) + " waiting=" + std::to_string(TransmitCodesWaiting(tx)));
  }
  // Puts the codes on the receive ring as the modem would, then runs a tick.
  void Receive(const std::vector<int32_t>& codes) {
    for (int32_t c : codes) rx.codes.Push(c);
    controller->Tick();
  }
  void Transmit(const std::string& text) {
    send.Put(text);
    flags.send_requested.store(1);
    controller->Tick();
  }
  std::string Archive() const { return linktest::ReadFile(ArchivePath(dir.path())); }
  std::vector<std::string> Verdicts() const {
    std::vector<std::string> v;
    for (const auto& s : window.statuses)
      if (s.find(" = ") != std::string::npos || s.find(" != ") != std::string::npos) v.push_back(s);
    return v;
  }

  LinkFlags flags;
  SendSlot send;
  TransmitPath tx;
  ReceivePath rx;
  linktest::ScratchDir dir;
  linktest::RecordingWindow window{flags};
  std::vector<std::string> starts;
  std::vector<FrameReport> reports;
  std::vector<bool> report_seen_after_icon;  // each report came after the frame's window calls
  std::unique_ptr<LinkController> controller =
      std::make_unique<LinkController>(LinkPaths{flags, send, tx, rx}, window, [this] { OnStart(); },
                                       linktest::ArchiveIn(dir.path()), linktest::FixedTime);
};

std::vector<int32_t> Codes(const std::string& s) { return std::vector<int32_t>(s.begin(), s.end()); }

// ---------------------------------------------------------------- receive

struct ReceiveCase {
  const char* name;
  std::vector<std::vector<int32_t>> ticks;  // codes arriving before each tick
  std::vector<std::string> verdicts;        // status texts of completed frames
  int prm_r;
  int uspeshno;
  std::string lower;
  int state;
};

TEST(LinkReceive, FrameMachineOnCodeStreams) {
  const ReceiveCase cases[] = {
      {"start marker split across two ticks",
       {{22, 15, 15}, Concat({{15, 15}, Codes("hi"), {22}, Codes("5A15")})},
       {"CRC 5A15 = 5A15"}, 0, 1, "hi", LinkController::kWaitStart},
      {"noise before a frame is ignored",
       {{1, 2, 3, 200, 65, 22, 15, 15, 15, 7, 14, 97, 22, 255, 278, -1, 0x7FFFFFFF}, Frame("ok")},
       {"CRC 340F = 340F"}, 0, 1, "ok", LinkController::kWaitStart},
      {"two frames in a row",
       {Concat({Frame("abc"), Frame("\xC4\xE0")})},
       {"CRC 9E25 = 9E25", "CRC 4583 = 4583"}, 0, 1, "\xC4\xE0", LinkController::kWaitStart},
      {"start marker inside a body ends the open frame, then starts the next",
       {Concat({{22, 15, 15, 15, 15}, Codes("xy"), Frame("abc")})},
       {"CRC " + Hex4(Crc("xy")) + " != ????", "CRC 9E25 = 9E25"}, 0, 1, "abc", LinkController::kWaitStart},
      {"end marker followed by 15 15 15 15 ends the frame and starts a new one",
       {Concat({{22, 15, 15, 15, 15, 'a', 22, 15, 15, 15, 15}, Codes("bc"), {22}, Codes(Hex4(Crc("bc")))})},
       {"CRC " + Hex4(Crc("a")) + " != ????", "CRC " + Hex4(Crc("bc")) + " = " + Hex4(Crc("bc"))}, 0, 1, "bc",
       LinkController::kWaitStart},
      {"lost end marker keeps the frame open",
       {Concat({{22, 15, 15, 15, 15}, Codes("abc")}), Codes("x")},
       {}, 1, 0, "abcx", LinkController::kBody},
      {"lost end marker, a later 22 and four codes close it",
       {Concat({{22, 15, 15, 15, 15}, Codes("abc")}), Concat({Codes("x"), {22}, Codes("1234")})},
       {"CRC " + Hex4(Crc("abcx")) + " != 1234"}, 0, 0, "abcx", LinkController::kWaitStart},
      {"corrupted check digit",
       {Frame("abc", "9E26")},
       {"CRC 9E25 != 9E26"}, 0, 0, "abc", LinkController::kWaitStart},
      {"corrupted text",
       {Concat({{22, 15, 15, 15, 15}, Codes("abd"), {22}, Codes("9E25")})},
       {"CRC " + Hex4(Crc("abd")) + " != 9E25"}, 0, 0, "abd", LinkController::kWaitStart},
      {"sender's uncarried byte is missing from the text",
       {Frame("a\x01" "b")},
       {"CRC " + Hex4(Crc("ab")) + " != " + Hex4(Crc("a\x01" "b"))}, 0, 0, "ab", LinkController::kWaitStart},
      {"empty body is checked as two zero bytes",
       {{22, 15, 15, 15, 15, 22, '0', 'F', '4', '7'}},
       {"CRC 0F47 = 0F47"}, 0, 1, "", LinkController::kWaitStart},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    for (const auto& tick : c.ticks) link.Receive(tick);
    EXPECT_EQ(link.Verdicts(), c.verdicts);
    EXPECT_EQ(link.flags.receiving.load(), c.prm_r);
    EXPECT_EQ(link.flags.last_frame_passed.load(), c.uspeshno);
    EXPECT_EQ(link.window.lower, c.lower);
    EXPECT_EQ(link.controller->receive_state(), c.state);
    // One archive entry per verdict, with its word.
    const std::string archive = link.Archive();
    EXPECT_EQ(linktest::CountOf(archive, "------------   CRC "), static_cast<int>(c.verdicts.size()));
    int failures = 0;
    for (const auto& v : c.verdicts) failures += v.find("!=") != std::string::npos;
    EXPECT_EQ(linktest::CountOf(archive, linktest::kFailure), failures);
    EXPECT_EQ(linktest::CountOf(archive, linktest::kSuccess), static_cast<int>(c.verdicts.size()) - failures);

    // One record per completed frame, saying what the window and the archive say.
    ASSERT_EQ(link.reports.size(), c.verdicts.size());
    std::string entries;
    for (size_t i = 0; i < link.reports.size(); ++i) {
      const FrameReport& r = link.reports[i];
      unsigned char shown[4];
      ShowableCheckDigits(r.digits.data(), shown);
      EXPECT_EQ("CRC " + Hex4(r.crc) + (r.match ? " = " : " != ") + std::string(shown, shown + 4), c.verdicts[i]);
      EXPECT_EQ(r.match ? linktest::kSuccess : linktest::kFailure, r.verdict());
      EXPECT_EQ(r.crc, Crc(r.text));
      EXPECT_TRUE(r.archived);
      EXPECT_TRUE(link.report_seen_after_icon[i]);
      EXPECT_FALSE(r.receiver.known());  // no modem here
      entries += r.entry;
    }
    EXPECT_EQ(entries, archive);
    if (!link.reports.empty()) {
      EXPECT_EQ(link.reports.back().text, c.lower);
    }
  }
}

TEST(LinkReceive, WindowCallsOfOneFrameInOrder) {
  Link link;
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.window.events, (std::vector<std::string>{
                                    "set lower \"\"",
                                    "icon transmitting=0 receiving=1 last_frame_passed=0",
                                    "set lower \"\"",
                                    "set lower \"abc\"",
                                    "icon transmitting=0 receiving=0 last_frame_passed=1",
                                }));
  EXPECT_EQ(link.window.typed, 3);  // shown as it arrived, one character at a time
  EXPECT_EQ(link.Archive(), "------------   CRC 9E25 = 9E25 " + linktest::kSuccess +
                                "     2024 / 03 / 05     14:03:07.045\r\n\r\nabc\r\n\r\n");
}

TEST(LinkReceive, BodyKeepsAtMost9995Codes) {
  Link link;
  const std::string kept(LinkController::kBodyLimit, 'a');
  link.Receive(Concat({{22, 15, 15, 15, 15}, std::vector<int32_t>(5000, 'a')}));
  link.Receive(std::vector<int32_t>(5000, 'a'));  // 10000 body codes in all
  EXPECT_EQ(link.controller->body_count(), LinkController::kBodyLimit);
  EXPECT_EQ(link.window.typed, LinkController::kBodyLimit);
  link.Receive(Concat({{22}, Codes(Hex4(Crc(kept)))}));
  EXPECT_EQ(link.Verdicts(), std::vector<std::string>{"CRC " + Hex4(Crc(kept)) + " = " + Hex4(Crc(kept))});
  EXPECT_EQ(link.window.lower, kept);
}

TEST(LinkReceive, UnwritableArchiveCostsOnlyTheEntry) {
  Link link;
  const std::string missing = link.dir.path() + "/missing";
  link.controller->SetArchiveWriter(linktest::ArchiveIn(missing));
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.Verdicts(), std::vector<std::string>{"CRC 9E25 = 9E25"});
  EXPECT_EQ(link.flags.last_frame_passed.load(), 1);
  EXPECT_EQ(link.flags.receiving.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
  ASSERT_EQ(link.reports.size(), 1u);
  EXPECT_FALSE(link.reports[0].archived);
  EXPECT_EQ(link.reports[0].text, "abc");
  // The window says so after the verdict.
  EXPECT_EQ(link.window.status(), "\xC0\xF0\xF5\xE8\xE2 \xED\xE5 \xE7\xE0\xEF\xE8\xF1\xE0\xED");  // "Архив не записан"
}

// A writer that fails (a full disk, a read-only directory) is told in the
// status bar, after the verdict, every time; a stored entry is not.
TEST(LinkReceive, AnArchiveWriterThatFailsIsShownInTheStatusBar) {
  Link link;
  ArchiveWriteResult result = false;
  link.controller->SetArchiveWriter([&result](const FrameReport&) { return result; });
  const std::string not_written = "\xC0\xF0\xF5\xE8\xE2 \xED\xE5 \xE7\xE0\xEF\xE8\xF1\xE0\xED";
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.window.statuses, (std::vector<std::string>{"CRC 9E25 = 9E25", not_written}));
  // The writer's reason follows.
  result = ArchiveWriteResult(false, "log.txt: FIFO");
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.window.status(), not_written + ": log.txt: FIFO");
  result = true;
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.window.status(), "CRC 9E25 = 9E25");
  ASSERT_EQ(link.reports.size(), 3u);
  EXPECT_FALSE(link.reports[0].archived);
  EXPECT_FALSE(link.reports[1].archived);
  EXPECT_TRUE(link.reports[2].archived);
}

// An open frame ends as a failure once the receiver has heard only noise at
// kLostSignalDecisions decisions in a row, with the check digits that came;
// decisions with a signal, or the same decision seen again, do not count. A
// control byte among the digits reaches the report as it came but the status
// and the archive header as '?'.
TEST(LinkReceive, AnOpenFrameEndsWhenTheSignalIsGone) {
  const int n = LinkController::kLostSignalDecisions;
  struct Case {
    const char* name;
    std::vector<int32_t> codes;   // after the start marker
    std::string digits;           // in the report
    std::string status;
  };
  const Case cases[] = {
      {"in the body", {'a', 'b'}, std::string(4, '\0'), "CRC " + Hex4(Crc("ab")) + " != ????"},
      {"in the digits", {'a', 'b', 22, '1', 7}, std::string("1\x07\0\0", 4), "CRC " + Hex4(Crc("ab")) + " != 1???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    link.Receive(Concat({{22, 15, 15, 15, 15}, c.codes}));
    // Signal, then quiet decisions short of the count, a tick without a new
    // decision, a signal again: the frame stays open.
    link.rx.reading.Publish(0.0, 20.0, true);
    link.controller->Tick();
    for (int i = 0; i + 1 < n; ++i) {
      link.rx.reading.Publish(0.0, 1.0, false);
      link.controller->Tick();
      link.controller->Tick();
    }
    link.rx.reading.Publish(0.0, 20.0, true);
    link.controller->Tick();
    EXPECT_NE(link.controller->receive_state(), LinkController::kWaitStart);
    EXPECT_TRUE(link.reports.empty());
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(link.reports.empty());
      link.rx.reading.Publish(0.0, 1.0, false);
      link.controller->Tick();
    }
    ASSERT_EQ(link.reports.size(), 1u);
    const FrameReport& r = link.reports[0];
    EXPECT_FALSE(r.match);
    EXPECT_EQ(r.text, "ab");
    EXPECT_EQ(r.digits_text(), c.digits);
    EXPECT_EQ(link.window.status(), c.status);
    EXPECT_EQ(link.controller->receive_state(), LinkController::kWaitStart);
    EXPECT_EQ(link.flags.receiving.load(), 0);
    const std::string header = r.entry.substr(0, r.entry.find("\r\n"));
    EXPECT_NE(header.find(c.status + " " + linktest::kFailure), std::string::npos) << header;
    EXPECT_EQ(r.entry, link.Archive());
    // Its index record says it was cut, with neither offset nor SNR, though the
    // receiver had a reading.
    EXPECT_TRUE(r.cut());
    const std::optional<ArchiveIndexRecord> record =
        DecodeIndexRecord(linktest::ReadFile(ArchiveIndexPath(ArchivePath(link.dir.path()))));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->end, FrameEnd::SignalLost);
    EXPECT_FALSE(record->success);
    EXPECT_EQ(record->length, r.entry.size());
    EXPECT_TRUE(std::isnan(record->frequency_offset_hz));
    EXPECT_TRUE(std::isnan(record->snr_db));
  }
}

// Every way an open frame can end closes it once, with its own entry, before
// anything after it is taken; the next frame arrives whole.
TEST(LinkReceive, EveryEndOfAnOpenFrameGivesItsOwnEntryFirst) {
  struct Case {
    const char* name;
    std::vector<int32_t> cut;  // what ends the open frame "ab" (after its start marker)
    FrameEnd end;
    bool then_close;           // ended by closing the controller instead
  };
  const Case cases[] = {
      {"captured audio broke off", {kReceivedStreamBreak}, FrameEnd::CaptureLost, false},
      {"broke off in the check digits", {22, '1', kReceivedStreamBreak}, FrameEnd::CaptureLost, false},
      {"a new start marker", {22, 15, 15, 15}, FrameEnd::NewStart, false},
      {"the program closing", {}, FrameEnd::Closing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Link link;
    link.Receive(Concat({{22, 15, 15, 15, 15}, Codes("ab"), c.cut}));
    if (c.then_close) {
      link.controller->Close();
    } else {
      // The next frame's start marker must not borrow codes from before a break.
      const std::vector<int32_t> rest = c.end == FrameEnd::NewStart
                                            ? Concat({{15}, Codes("cd"), {22}, Codes(Hex4(Crc("cd")))})
                                            : Frame("cd");
      link.Receive(rest);
    }
    ASSERT_EQ(link.reports.size(), c.then_close ? 1u : 2u);
    const FrameReport& cut = link.reports[0];
    EXPECT_EQ(cut.end, c.end);
    EXPECT_TRUE(cut.cut());
    EXPECT_FALSE(cut.match);
    EXPECT_EQ(cut.text, "ab");
    EXPECT_TRUE(cut.archived);
    std::string entries = cut.entry;
    if (!c.then_close) {
      const FrameReport& next = link.reports[1];
      EXPECT_EQ(next.end, FrameEnd::Checked);
      EXPECT_TRUE(next.match);
      EXPECT_EQ(next.text, "cd");
      entries += next.entry;
    }
    EXPECT_EQ(link.Archive(), entries);  // in the order the frames ended
    EXPECT_EQ(link.controller->receive_state(), LinkController::kWaitStart);
  }
}

// A break between the codes of a start marker leaves no frame: the codes on
// either side of it are not one stream.
TEST(LinkReceive, AStartMarkerSplitByABreakStartsNoFrame) {
  Link link;
  link.Receive({22, 15, 15, kReceivedStreamBreak, 15, 15, 'a', 22, '0', '0', '0', '0'});
  EXPECT_TRUE(link.reports.empty());
  EXPECT_EQ(link.controller->receive_state(), LinkController::kWaitStart);
}

TEST(LinkReceive, ArchiveWriterAndReceiverReadingReachTheReport) {
  Link link;
  std::vector<std::string> stored;
  // The writer gets the whole report, the receiver's reading included.
  link.controller->SetArchiveWriter([&stored](const FrameReport& report) {
    stored.push_back(report.entry);
    EXPECT_EQ(report.receiver.frequency_offset_hz, -12.5);
    EXPECT_FALSE(report.cut());
    return true;
  });
  link.rx.reading.Publish(-12.5, 7.25);
  link.Receive(Frame("\xC4\xE0 ok"));
  ASSERT_EQ(link.reports.size(), 1u);
  const FrameReport& r = link.reports[0];
  EXPECT_EQ(stored, std::vector<std::string>{r.entry});
  EXPECT_EQ(link.Archive(), "");  // the writer replaced log.txt
  EXPECT_EQ(r.entry.substr(0, 19), "------------   CRC ");
  EXPECT_EQ(r.time.year, 2024);
  EXPECT_EQ(r.time.millisecond, 45);
  EXPECT_TRUE(r.receiver.known());
  EXPECT_EQ(r.receiver.frequency_offset_hz, -12.5);
  EXPECT_EQ(r.receiver.snr, 7.25);
}

// Codes with second choices (a deep receiver's): a failed frame is repaired
// when putting some runners-up back makes the text match its digits, and
// only then; the markers are found by their codes whatever the second choices.
TEST(LinkReceive, SecondChoicesRepairAFrameThatFailsItsCheck) {
  const std::string text = "QTH Moskva, \xC4\xE0 73";  // Latin and Cyrillic
  const std::vector<int32_t> good = Frame(text);
  const size_t body = 5, digits = good.size() - 4;
  const auto with = [](int32_t code, int alternative, double margin) {
    return PackReceivedCode(code, alternative, margin);
  };
  const struct {
    const char* what;
    std::vector<std::pair<size_t, int32_t>> changes;  // position, received value
    bool match;
    int repaired;
  } cases[] = {
      {"as sent, with runners-up", {{body, with(good[body], 'R', 3.0)}, {0, with(22, 23, 5.0)}}, true, 0},
      {"one letter wrong", {{body + 2, with('X', good[body + 2], 2.5)}}, true, 1},
      {"a digit wrong", {{digits + 2, with('0' + (good[digits + 2] == '0'), good[digits + 2], 1.0)}}, true, 1},
      {"a letter and a digit wrong: two doubts, neither likely enough alone",
       {{body + 1, with('Z', good[body + 1], 0.5)}, {digits + 2, with('0' + (good[digits + 2] == '0'), good[digits + 2], 0.5)}},
       false, 0},
      {"wrong, runner-up also wrong", {{body + 2, with('X', 'Y', 2.5)}}, false, 0},
      {"wrong, no runner-up", {{body + 2, 'X'}}, false, 0},
      {"wrong, runner-up far less likely", {{body + 2, with('X', good[body + 2], kMaxMargin + 1)}}, false, 0},
  };
  for (const auto& c : cases) {
    Link link;
    std::vector<int32_t> codes = good;
    for (const auto& [at, value] : c.changes) codes[at] = value;
    link.Receive(codes);
    ASSERT_EQ(link.reports.size(), 1u) << c.what;
    EXPECT_EQ(link.reports[0].match, c.match) << c.what;
    EXPECT_EQ(link.reports[0].repaired, c.repaired) << c.what;
    if (c.match) {
      EXPECT_EQ(link.reports[0].text, text) << c.what;
    }
  }
}

TEST(LinkReceive, SecondChoicesAreTriedAtMostKMaxTriesTimes) {
  // Twelve doubtful letters whose runners-up are all wrong: the check is
  // tried a bounded number of times (none at all: so many doubts make every
  // single text unlikely) and the frame stays failed.
  const std::string text = "abcdefghijklmnop";
  std::vector<int32_t> codes = Frame(text);
  for (size_t i = 5; i < 17; i++) codes[i] = PackReceivedCode(codes[i], 'z', 1.0 + static_cast<double>(i) / 10);
  std::vector<int32_t> body(codes.begin() + 5, codes.begin() + 5 + 16);
  const std::array<int32_t, 4> digits = {'0', '0', '0', '0'};  // not the text's
  const SecondChoiceRepair repair = RepairWithSecondChoices(body.data(), static_cast<int>(body.size()), digits);
  EXPECT_FALSE(repair.found);
  EXPECT_LE(repair.tries, kMaxTries);
  Link link;
  link.Receive(codes);
  ASSERT_EQ(link.reports.size(), 1u);
  EXPECT_TRUE(link.reports[0].match);  // the frame itself was right
  EXPECT_EQ(link.reports[0].repaired, 0);
}

// ---------------------------------------------------------------- transmit

TEST(LinkTransmit, FramesOnTheRingThenStartsTheModem) {
  const struct {
    std::string text;
    std::vector<int32_t> frame;
  } cases[] = {
      {"abc", {22, 15, 15, 15, 15, 97, 98, 99, 22, '9', 'E', '2', '5', -3}},
      {"A", {22, 15, 15, 15, 15, 65, 22, '5', '0', 'F', '9', -3}},
      {"\xC4\xE0", {22, 15, 15, 15, 15, 14, 68, 97, 22, '4', '5', '8', '3', -3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Link link;
    link.Transmit(c.text);
    // No check value flashes in the status bar at the start.
    EXPECT_TRUE(link.window.statuses.empty());
    EXPECT_EQ(link.flags.send_requested.load(), 0);
    EXPECT_EQ(link.flags.transmitting.load(), 1);
    EXPECT_EQ(link.tx.running.load(), 1);
    // The whole frame was queued and transmitting raised before the start action ran,
    // and transmitter_running came only after it.
    EXPECT_EQ(link.starts, std::vector<std::string>{"start transmitting=1 transmitter_running=0 waiting=" +
                                                     std::to_string(c.frame.size())});
    EXPECT_EQ(link.window.events, std::vector<std::string>{"icon transmitting=1 receiving=0 last_frame_passed=0"});
    EXPECT_EQ(linktest::DrainTransmitRing(link.tx), c.frame);
  }
}

TEST(LinkTransmit, EmptyPaneDropsTheRequest) {
  Link link;
  link.Transmit("");
  EXPECT_EQ(link.flags.send_requested.load(), 0);
  EXPECT_EQ(link.flags.transmitting.load(), 0);
  EXPECT_EQ(link.tx.running.load(), 0);
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 0);
  EXPECT_TRUE(link.starts.empty());
  EXPECT_TRUE(link.window.statuses.empty());
  EXPECT_TRUE(link.window.events.empty());
}

// The progress text counts the characters of the text whose codes the transmitter
// has not all taken ("Да": the shift code and "Д", then "а"), and is shown only while
// the transmitter runs and no stop was asked.
TEST(LinkTransmit, ProgressCountsCharactersLeftWhileTheTransmitterRuns) {
  Link link;
  link.Transmit("\xC4\xE0");
  ASSERT_EQ(TransmitCodesWaiting(link.tx), 14);  // 22 15 15 15 15 14 68 97 22 4 5 8 3 -3
  const struct {
    int taken;  // codes the modem has taken so far
    int left;   // characters still to go
  } steps[] = {{0, 2}, {5, 2}, {6, 2}, {7, 1}, {8, 0}, {13, 0}, {14, 0}};
  int taken = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.taken);
    int32_t code = 0;
    for (; taken < step.taken; ++taken) link.tx.codes.Pop(code);
    link.controller->Tick();
    EXPECT_EQ(link.window.status(), linktest::kLeft + "    " + std::to_string(step.left));
  }
  // A stop asked: the window's own text stays, whatever the transmitter does meanwhile.
  const std::size_t shown = link.window.statuses.size();
  link.tx.stop_requested.store(1);
  link.controller->Tick();
  EXPECT_EQ(link.window.statuses.size(), shown);
}

TEST(LinkTransmit, NoProgressAfterTheTransmitterEndsThenHoldOffOfTwelveTicks) {
  Link link;
  link.Transmit("abc");
  link.controller->Tick();
  EXPECT_EQ(link.window.status(), linktest::kLeft + "    3");
  const std::size_t statuses = link.window.statuses.size();

  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);  // the modem has finished
  link.controller->Tick();     // sees transmitter_running fall
  for (int tick = 1; tick < LinkController::kHoldOffTicks; ++tick) {
    link.controller->Tick();
    ASSERT_EQ(link.flags.transmitting.load(), 1) << "tick " << tick;
  }
  link.controller->Tick();  // the twelfth tick after the fall
  EXPECT_EQ(link.flags.transmitting.load(), 0);
  EXPECT_EQ(link.window.events.back(), "icon transmitting=0 receiving=0 last_frame_passed=0");
  EXPECT_EQ(link.window.statuses.size(), statuses);  // no progress text once the transmitter ended
  link.Transmit("next");
  EXPECT_EQ(link.starts.size(), 2U);
}

// A modem that finishes before the controller's next tick still ends the
// transmission: its fall is compared with the rise the controller made.
TEST(LinkTransmit, ModemFinishingBeforeTheNextTickStillEndsTheHoldOff) {
  Link link;
  link.Transmit("abc");
  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);
  for (int tick = 0; tick < LinkController::kHoldOffTicks; ++tick) link.controller->Tick();
  EXPECT_EQ(link.flags.transmitting.load(), 1);
  link.controller->Tick();
  EXPECT_EQ(link.flags.transmitting.load(), 0);
}

// 9994 characters alternating Cyrillic and Latin need 19988 body codes; the
// ring holds 9999. The text is cut to the longest prefix whose whole frame
// fits, whole characters only, and that prefix arrives intact with "=".
TEST(LinkTransmit, TextTooLongForTheRingIsCutToAFittingPrefix) {
  std::string text;
  while (text.size() < 9994) text += text.size() % 2 ? "b" : "\xE0";  // а b а b ...
  Link sender;
  sender.Transmit(text);
  const std::vector<int32_t> frame = linktest::DrainTransmitRing(sender.tx);
  ASSERT_EQ(frame.size(), 9999U);
  const std::string prefix = text.substr(0, (9999 - LinkController::kFrameOverhead) / 2);
  EXPECT_EQ(frame, Concat({Frame(prefix), {-3}}));

  Link receiver;
  receiver.Receive(std::vector<int32_t>(frame.begin(), frame.end() - 1));
  EXPECT_EQ(receiver.Verdicts(), std::vector<std::string>{"CRC " + Hex4(Crc(prefix)) + " = " + Hex4(Crc(prefix))});
  EXPECT_EQ(receiver.window.lower, prefix);
}

TEST(LinkTransmit, LongLatinTextIsCutToo) {
  Link link;
  link.Transmit(std::string(9994, 'x'));
  const std::vector<int32_t> frame = linktest::DrainTransmitRing(link.tx);
  EXPECT_EQ(frame, Concat({Frame(std::string(9988, 'x')), {-3}}));
}

TEST(LinkTransmit, GetKolPrdCountsAcrossTheWrap) {
  Link link;
  int32_t code = 0;
  for (int i = 0; i < 9990; ++i) link.tx.codes.Push(i);
  for (int i = 0; i < 9990; ++i) link.tx.codes.Pop(code);
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 0);
  for (int i = 0; i < 25; ++i) link.tx.codes.Push(i);  // indices wrap past 9999
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 25);
}

// ---------------------------------------------------------------- thread

TEST(LinkThread, RunsTicksUntilStop) {
  Link link;
  link.send.Put("abc");
  for (int32_t c : Frame("\xC4\xE0")) link.rx.codes.Push(c);
  link.flags.send_requested.store(1);
  std::atomic<int> starts{0};
  int result = -1;
  std::atomic<bool> stopping{false};
  std::thread thread([&] {
    result = RunLinkThread(LinkPaths{link.flags, link.send, link.tx, link.rx}, link.window, [&] { starts.fetch_add(1); },
                           {}, linktest::ArchiveIn(link.dir.path()), stopping);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((link.tx.running.load() == 0 || link.flags.last_frame_passed.load() == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stopping.store(true);
  thread.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(link.flags.send_requested.load(), 0);
  EXPECT_EQ(link.flags.last_frame_passed.load(), 1);
  EXPECT_EQ(link.window.lower, "\xC4\xE0");
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 14);
}

// A stop request is the playback side's to carry out while the modem runs; one that
// finds no transmission running (it ended first) is void and cleared at the next tick.
TEST(LinkTransmit, StopRequestWithoutARunningTransmissionIsCleared) {
  Link link;
  link.Transmit("abc");
  link.tx.stop_requested.store(1);
  link.controller->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 1);  // running: left to the playback side
  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);  // ended before the request was carried out
  link.controller->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 0);
  EXPECT_EQ(link.flags.transmitting.load(), 1);  // the hold-off runs as usual
  // The next message is not stopped by the old request.
  for (int tick = 0; tick <= LinkController::kHoldOffTicks; ++tick) link.controller->Tick();
  link.Transmit("next");
  EXPECT_EQ(link.tx.running.load(), 1);
  link.controller->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 0);
  EXPECT_EQ(link.starts.size(), 2U);
}

}  // namespace
