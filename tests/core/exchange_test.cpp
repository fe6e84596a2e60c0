#include "sim/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(Exchange, Explore) {
  ExchangeSetup s;
  s.text = "Hello, op@example.org 73";
  s.forward.snr_db = 0;
  s.back.snr_db = 0;
  const ExchangeResult r = RunExchange(s);
  std::printf("outcome %d end %d tx %d air_end_to_conf %.2f far %.1f b_passed %d again %d conf %d answer %.2f bsnr %.1f heard %d secs %.1f\n",
              static_cast<int>(r.outcome), static_cast<int>(r.end), r.transmissions, r.air_end_to_confirmed_s, r.far_snr_db,
              r.b_passed, r.b_came_again, r.b_confirmations, r.b_answer_delay_s, r.b_snr_db, r.a_confirmations_heard,
              r.seconds);
}

}  // namespace
