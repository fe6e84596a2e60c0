// The delivery keeper's rules, on a clock of its own: waits, repeats, confirmations that
// match, answers, messages that came again, listening before talking and its bounds.
#include "core/delivery_keeper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

OutgoingMessage Message(std::uint64_t id, std::uint16_t number, int transmission = 1) {
  OutgoingMessage m;
  m.id = id;
  m.text = "abc";
  m.confirm = true;
  m.number = number;
  m.transmission = transmission;
  return m;
}

FrameReport Passed(std::uint16_t crc, std::uint16_t number, bool asks = true, double snr = -11.6) {
  FrameReport f;
  f.match = true;
  f.crc = crc;
  f.trailer = true;
  f.number = number;
  f.confirm_asked = asks;
  f.snr_db = snr;
  return f;
}

ConfirmationReport Confirmation(std::uint16_t crc, std::uint16_t number, double far_snr = -12) {
  ConfirmationReport c;
  c.crc = crc;
  c.number = number;
  c.far_snr_db = far_snr;
  return c;
}

// A keeper with a round timing: 10 s of listening, a guard of 1 s, 30 s for the channel.
struct Keeper {
  Keeper() {
    k.SetTiming(DeliveryTiming{10.0, 1.0, 30.0});
    k.SetSettings(DeliverySettings{true, 2});
  }
  // Ticks of 0.1 s up to `until_s`: the channel busy or not, the station transmitting or not.
  std::optional<OutgoingMessage> Run(double until_s, bool busy = false, bool transmitting = false) {
    std::optional<OutgoingMessage> next;
    for (; now < until_s - 1e-9 && !next; now += 0.1) {
      k.Hear(now, busy, transmitting);
      next = k.Next(now, true, outcome);
    }
    return next;
  }
  DeliveryKeeper k{100};
  DeliveryOutcome outcome;
  double now = 0;
};

TEST(DeliveryKeeper, AMessageWaitsListeningGoesAgainAndEndsUnconfirmed) {
  Keeper t;
  EXPECT_EQ(t.k.TakeNumber(), 100);
  EXPECT_EQ(t.k.TakeNumber(), 101);
  t.k.Started(Message(1, 101), 0x9E25, 0.0);
  // Its own transmission does not count as waiting.
  EXPECT_FALSE(t.Run(20.0, false, true));
  ASSERT_TRUE(t.k.Ended(1, t.now));
  EXPECT_FALSE(t.Run(t.now + 9.8));
  std::optional<OutgoingMessage> again = t.Run(t.now + 0.5);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->transmission, 2);
  EXPECT_EQ(again->number, 101);
  t.k.Started(*again, 0x9E25, t.now);
  t.k.Ended(1, t.now);
  again = t.Run(t.now + 11.0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->transmission, 3);
  t.k.Started(*again, 0x9E25, t.now);
  t.k.Ended(1, t.now);
  EXPECT_FALSE(t.Run(t.now + 11.0));
  ASSERT_EQ(t.outcome.reports.size(), 1u);
  EXPECT_EQ(t.outcome.reports[0].state, DeliveryState::Unconfirmed);
  EXPECT_EQ(t.outcome.reports[0].end, DeliveryEnd::NoConfirmation);
  EXPECT_EQ(t.outcome.reports[0].transmissions, 3);
  EXPECT_EQ(t.k.Waiting(), 0u);
}

TEST(DeliveryKeeper, OnlyItsOwnCheckValueAndNumberConfirmAMessage) {
  Keeper t;
  t.k.Started(Message(1, 7), 0x1234, 0.0);
  t.k.Ended(1, 2.0);
  EXPECT_FALSE(t.k.Confirmed(Confirmation(0x1234, 8), 3.0));
  EXPECT_FALSE(t.k.Confirmed(Confirmation(0x1235, 7), 3.0));
  const std::optional<DeliveryReport> r = t.k.Confirmed(Confirmation(0x1234, 7, -12), 6.5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, DeliveryState::Confirmed);
  EXPECT_EQ(r->far_snr_db, -12);
  EXPECT_DOUBLE_EQ(r->seconds_to_confirmation, 4.5);
  EXPECT_FALSE(t.k.Confirmed(Confirmation(0x1234, 7), 7.0));  // once
  EXPECT_EQ(t.k.Waiting(), 0u);
}

TEST(DeliveryKeeper, TheChannelBusyHoldsAutomaticTransmissionsWithinBounds) {
  Keeper t;
  t.k.Heard(Passed(0xAAAA, 5), 0.0);
  EXPECT_TRUE(t.k.AutomaticDue());
  // Busy, then the guard after it.
  EXPECT_FALSE(t.Run(3.0, true));
  EXPECT_FALSE(t.Run(3.8));
  std::optional<OutgoingMessage> answer = t.Run(4.2);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, OutgoingKind::Confirmation);
  EXPECT_EQ(answer->confirmed_crc, 0xAAAA);
  EXPECT_EQ(answer->number, 5);
  EXPECT_EQ(answer->snr_db, -12);
  // A channel that stays busy: the answer is given up after 30 s, a repeat ends the
  // message unconfirmed.
  t.k.Heard(Passed(0xBBBB, 6), t.now);
  t.k.Started(Message(2, 9), 0x4444, t.now);
  t.k.Ended(2, t.now);
  EXPECT_FALSE(t.Run(t.now + 45.0, true));
  EXPECT_EQ(t.outcome.confirmations_given_up, 1);
  ASSERT_EQ(t.outcome.reports.size(), 1u);
  EXPECT_EQ(t.outcome.reports[0].end, DeliveryEnd::ChannelBusy);
  EXPECT_FALSE(t.k.AutomaticDue());
}

TEST(DeliveryKeeper, AnswersAndMessagesThatCameAgain) {
  Keeper t;
  EXPECT_FALSE(t.k.Heard(Passed(0x1111, 1), 0.0));
  EXPECT_TRUE(t.k.Heard(Passed(0x1111, 1), 1.0));  // came again before its answer went: one answer
  EXPECT_EQ(t.k.AnswersWaiting(), 1u);
  ASSERT_TRUE(t.Run(5.0));
  EXPECT_TRUE(t.k.Heard(Passed(0x1111, 1), 20.0));  // again after its answer: answered again
  EXPECT_EQ(t.k.AnswersWaiting(), 1u);
  EXPECT_FALSE(t.k.Heard(Passed(0x1111, 2), 21.0));  // another number: another message
  EXPECT_FALSE(t.k.Heard(Passed(0x2222, 1), 21.0));
  // Long after, the same check value and number are a message of their own.
  EXPECT_FALSE(t.k.Heard(Passed(0x1111, 1), 20.0 + DeliveryKeeper::kRememberS + 1.0));

  // This station's own message heard back, one that asks nothing, one without a
  // trailer, one that failed: never answered.
  Keeper u;
  u.k.Started(Message(1, 42), 0x3333, 0.0);
  u.k.Heard(Passed(0x3333, 42), 1.0);
  u.k.Heard(Passed(0x4444, 43, false), 1.0);
  FrameReport bare = Passed(0x5555, 44);
  bare.trailer = false;
  u.k.Heard(bare, 1.0);
  FrameReport failed = Passed(0x6666, 45);
  failed.match = false;
  u.k.Heard(failed, 1.0);
  EXPECT_EQ(u.k.AnswersWaiting(), 0u);
  // Answering off: told as come again all the same, never answered.
  Keeper off;
  off.k.SetSettings(DeliverySettings{false, 2});
  EXPECT_FALSE(off.k.Heard(Passed(0x7777, 3), 0.0));
  EXPECT_TRUE(off.k.Heard(Passed(0x7777, 3), 1.0));
  EXPECT_EQ(off.k.AnswersWaiting(), 0u);
}

TEST(DeliveryKeeper, EscEndsEveryWaitingMessage) {
  Keeper t;
  t.k.Started(Message(1, 1), 0x1111, 0.0);
  t.k.Ended(1, 1.0);
  t.k.Started(Message(2, 2), 0x2222, 1.0);
  const std::vector<DeliveryReport> ended = t.k.CancelWaiting();
  ASSERT_EQ(ended.size(), 2u);
  for (const DeliveryReport& r : ended) {
    EXPECT_EQ(r.state, DeliveryState::Unconfirmed);
    EXPECT_EQ(r.end, DeliveryEnd::Cancelled);
  }
  EXPECT_FALSE(t.k.Ended(2, 2.0));  // its transmission ending later changes nothing
  EXPECT_FALSE(t.Run(30.0));
}

TEST(DeliveryKeeper, TheWaitFollowsTheMode) {
  // 8/1000: a confirmation is 4.7 s on the air; the wait covers the far end's answer, its
  // keying, the confirmation and this station's receivers.
  const double air = ConfirmationAirSeconds(1.024, 0.512, 3, 0.008);
  EXPECT_NEAR(air, 2 * 1.024 + 5 * 0.512 + 0.004 + 0.064, 1e-9);
  const DeliveryTiming t = DeliveryTimingFor(air, 2.0);
  EXPECT_NEAR(t.wait_s, kAnswerS + kKeyingS + air + 2.0 + kWaitMarginS, 1e-9);
  // A slow mode waits longer.
  EXPECT_GT(DeliveryTimingFor(ConfirmationAirSeconds(1.024, 4.096, 3, 0.064), 9.0).wait_s, 30.0);
}

}  // namespace
