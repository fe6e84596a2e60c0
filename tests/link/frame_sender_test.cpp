#include "link/frame_sender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/link_test_support.h"

namespace {

using linktest::Concat;
using linktest::Crc;
using linktest::Frame;
using linktest::Hex4;

// What a frame sender tells, recorded.
class RecordingSendSink final : public SendSink {
 public:
  void TransmitStarted(const OutgoingMessage& m, int characters) override {
    calls.push_back("started " + std::to_string(m.id) + " " + std::to_string(characters));
  }
  void TransmitProgress(std::uint64_t id, int left) override {
    calls.push_back("left " + std::to_string(id) + " " + std::to_string(left));
    last_left = left;
  }
  void TransmitEnded(std::uint64_t id) override { calls.push_back("ended " + std::to_string(id)); }
  std::vector<std::string> calls;
  int last_left = -1;
};

// One station's transmit side: its send queue, transmit path and flag, and a recording
// of the transmitter's starts.
struct Sender {
  void OnStart() {
    starts.push_back("start transmitting=" + std::to_string(transmitting.load()) +
                     " running=" + std::to_string(tx.running.load()) +
                     " waiting=" + std::to_string(TransmitCodesWaiting(tx)));
  }
  void Transmit(const std::string& text) {
    queue.Put(text);
    sender->Tick();
  }

  SendQueue queue;
  TransmitPath tx;
  std::atomic<int32_t> transmitting{0};
  RecordingSendSink sink;
  std::vector<std::string> starts;
  std::unique_ptr<FrameSender> sender =
      std::make_unique<FrameSender>(tx, queue, transmitting, sink, [this] { OnStart(); });
};

TEST(FrameSender, FramesOnTheRingThenStartsTheModem) {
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
    Sender link;
    link.Transmit(c.text);
    EXPECT_EQ(link.queue.Waiting(), 0u);
    EXPECT_EQ(link.transmitting.load(), 1);
    EXPECT_EQ(link.tx.running.load(), 1);
    // The whole frame was queued and transmitting raised before the start action ran,
    // and running came only after it.
    EXPECT_EQ(link.starts, std::vector<std::string>{"start transmitting=1 running=0 waiting=" +
                                                     std::to_string(c.frame.size())});
    EXPECT_EQ(link.sink.calls, std::vector<std::string>{"started 1 " + std::to_string(c.text.size())});
    EXPECT_EQ(linktest::DrainTransmitRing(link.tx), c.frame);
  }
}

TEST(FrameSender, AnEmptyTextStartsNothing) {
  Sender link;
  link.Transmit("");
  EXPECT_EQ(link.transmitting.load(), 0);
  EXPECT_EQ(link.tx.running.load(), 0);
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 0);
  EXPECT_TRUE(link.starts.empty());
  EXPECT_TRUE(link.sink.calls.empty());
}

// Messages asked for while one is on the air (or in its hold-off, or while the tune
// carrier goes out) wait and go in order, one transmission each.
TEST(FrameSender, WaitingMessagesGoInOrderOnceTheStationIsFree) {
  Sender link;
  link.Transmit("one");
  link.queue.Put("two");
  link.queue.Put("three");
  const auto finish = [&link] {
    linktest::DrainTransmitRing(link.tx);
    link.tx.running.store(0);
    for (int tick = 0; tick <= FrameSender::kHoldOffTicks && link.transmitting.load() != 0; ++tick) link.sender->Tick();
  };
  EXPECT_EQ(link.queue.Waiting(), 2u);
  finish();  // "one" ends; "two" starts at the tick its hold-off ended
  link.sender->Tick();
  EXPECT_EQ(link.starts.size(), 2u);
  EXPECT_EQ(linktest::DrainTransmitRing(link.tx), Concat({Frame("two"), {-3}}));
  link.tx.running.store(0);
  link.tx.tune_requested.store(1);  // the operator tunes meanwhile: "three" waits
  for (int tick = 0; tick <= 2 * FrameSender::kHoldOffTicks; ++tick) link.sender->Tick();
  EXPECT_EQ(link.starts.size(), 2u);
  link.tx.tune_requested.store(0);
  link.sender->Tick();
  EXPECT_EQ(link.starts.size(), 3u);
  EXPECT_EQ(linktest::DrainTransmitRing(link.tx), Concat({Frame("three"), {-3}}));
  EXPECT_EQ(link.sink.calls.front(), "started 1 3");
  EXPECT_NE(std::find(link.sink.calls.begin(), link.sink.calls.end(), "ended 1"), link.sink.calls.end());
  EXPECT_NE(std::find(link.sink.calls.begin(), link.sink.calls.end(), "started 3 5"), link.sink.calls.end());
}

// The progress counts the characters of the text whose codes the transmitter has not
// all taken ("Да": the shift code and "Д", then "а"), told when it changes, while the
// transmitter runs and no stop was asked.
TEST(FrameSender, ProgressCountsCharactersLeftWhileTheTransmitterRuns) {
  Sender link;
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
    link.sender->Tick();
    EXPECT_EQ(link.sink.last_left, step.left);
  }
  EXPECT_EQ(std::count_if(link.sink.calls.begin(), link.sink.calls.end(),
                          [](const std::string& c) { return c.rfind("left ", 0) == 0; }),
            3);  // 2, 1, 0: once each
  // A stop asked: nothing more is told, whatever the transmitter does meanwhile.
  const std::size_t told = link.sink.calls.size();
  link.tx.stop_requested.store(1);
  link.sender->Tick();
  EXPECT_EQ(link.sink.calls.size(), told);
}

TEST(FrameSender, NoProgressAfterTheTransmitterEndsThenHoldOffOfTwelveTicks) {
  Sender link;
  link.Transmit("abc");
  link.sender->Tick();
  EXPECT_EQ(link.sink.last_left, 3);
  const std::size_t told = link.sink.calls.size();

  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);  // the modem has finished
  link.sender->Tick();       // sees running fall
  for (int tick = 1; tick < FrameSender::kHoldOffTicks; ++tick) {
    link.sender->Tick();
    ASSERT_EQ(link.transmitting.load(), 1) << "tick " << tick;
  }
  link.sender->Tick();  // the twelfth tick after the fall
  EXPECT_EQ(link.transmitting.load(), 0);
  EXPECT_EQ(link.sink.calls.size(), told + 1);  // no progress once the transmitter ended
  EXPECT_EQ(link.sink.calls.back(), "ended 1");
  link.Transmit("next");
  EXPECT_EQ(link.starts.size(), 2U);
}

// A modem that finishes before the sender's next tick still ends the transmission: its
// fall is compared with the rise the sender made.
TEST(FrameSender, ModemFinishingBeforeTheNextTickStillEndsTheHoldOff) {
  Sender link;
  link.Transmit("abc");
  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);
  for (int tick = 0; tick < FrameSender::kHoldOffTicks; ++tick) link.sender->Tick();
  EXPECT_EQ(link.transmitting.load(), 1);
  link.sender->Tick();
  EXPECT_EQ(link.transmitting.load(), 0);
}

// 9994 characters alternating Cyrillic and Latin need 19988 body codes; the ring holds
// 9999. The text is cut to the longest prefix whose whole frame fits, whole characters
// only.
TEST(FrameSender, TextTooLongForTheRingIsCutToAFittingPrefix) {
  std::string text;
  while (text.size() < 9994) text += text.size() % 2 ? "b" : "\xE0";  // а b а b ...
  Sender sender;
  sender.Transmit(text);
  const std::vector<int32_t> frame = linktest::DrainTransmitRing(sender.tx);
  ASSERT_EQ(frame.size(), 9999U);
  const std::string prefix = text.substr(0, (9999 - FrameSender::kFrameOverhead) / 2);
  EXPECT_EQ(frame, Concat({Frame(prefix), {-3}}));

  Sender latin;
  latin.Transmit(std::string(9994, 'x'));
  EXPECT_EQ(linktest::DrainTransmitRing(latin.tx), Concat({Frame(std::string(9988, 'x')), {-3}}));
}

TEST(FrameSender, CodesWaitingCountAcrossTheWrap) {
  Sender link;
  int32_t code = 0;
  for (int i = 0; i < 9990; ++i) link.tx.codes.Push(i);
  for (int i = 0; i < 9990; ++i) link.tx.codes.Pop(code);
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 0);
  for (int i = 0; i < 25; ++i) link.tx.codes.Push(i);  // indices wrap past 9999
  EXPECT_EQ(TransmitCodesWaiting(link.tx), 25);
}

// A stop request is the playback side's to carry out while the modem runs; one that
// finds no transmission running (it ended first) is void and cleared at the next tick.
TEST(FrameSender, StopRequestWithoutARunningTransmissionIsCleared) {
  Sender link;
  link.Transmit("abc");
  link.tx.stop_requested.store(1);
  link.sender->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 1);  // running: left to the playback side
  linktest::DrainTransmitRing(link.tx);
  link.tx.running.store(0);  // ended before the request was carried out
  link.sender->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 0);
  EXPECT_EQ(link.transmitting.load(), 1);  // the hold-off runs as usual
  // The next message is not stopped by the old request.
  for (int tick = 0; tick <= FrameSender::kHoldOffTicks; ++tick) link.sender->Tick();
  link.Transmit("next");
  EXPECT_EQ(link.tx.running.load(), 1);
  link.sender->Tick();
  EXPECT_EQ(link.tx.stop_requested.load(), 0);
  EXPECT_EQ(link.starts.size(), 2U);
}

}  // namespace
