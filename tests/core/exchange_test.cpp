#include "sim/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Show(const ExchangeResult& r) {
  std::printf("outcome %d end %d tx %d air_end_to_conf %.2f far %.1f b_passed %d again %d conf %d answer %.2f bsnr %.1f heard %d secs %.1f\n",
              static_cast<int>(r.outcome), static_cast<int>(r.end), r.transmissions, r.air_end_to_confirmed_s, r.far_snr_db,
              r.b_passed, r.b_came_again, r.b_confirmations, r.b_answer_delay_s, r.b_snr_db, r.a_confirmations_heard,
              r.seconds);
}

TEST(Exchange, Explore) {
  ExchangeSetup s;
  s.text = "Hello, op@example.org 73";
  s.forward.snr_db = 0;
  s.back.snr_db = 0;
  Show(RunExchange(s));
  s.back.cut = true;
  Show(RunExchange(s));
  s.back.cut = false;
  s.b.delivery.confirm_received = false;
  Show(RunExchange(s));
  s.b.delivery.confirm_received = true;
  int ok = 0, n = std::getenv("N") ? std::atoi(std::getenv("N")) : 20;
  double snr = std::getenv("SNR") ? std::atof(std::getenv("SNR")) : -10;
  for (int i = 0; i < n; ++i) {
    s.seed = static_cast<std::uint64_t>(i + 1);
    s.forward.snr_db = s.back.snr_db = snr;
    s.forward.offset_hz = (i % 7) * 20 - 60;
    s.back.offset_hz = -s.forward.offset_hz;
    const ExchangeResult r = RunExchange(s);
    ok += r.outcome == DeliveryState::Confirmed;
    if (r.outcome != DeliveryState::Confirmed || r.transmissions > 1) Show(r);
  }
  std::printf("%d/%d at %.1f\n", ok, n, snr);
}

}  // namespace
