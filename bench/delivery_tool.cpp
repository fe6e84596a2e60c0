// Delivery confirmation measured: two station cores exchange a message (sim/exchange.h),
// A asking for a confirmation and repeating it twice at most, through a forward and a
// back channel of the same SNR (white noise, or a fading profile as well), random
// offsets and clock errors. For every SNR the table gives the share of messages
// confirmed within the first transmission, within two repeats, the transmissions they
// took, and the time from the end of A's last transmission to its confirmation.
//
// With --false, every exchange has B answer nothing while a third station puts two
// confirmations of other messages on the back channel (A's message's check value with
// another number, or its number with another check value, one bit off), at random SNRs
// from -12 to +10 dB: a confirmed message is a false confirmation. Fixed seeds: a run
// prints the same table every time; the exchanges run on `--threads` threads.
//
//   delivery_tool [--mode N] [--exchanges N] [--length L] [--fading NAME] [--from DB] [--to DB]
//                 [--step DB] [--threads T]
//   delivery_tool --false [--exchanges N] [--threads T]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_messages.h"
#include "link/check_value.h"
#include "sim/exchange.h"

namespace {

struct Options {
  unsigned mode = 102;
  int exchanges = 100;
  std::size_t length = 40;
  std::string fading;
  double from = -14, to = -4, step = 1;
  int threads = 4;
  bool false_confirmations = false;
};

struct Point {
  int runs = 0, first = 0, within_two = 0, transmissions = 0;
  std::vector<double> times;  // to the confirmation, s
};

// Runs `count` exchanges made by `make(i)` on the threads, each result to `take`.
template <class Make, class Take>
void RunAll(int count, int threads, Make make, Take take) {
  std::atomic<int> next{0};
  std::mutex lock;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = next++; i < count; i = next++) {
        const ExchangeResult r = RunExchange(make(i));
        std::lock_guard<std::mutex> guard(lock);
        take(i, r);
      }
    });
  for (std::thread& t : pool) t.join();
}

ExchangeSetup Setup(const Options& o, int i, double snr) {
  std::mt19937 rng(static_cast<std::uint32_t>(1000003 * (i + 1) + static_cast<int>(snr * 10)));
  std::uniform_real_distribution<double> offset(-100.0, 100.0), ppm(-50.0, 50.0);
  ExchangeSetup s;
  s.mode = o.mode;
  s.text = bench::RandomText(rng, o.length);
  s.seed = static_cast<std::uint64_t>(i) * 7919 + 17;
  s.forward.snr_db = s.back.snr_db = snr;
  s.forward.fading = s.back.fading = o.fading;
  s.forward.offset_hz = offset(rng);
  s.back.offset_hz = offset(rng);
  s.forward.ppm = ppm(rng);
  s.back.ppm = ppm(rng);
  s.settle_s = 1.0;
  return s;
}

void Sweep(const Options& o) {
  std::printf("delivery within two repeats, %s, %zu-character messages, %d exchanges a point\n",
              o.fading.empty() ? "white noise" : ("fading '" + o.fading + "'").c_str(), o.length, o.exchanges);
  std::printf("  SNR dB   first    within 2 repeats   transmissions   to confirmation s (median, 90 %%)\n");
  for (double snr = o.from; snr <= o.to + 1e-9; snr += o.step) {
    Point p;
    RunAll(o.exchanges, o.threads, [&](int i) { return Setup(o, i, snr); }, [&](int, const ExchangeResult& r) {
      ++p.runs;
      if (r.outcome != DeliveryState::Confirmed) return;
      p.first += r.transmissions == 1;
      p.within_two += r.transmissions <= 3;
      p.transmissions += r.transmissions;
      p.times.push_back(r.air_end_to_confirmed_s);
    });
    std::sort(p.times.begin(), p.times.end());
    const auto at = [&](double q) { return p.times.empty() ? NAN : p.times[static_cast<std::size_t>(q * (p.times.size() - 1))]; };
    std::printf("  %+6.1f   %5.1f %%   %5.1f %%            %5.2f           %4.1f  %4.1f\n", snr, 100.0 * p.first / p.runs,
                100.0 * p.within_two / p.runs, p.times.empty() ? NAN : static_cast<double>(p.transmissions) / p.times.size(),
                at(0.5), at(0.9));
    std::fflush(stdout);
  }
}

void FalseConfirmations(const Options& o) {
  int confirmed = 0, heard = 0, runs = 0;
  RunAll(o.exchanges, o.threads,
         [&](int i) {
           std::mt19937 rng(static_cast<std::uint32_t>(777 + i));
           std::uniform_int_distribution<int> snr(-12, 10), bit(0, 11), crc_bit(0, 15);
           ExchangeSetup s = Setup(o, i, snr(rng));
           s.forward.snr_db = 5;  // B hears the message; it answers nothing
           s.b.delivery.confirm_received = false;
           s.a.delivery.repeats = 0;
           s.a_number = static_cast<int>(rng() & 0x0FFF);
           const std::uint16_t crc = Crc16X25(reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size());
           // One of the two has A's check value and another number, the other A's number and
           // another check value.
           s.intruders.push_back(IntruderConfirmation{0.5, crc, static_cast<std::uint16_t>(s.a_number ^ (1 << bit(rng))), -3});
           s.intruders.push_back(IntruderConfirmation{6.5, static_cast<std::uint16_t>(crc ^ (1 << crc_bit(rng))),
                                                      static_cast<std::uint16_t>(s.a_number), -3});
           return s;
         },
         [&](int, const ExchangeResult& r) {
           ++runs;
           confirmed += r.outcome == DeliveryState::Confirmed;
           heard += r.a_confirmations_heard;
         });
  std::printf("false confirmations: %d in %d exchanges (other messages' confirmations heard by A: %d)\n", confirmed, runs,
              heard);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
    if (!std::strcmp(argv[i], "--mode")) o.mode = static_cast<unsigned>(std::atoi(next()));
    else if (!std::strcmp(argv[i], "--exchanges")) o.exchanges = std::atoi(next());
    else if (!std::strcmp(argv[i], "--length")) o.length = static_cast<std::size_t>(std::atoi(next()));
    else if (!std::strcmp(argv[i], "--fading")) o.fading = next();
    else if (!std::strcmp(argv[i], "--from")) o.from = std::atof(next());
    else if (!std::strcmp(argv[i], "--to")) o.to = std::atof(next());
    else if (!std::strcmp(argv[i], "--step")) o.step = std::atof(next());
    else if (!std::strcmp(argv[i], "--threads")) o.threads = std::max(1, std::atoi(next()));
    else if (!std::strcmp(argv[i], "--false")) o.false_confirmations = true;
    else {
      std::fprintf(stderr, "delivery_tool: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (o.false_confirmations)
    FalseConfirmations(o);
  else
    Sweep(o);
  return 0;
}
