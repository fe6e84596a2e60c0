#include "link/frame_machine.h"
#include "link/archive_index.h"
#include "link/second_choice.h"
#include "station/received_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "link/link_test_support.h"

namespace {

using linktest::Concat;
using linktest::Crc;
using linktest::Frame;
using linktest::Hex4;

// What a frame machine tells, recorded: the lower pane as a window would keep it from
// the calls, every call in order, every report; each report's entry is stored in a
// scratch folder's archive as the station's archive writer would.
class RecordingSink final : public FrameSink {
 public:
  explicit RecordingSink(std::string folder) : folder_(std::move(folder)) {}
  void FrameStarted(bool from_repeat) override {
    lower.clear();
    calls.push_back(from_repeat ? "start from repeat" : "start");
  }
  void FrameText(std::string_view text) override {
    lower += text;
    calls.push_back("text \"" + std::string(text) + "\"");
  }
  void FrameEnded(FrameReport& report) override {
    lower = report.text;
    calls.push_back("end");
    report.archived = StoreArchiveEntry(ArchivePath(folder_), report).stored;
    reports.push_back(report);
  }
  std::string lower;
  std::vector<std::string> calls;
  std::vector<FrameReport> reports;

 private:
  std::string folder_;
};

// One receiver's frame machine with its receive path, a fixed clock and a scratch
// folder for the archive.
struct Machine {
  // Puts the codes on the receive ring as the modem would, then drains it.
  void Receive(const std::vector<int32_t>& codes) {
    for (int32_t c : codes) rx.codes.Push(c);
    machine->Drain();
  }
  std::string Archive() const { return linktest::ReadFile(ArchivePath(dir.path())); }
  // The verdicts of the completed frames as the status bar shows them.
  std::vector<std::string> Verdicts() const {
    std::vector<std::string> v;
    for (const FrameReport& r : sink.reports) {
      unsigned char shown[4];
      ShowableCheckDigits(r.digits.data(), shown);
      v.push_back("CRC " + Hex4(r.crc) + (r.match ? " = " : " != ") + std::string(shown, shown + 4));
    }
    return v;
  }
  static StationTime FixedTime() { return StationTime{linktest::FixedTime(), 1709647387045}; }

  ReceivePath rx;
  linktest::ScratchDir dir;
  RecordingSink sink{dir.path()};
  std::unique_ptr<FrameMachine> machine = std::make_unique<FrameMachine>(rx, sink, FixedTime);
};

std::vector<int32_t> Codes(const std::string& s) { return std::vector<int32_t>(s.begin(), s.end()); }

struct ReceiveCase {
  const char* name;
  std::vector<std::vector<int32_t>> ticks;  // codes arriving before each drain
  std::vector<std::string> verdicts;        // status texts of completed frames
  int open;                                 // a frame is still open
  int passed;                               // the last completed frame passed
  std::string lower;
  int state;
};

TEST(FrameMachine, FramesOnCodeStreams) {
  const ReceiveCase cases[] = {
      {"start marker split across two ticks",
       {{22, 15, 15}, Concat({{15, 15}, Codes("hi"), {22}, Codes("5A15")})},
       {"CRC 5A15 = 5A15"}, 0, 1, "hi", FrameMachine::kWaitStart},
      {"noise before a frame is ignored",
       {{1, 2, 3, 200, 65, 22, 15, 15, 15, 7, 14, 97, 22, 255, 278, -1, 0x7FFFFFFF}, Frame("ok")},
       {"CRC 340F = 340F"}, 0, 1, "ok", FrameMachine::kWaitStart},
      {"two frames in a row",
       {Concat({Frame("abc"), Frame("\xC4\xE0")})},
       {"CRC 9E25 = 9E25", "CRC 4583 = 4583"}, 0, 1, "\xC4\xE0", FrameMachine::kWaitStart},
      {"start marker inside a body ends the open frame, then starts the next",
       {Concat({{22, 15, 15, 15, 15}, Codes("xy"), Frame("abc")})},
       {"CRC " + Hex4(Crc("xy")) + " != ????", "CRC 9E25 = 9E25"}, 0, 1, "abc", FrameMachine::kWaitStart},
      {"end marker followed by 15 15 15 15 ends the frame and starts a new one",
       {Concat({{22, 15, 15, 15, 15, 'a', 22, 15, 15, 15, 15}, Codes("bc"), {22}, Codes(Hex4(Crc("bc")))})},
       {"CRC " + Hex4(Crc("a")) + " != ????", "CRC " + Hex4(Crc("bc")) + " = " + Hex4(Crc("bc"))}, 0, 1, "bc",
       FrameMachine::kWaitStart},
      {"lost end marker keeps the frame open",
       {Concat({{22, 15, 15, 15, 15}, Codes("abc")}), Codes("x")},
       {}, 1, 0, "abcx", FrameMachine::kBody},
      {"lost end marker, a later 22 and four codes close it",
       {Concat({{22, 15, 15, 15, 15}, Codes("abc")}), Concat({Codes("x"), {22}, Codes("1234")})},
       {"CRC " + Hex4(Crc("abcx")) + " != 1234"}, 0, 0, "abcx", FrameMachine::kWaitStart},
      {"corrupted check digit",
       {Frame("abc", "9E26")},
       {"CRC 9E25 != 9E26"}, 0, 0, "abc", FrameMachine::kWaitStart},
      {"corrupted text",
       {Concat({{22, 15, 15, 15, 15}, Codes("abd"), {22}, Codes("9E25")})},
       {"CRC " + Hex4(Crc("abd")) + " != 9E25"}, 0, 0, "abd", FrameMachine::kWaitStart},
      {"sender's uncarried byte is missing from the text",
       {Frame("a\x01" "b")},
       {"CRC " + Hex4(Crc("ab")) + " != " + Hex4(Crc("a\x01" "b"))}, 0, 0, "ab", FrameMachine::kWaitStart},
      {"empty body is checked as two zero bytes",
       {{22, 15, 15, 15, 15, 22, '0', 'F', '4', '7'}},
       {"CRC 0F47 = 0F47"}, 0, 1, "", FrameMachine::kWaitStart},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine link;
    for (const auto& tick : c.ticks) link.Receive(tick);
    EXPECT_EQ(link.Verdicts(), c.verdicts);
    EXPECT_EQ(link.machine->open() ? 1 : 0, c.open);
    EXPECT_EQ(!link.sink.reports.empty() && link.sink.reports.back().match ? 1 : 0, c.passed);
    EXPECT_EQ(link.sink.lower, c.lower);
    EXPECT_EQ(link.machine->state(), c.state);
    // One archive entry per verdict, with its word.
    const std::string archive = link.Archive();
    EXPECT_EQ(linktest::CountOf(archive, "------------   CRC "), static_cast<int>(c.verdicts.size()));
    int failures = 0;
    for (const auto& v : c.verdicts) failures += v.find("!=") != std::string::npos;
    EXPECT_EQ(linktest::CountOf(archive, linktest::kFailure), failures);
    EXPECT_EQ(linktest::CountOf(archive, linktest::kSuccess), static_cast<int>(c.verdicts.size()) - failures);
    // Each record's entry is what the archive holds, in order.
    std::string entries;
    for (const FrameReport& r : link.sink.reports) {
      EXPECT_EQ(r.match ? linktest::kSuccess : linktest::kFailure, r.verdict());
      EXPECT_EQ(r.crc, Crc(r.text));
      EXPECT_FALSE(r.receiver.known());  // no modem here
      entries += r.entry;
    }
    EXPECT_EQ(entries, archive);
  }
}

// One frame: its start, its text in one batch of the drain, its end; the entry with the
// clock's time.
TEST(FrameMachine, TellsOneFrameInOrderWithItsTextBatched) {
  Machine link;
  link.Receive(Frame("abc"));
  EXPECT_EQ(link.sink.calls, (std::vector<std::string>{"start", "text \"abc\"", "end"}));
  EXPECT_EQ(link.Archive(), "------------   CRC 9E25 = 9E25 " + linktest::kSuccess +
                                "     2024 / 03 / 05     14:03:07.045\r\n\r\nabc\r\n\r\n");
  ASSERT_EQ(link.sink.reports.size(), 1u);
  const FrameReport& r = link.sink.reports[0];
  EXPECT_EQ(r.time_utc_ms, 1709647387045);
  EXPECT_EQ(r.started_utc_ms, 1709647387045);
  // Text of a frame drained over several passes comes once a pass.
  Machine slow;
  slow.Receive(Concat({{22, 15, 15, 15, 15}, Codes("ab")}));
  slow.Receive(Codes("cd"));
  EXPECT_EQ(slow.sink.calls, (std::vector<std::string>{"start", "text \"ab\"", "text \"cd\""}));
}

TEST(FrameMachine, BodyKeepsAtMost9995Codes) {
  Machine link;
  const std::string kept(FrameMachine::kBodyLimit, 'a');
  link.Receive(Concat({{22, 15, 15, 15, 15}, std::vector<int32_t>(5000, 'a')}));
  link.Receive(std::vector<int32_t>(5000, 'a'));  // 10000 body codes in all
  EXPECT_EQ(link.machine->body_count(), FrameMachine::kBodyLimit);
  EXPECT_EQ(link.sink.lower, kept);
  link.Receive(Concat({{22}, Codes(Hex4(Crc(kept)))}));
  EXPECT_EQ(link.Verdicts(), std::vector<std::string>{"CRC " + Hex4(Crc(kept)) + " = " + Hex4(Crc(kept))});
  EXPECT_EQ(link.sink.lower, kept);
}

// An open frame ends as a failure once the receiver has heard only noise at
// kLostSignalDecisions decisions in a row, with the check digits that came; decisions
// with a signal, or the same decision seen again, do not count. A control byte among
// the digits reaches the report as it came but the archive header as '?'.
TEST(FrameMachine, AnOpenFrameEndsWhenTheSignalIsGone) {
  const int n = FrameMachine::kLostSignalDecisions;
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
    Machine link;
    link.Receive(Concat({{22, 15, 15, 15, 15}, c.codes}));
    // Signal, then quiet decisions short of the count, a drain without a new decision,
    // a signal again: the frame stays open.
    link.rx.reading.Publish(0.0, 20.0, true);
    link.machine->Drain();
    for (int i = 0; i + 1 < n; ++i) {
      link.rx.reading.Publish(0.0, 1.0, false);
      link.machine->Drain();
      link.machine->Drain();
    }
    link.rx.reading.Publish(0.0, 20.0, true);
    link.machine->Drain();
    EXPECT_TRUE(link.machine->open());
    EXPECT_TRUE(link.sink.reports.empty());
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(link.sink.reports.empty());
      link.rx.reading.Publish(0.0, 1.0, false);
      link.machine->Drain();
    }
    ASSERT_EQ(link.sink.reports.size(), 1u);
    const FrameReport& r = link.sink.reports[0];
    EXPECT_FALSE(r.match);
    EXPECT_EQ(r.text, "ab");
    EXPECT_EQ(r.digits_text(), c.digits);
    EXPECT_EQ(link.Verdicts().back(), c.status);
    EXPECT_FALSE(link.machine->open());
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

// Every way an open frame can end closes it once, with its own entry, before anything
// after it is taken; the next frame arrives whole.
TEST(FrameMachine, EveryEndOfAnOpenFrameGivesItsOwnEntryFirst) {
  struct Case {
    const char* name;
    std::vector<int32_t> cut;  // what ends the open frame "ab" (after its start marker)
    FrameEnd end;
    bool then_close;           // ended by closing the machine instead
  };
  const Case cases[] = {
      {"captured audio broke off", {kReceivedStreamBreak}, FrameEnd::CaptureLost, false},
      {"broke off in the check digits", {22, '1', kReceivedStreamBreak}, FrameEnd::CaptureLost, false},
      {"a new start marker", {22, 15, 15, 15}, FrameEnd::NewStart, false},
      {"the program closing", {}, FrameEnd::Closing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine link;
    link.Receive(Concat({{22, 15, 15, 15, 15}, Codes("ab"), c.cut}));
    if (c.then_close) {
      link.machine->Close();
    } else {
      // The next frame's start marker must not borrow codes from before a break.
      const std::vector<int32_t> rest = c.end == FrameEnd::NewStart
                                            ? Concat({{15}, Codes("cd"), {22}, Codes(Hex4(Crc("cd")))})
                                            : Frame("cd");
      link.Receive(rest);
    }
    ASSERT_EQ(link.sink.reports.size(), c.then_close ? 1u : 2u);
    const FrameReport& cut = link.sink.reports[0];
    EXPECT_EQ(cut.end, c.end);
    EXPECT_TRUE(cut.cut());
    EXPECT_FALSE(cut.match);
    EXPECT_EQ(cut.text, "ab");
    std::string entries = cut.entry;
    if (!c.then_close) {
      const FrameReport& next = link.sink.reports[1];
      EXPECT_EQ(next.end, FrameEnd::Checked);
      EXPECT_TRUE(next.match);
      EXPECT_EQ(next.text, "cd");
      entries += next.entry;
    }
    EXPECT_EQ(link.Archive(), entries);  // in the order the frames ended
    EXPECT_FALSE(link.machine->open());
  }
}

// A break between the codes of a start marker leaves no frame: the codes on either
// side of it are not one stream.
TEST(FrameMachine, AStartMarkerSplitByABreakStartsNoFrame) {
  Machine link;
  link.Receive({22, 15, 15, kReceivedStreamBreak, 15, 15, 'a', 22, '0', '0', '0', '0'});
  EXPECT_TRUE(link.sink.reports.empty());
  EXPECT_FALSE(link.machine->open());
}

TEST(FrameMachine, TheReceiversReadingReachesTheReport) {
  Machine link;
  link.rx.reading.Publish(-12.5, 7.25, true, -3.5, false);
  link.Receive(Frame("\xC4\xE0 ok"));
  ASSERT_EQ(link.sink.reports.size(), 1u);
  const FrameReport& r = link.sink.reports[0];
  EXPECT_EQ(r.entry.substr(0, 19), "------------   CRC ");
  EXPECT_EQ(r.time.year, 2024);
  EXPECT_EQ(r.time.millisecond, 45);
  EXPECT_TRUE(r.receiver.known());
  EXPECT_EQ(r.receiver.frequency_offset_hz, -12.5);
  EXPECT_EQ(r.receiver.snr, 7.25);
  EXPECT_EQ(r.receiver.snr_db, -3.5);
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
    Machine link;
    std::vector<int32_t> codes = good;
    for (const auto& [at, value] : c.changes) codes[at] = value;
    link.Receive(codes);
    ASSERT_EQ(link.sink.reports.size(), 1u) << c.what;
    EXPECT_EQ(link.sink.reports[0].match, c.match) << c.what;
    EXPECT_EQ(link.sink.reports[0].repaired, c.repaired) << c.what;
    if (c.match) {
      EXPECT_EQ(link.sink.reports[0].text, text) << c.what;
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
  Machine link;
  link.Receive(codes);
  ASSERT_EQ(link.sink.reports.size(), 1u);
  EXPECT_TRUE(link.sink.reports[0].match);  // the frame itself was right
  EXPECT_EQ(link.sink.reports[0].repaired, 0);
}

}  // namespace
