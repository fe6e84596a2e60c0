// The trailer of a message that asks for a confirmation and the confirmation frame
// (frame/frame_format.h): their codes, what an old station's frame machine makes of
// them (exactly what it made of the frame before), and what the frame machine finds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/frame_format.h"
#include "link/archive_index.h"
#include "link/frame_machine.h"
#include "link/legacy_frame_machine.h"
#include "link/link_test_support.h"
#include "station/receiver_reading.h"

namespace {

using linktest::Concat;
using linktest::Crc;
using linktest::Frame;

std::vector<int32_t> TrailerOf(const std::string& text, std::uint16_t number, bool confirm = true) {
  const auto t = frame::TrailerCodes(Crc(text), frame::Trailer{number, confirm});
  return std::vector<int32_t>(t.begin(), t.end());
}

std::vector<int32_t> ConfirmationOf(const frame::Confirmation& c) {
  std::vector<int32_t> out(frame::kConfirmationMarker.begin(), frame::kConfirmationMarker.end());
  for (const std::uint8_t code : frame::ConfirmationCodes(c)) out.push_back(code);
  return out;
}

// Everything a sink hears, for either machine.
class Recorder final : public FrameSink {
 public:
  void FrameStarted(bool) override { calls.push_back("start"); }
  void FrameText(std::string_view t) override { text += t; }
  void FrameEnded(FrameReport& r) override {
    calls.push_back("end");
    reports.push_back(r);
  }
  void TrailerResolved(const frame::Trailer* t) override {
    calls.push_back(t != nullptr ? "trailer " + std::to_string(t->number) + (t->confirm ? " asks" : "") : "no trailer");
  }
  void ConfirmationHeard(ConfirmationReport& r) override {
    calls.push_back("confirmation " + linktest::Hex4(r.crc) + " " + std::to_string(r.number));
    confirmations.push_back(r);
  }
  std::vector<std::string> calls;
  std::vector<FrameReport> reports;
  std::vector<ConfirmationReport> confirmations;
  std::string text;
};

StationTime Fixed() { return StationTime{linktest::FixedTime(), 1709647387045}; }

template <class Machine>
struct Link {
  void Receive(const std::vector<int32_t>& codes) {
    for (int32_t c : codes) rx.codes.Push(c);
    machine.Drain();
  }
  // A decision of the receiver with no characters (the transmission is over).
  void Decide(bool signal) {
    rx.reading.Publish(0.0, 1.0, signal);
    machine.Drain();
  }
  ReceivePath rx;
  Recorder sink;
  Machine machine{rx, sink, Fixed};
};

TEST(DeliveryFrames, TrailerAndConfirmationCodesCarryTheirValues) {
  for (const std::uint16_t crc : {0x0000, 0x9E25, 0xFFFF})
    for (const std::uint16_t number : {0, 1, 77, 4095})
      for (const bool confirm : {true, false}) {
        const auto codes = frame::TrailerCodes(crc, frame::Trailer{number, confirm});
        EXPECT_EQ(codes[0], frame::kTrailerMarker);
        frame::Trailer back{};
        ASSERT_TRUE(frame::ReadTrailer(crc, std::vector<int>(codes.begin() + 1, codes.end()), back));
        EXPECT_EQ(back, (frame::Trailer{number, confirm}));
        // Bound to its frame: after another frame's digits it is no trailer.
        EXPECT_FALSE(frame::ReadTrailer(static_cast<std::uint16_t>(crc ^ 0x0100), std::vector<int>(codes.begin() + 1, codes.end()), back));
        // One code changed, anywhere: no trailer (its check).
        for (std::size_t i = 1; i < codes.size(); ++i) {
          std::vector<int> bad(codes.begin() + 1, codes.end());
          bad[i - 1] = bad[i - 1] == '0' ? '1' : '0';
          EXPECT_FALSE(frame::ReadTrailer(crc, bad, back)) << i;
        }
      }
  // Whole dB from -31 to +25; a lower limit from +20 to +25 (as a receiver reports one);
  // beyond +25 a lower limit of +25.
  const struct {
    int snr;
    bool known, at_least;
    int back;
    bool back_at_least;
  } snrs[] = {{-12, true, false, -12, false}, {0, true, false, 0, false},  {-50, true, false, -31, false},
              {25, true, false, 25, false},   {31, true, false, 25, true}, {25, true, true, 25, true},
              {23, true, true, 23, true},     {0, false, false, 0, false}};
  for (const auto& s : snrs) {
    frame::Confirmation c{0xBEEF, 4095, s.snr, s.known, s.at_least};
    const auto codes = frame::ConfirmationCodes(c);
    frame::Confirmation back;
    ASSERT_TRUE(frame::ReadConfirmation(codes, back));
    EXPECT_EQ(back, (frame::Confirmation{0xBEEF, 4095, s.back, s.known, s.back_at_least})) << s.snr;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      auto bad = codes;
      bad[i] = static_cast<std::uint8_t>(bad[i] == 'A' ? 'B' : 'A');
      EXPECT_FALSE(frame::ReadConfirmation(bad, back)) << i;
    }
  }
}

// An old link only ever opens a frame at 22 15 15 15 15 and only ever closes one at a 22:
// neither the trailer nor the confirmation has a 22, and none of their codes is below 8
// (which the modem drops) or 127 (its escape).
TEST(DeliveryFrames, EveryCodeIsOneAnOldLinkTakesAndSkipsBetweenFrames) {
  std::vector<std::vector<int32_t>> streams;
  for (const std::uint16_t number : {0, 1234, 4095}) streams.push_back(TrailerOf("abc", number));
  for (const std::uint16_t crc : {0x0000, 0x2A2A, 0xFFFF}) streams.push_back(ConfirmationOf({crc, 4095, -12, true, false}));
  for (const auto& s : streams)
    for (const int32_t code : s) {
      EXPECT_GE(code, 8);
      EXPECT_LT(code, 127);
      EXPECT_NE(code, frame::kEndMarker);
    }
}

// The frame an old station gets from a message sent with a confirmation asked, and from
// the confirmations on the air, is exactly the frame it got before: the same report, the
// same archive entry, nothing else.
TEST(DeliveryFrames, AnOldStationsLinkSeesExactlyTodaysFrame) {
  const std::string texts[] = {"abc", "CQ CQ de RA3ABC", "\xCF\xF0\xE8\xE2\xE5\xF2, op@example.org 73",
                               std::string(300, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    Link<LegacyFrameMachine> today, asked;
    today.Receive(Frame(text));
    const std::vector<int32_t> confirmation = ConfirmationOf({0x1234, 17, -3, true, false});
    asked.Receive(Concat({confirmation, Frame(text), TrailerOf(text, 2222), confirmation, TrailerOf(text, 7)}));
    ASSERT_EQ(today.sink.reports.size(), 1u);
    ASSERT_EQ(asked.sink.reports.size(), 1u);
    const FrameReport& a = today.sink.reports[0];
    const FrameReport& b = asked.sink.reports[0];
    EXPECT_EQ(b.entry, a.entry);
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.crc, a.crc);
    EXPECT_EQ(b.digits, a.digits);
    EXPECT_TRUE(b.match);
    EXPECT_EQ(EncodeIndexRecord(IndexRecordOf(b, 0)), EncodeIndexRecord(IndexRecordOf(a, 0)));
    EXPECT_EQ(asked.sink.calls, today.sink.calls);
    EXPECT_EQ(asked.sink.text, today.sink.text);
    EXPECT_FALSE(asked.machine.open());
  }
  // A frame an old station has open (its end marker lost) is not ended by a confirmation.
  Link<LegacyFrameMachine> open;
  open.Receive(Concat({{22, 15, 15, 15, 15, 'a', 'b'}, ConfirmationOf({0x1234, 17, -3, true, false})}));
  EXPECT_TRUE(open.machine.open());
  EXPECT_TRUE(open.sink.reports.empty());
}

// The frame machine of today tells, after every frame that passed, whether a trailer
// followed it, and hears confirmations between frames; the frames themselves are those
// an old machine reports.
TEST(DeliveryFrames, TheFrameMachineFindsTrailersAndConfirmations) {
  const frame::Confirmation confirmed{0x9E25, 77, -12, true, false};
  std::vector<int32_t> one_wrong = ConfirmationOf(confirmed);
  one_wrong[2] = 'q';  // a marker code decided wrong
  std::vector<int32_t> bad_payload = ConfirmationOf(confirmed);
  bad_payload.back() = bad_payload.back() == 'A' ? 'B' : 'A';
  const struct {
    const char* name;
    std::vector<int32_t> codes;
    int decisions;  // receiver decisions without characters afterwards
    std::vector<std::string> calls;
  } cases[] = {
      {"a trailer asks", Concat({Frame("abc"), TrailerOf("abc", 77)}), 0, {"start", "end", "trailer 77 asks"}},
      {"a trailer split over two drains is one", Concat({Frame("abc"), {frame::kTrailerMarker}}), 0, {"start", "end"}},
      {"something else follows: no trailer", Concat({Frame("abc"), {'x', 'y'}}), 0, {"start", "end", "no trailer"}},
      {"the transmission ends: no trailer", Frame("abc"), 2, {"start", "end", "no trailer"}},
      {"another frame's trailer is none", Concat({Frame("abc"), TrailerOf("abd", 5)}), 0, {"start", "end", "no trailer"}},
      {"a failing frame has none to tell", Concat({Frame("abc", "0000"), TrailerOf("abc", 5)}), 2, {"start", "end"}},
      {"a new frame ends the wait", Concat({Frame("abc"), Frame("de")}), 0,
       {"start", "end", "no trailer", "start", "end"}},
      {"a confirmation", ConfirmationOf(confirmed), 0, {"confirmation 9E25 77"}},
      {"a confirmation with one marker code wrong", one_wrong, 0, {"confirmation 9E25 77"}},
      {"a confirmation whose check fails is none", bad_payload, 0, {}},
      {"a confirmation after a frame and its trailer", Concat({Frame("abc"), TrailerOf("abc", 9), ConfirmationOf(confirmed)}),
       0, {"start", "end", "trailer 9 asks", "confirmation 9E25 77"}},
      {"a confirmation inside a frame's text is text", Concat({{22, 15, 15, 15, 15}, ConfirmationOf(confirmed)}), 0,
       {"start"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Link<FrameMachine> link;
    link.Receive(c.codes);
    for (int i = 0; i < c.decisions; ++i) link.Decide(true);
    EXPECT_EQ(link.sink.calls, c.calls);
  }
  // The first half of a split trailer, then the rest.
  Link<FrameMachine> split;
  split.Receive(Concat({Frame("abc"), {frame::kTrailerMarker}}));
  std::vector<int32_t> rest = TrailerOf("abc", 3);
  split.Receive(std::vector<int32_t>(rest.begin() + 1, rest.end()));
  EXPECT_EQ(split.sink.calls, (std::vector<std::string>{"start", "end", "trailer 3 asks"}));
  // A decision that hears no signal ends the wait at once; a confirmation cut off is
  // given up after some decisions and the next one is heard.
  Link<FrameMachine> quiet;
  quiet.Receive(Frame("abc"));
  quiet.Decide(false);
  EXPECT_EQ(quiet.sink.calls, (std::vector<std::string>{"start", "end", "no trailer"}));
  Link<FrameMachine> cut;
  const std::vector<int32_t> whole = ConfirmationOf(confirmed);
  cut.Receive(std::vector<int32_t>(whole.begin(), whole.end() - 3));
  for (int i = 0; i < FrameMachine::kConfirmationQuietDecisions; ++i) cut.Decide(false);
  EXPECT_FALSE(cut.machine.hearing_confirmation());
  cut.Receive(whole);
  EXPECT_EQ(cut.sink.calls, (std::vector<std::string>{"confirmation 9E25 77"}));
  ASSERT_EQ(cut.sink.confirmations.size(), 1u);
  EXPECT_EQ(cut.sink.confirmations[0].far_snr_db, -12.0);
  EXPECT_EQ(cut.sink.confirmations[0].time_utc_ms, 1709647387045);
}

}  // namespace
