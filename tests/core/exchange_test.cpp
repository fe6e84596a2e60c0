// Two station cores exchanging a message through a forward and a back channel
// (sim/exchange.h): confirmed, repeated until confirmed, given up, archived once at the
// far end; nothing automatic sent over a third station's signal, nor the operator's
// message; confirmations of other messages on the air confirm nothing.
#include "sim/exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "link/check_value.h"

namespace {

constexpr const char* kText = "CQ de RA3ABC op@example.org 73";

ExchangeSetup Clean() {
  ExchangeSetup s;
  s.text = kText;
  s.forward.snr_db = s.back.snr_db = 5.0;
  s.forward.offset_hz = 23.0;
  s.back.offset_hz = -17.0;
  return s;
}

TEST(Exchange, OutcomesOfTheExchange) {
  const struct {
    const char* name;
    bool cut_back;
    bool b_confirms;
    int repeats;
    DeliveryState outcome;
    int transmissions;
    int b_passed, b_came_again, b_confirmations;
  } cases[] = {
      {"confirmed at once", false, true, 2, DeliveryState::Confirmed, 1, 1, 0, 1},
      {"the back channel cut: sent three times, archived once there", true, true, 2, DeliveryState::Unconfirmed, 3, 3, 2, 3},
      {"the far station does not confirm", false, false, 2, DeliveryState::Unconfirmed, 3, 3, 2, 0},
      {"no repeats", true, true, 0, DeliveryState::Unconfirmed, 1, 1, 0, 1},
      {"five repeats", true, true, 5, DeliveryState::Unconfirmed, 6, 6, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeSetup s = Clean();
    s.back.cut = c.cut_back;
    s.b.delivery.confirm_received = c.b_confirms;
    s.a.delivery.repeats = c.repeats;
    const ExchangeResult r = RunExchange(s);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.transmissions, c.transmissions);
    EXPECT_EQ(r.b_passed, c.b_passed);
    EXPECT_EQ(r.b_came_again, c.b_came_again);
    EXPECT_EQ(r.b_confirmations, c.b_confirmations);
    if (c.outcome == DeliveryState::Confirmed) {
      // B's SNR comes back with the confirmation; B answered within 3 s of the frame's end.
      EXPECT_NEAR(r.far_snr_db, r.b_snr_db, 0.5);
      EXPECT_LT(r.b_answer_delay_s, 3.0);
      std::printf("[ figures ] confirmed %.1f s after the end of A's transmission; B answered %.1f s after the frame\n",
                  r.air_end_to_confirmed_s, r.b_answer_delay_s);
    } else {
      EXPECT_TRUE(std::isnan(r.far_snr_db));
    }
  }
}

// Listen before talk: B's confirmation waits for a third station's message B hears, and
// A's own message (the operator's press) waits for one A hears.
TEST(Exchange, NothingGoesOverAThirdStationsSignal) {
  // B passes A's message about 11 s in (1 s before the press, 1 s of markers, 18
  // blocks); the third station starts 1 s before that and goes on well after it.
  ExchangeSetup s = Clean();
  s.messages.push_back(IntruderMessage{10.0, true, "QRL? de UA9XYZ, the third station, sending a longer message now"});
  ExchangeResult r = RunExchange(s);
  ASSERT_FALSE(std::isnan(r.message_ends_s[0]));
  EXPECT_EQ(r.outcome, DeliveryState::Confirmed);
  EXPECT_GE(r.b_first_answer_air_s, r.message_ends_s[0]);
  std::printf("[ figures ] the third station ended at %.1f s, B's confirmation went at %.1f s\n", r.message_ends_s[0],
              r.b_first_answer_air_s);

  // The operator presses while A receives the third station's frame (past its opening
  // marker tones).
  ExchangeSetup p = Clean();
  p.lead_in_s = 4.0;
  p.messages.push_back(IntruderMessage{0.0, false, "QRL? de UA9XYZ, the third station, is on the air"});
  r = RunExchange(p);
  ASSERT_FALSE(std::isnan(r.message_ends_s[0]));
  EXPECT_GE(r.a_first_air_s, r.message_ends_s[0]);
  EXPECT_EQ(r.outcome, DeliveryState::Confirmed);
}

// Confirmations of other messages (another number, or another check value) on the back
// channel while A waits confirm nothing.
TEST(Exchange, OtherMessagesConfirmationsConfirmNothing) {
  ExchangeSetup s = Clean();
  s.b.delivery.confirm_received = false;
  s.a.delivery.repeats = 1;
  s.a_number = 1000;
  const std::uint16_t crc = Crc16X25(reinterpret_cast<const unsigned char*>(kText), std::strlen(kText));
  // Each misses A's message by one bit of its number or of its check value.
  const std::uint16_t misses[][2] = {{crc, 1000 ^ 1},    {crc, 1000 ^ 0x800},         {crc, 1000 ^ 0x040},
                                     {static_cast<std::uint16_t>(crc ^ 1), 1000}, {static_cast<std::uint16_t>(crc ^ 0x8000), 1000},
                                     {static_cast<std::uint16_t>(crc ^ 0x0100), 1000}};
  double at = 0.5;
  for (const auto& m : misses) {
    s.intruders.push_back(IntruderConfirmation{at, m[0], m[1], -3});
    at += 5.0;
  }
  const ExchangeResult r = RunExchange(s);
  EXPECT_EQ(r.outcome, DeliveryState::Unconfirmed);
  EXPECT_EQ(r.a_confirmations_heard, 6);  // each heard, and taken for what it is
}

}  // namespace
