// What reading the rig's dial costs the keying: the time from a key request to the rig's
// confirmation, through the rig daemon's dummy rig (rigctld, started here), with the
// dial not read, with it read every few seconds, and with a key asked for the moment a
// reading was (the worst case: the key waits for that reading, never for more).
//
//   rig_dial_keying_tool [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "rig/ptt.h"
#include "tests/support/rig_daemon.h"

namespace {

using Clock = std::chrono::steady_clock;

double KeyMs(radio::Ptt& ptt) {
  const auto t0 = Clock::now();
  ptt.Request(true);
  while (!(ptt.Settled() && ptt.Keyed()) && Clock::now() - t0 < std::chrono::seconds(3)) std::this_thread::yield();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ptt.Key(false, 3000);
  return ms;
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n", what, ms[ms.size() / 2], ms[ms.size() * 9 / 10],
              ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  testsupport::RigDaemon daemon;
  if (!daemon.started()) {
    std::fprintf(stderr, "rig_dial_keying_tool: rigctld did not start\n");
    return 1;
  }
  radio::PttConfig config;
  config.method = radio::PttMethod::Cat;
  config.rig_model = 2;
  config.port = daemon.address();
  std::vector<double> plain, polled, racing;
  {
    auto ptt = radio::MakePtt(config);
    for (int i = 0; i < rounds; ++i) plain.push_back(KeyMs(*ptt));
  }
  config.read_dial = true;
  {
    auto ptt = radio::MakePtt(config);
    for (int i = 0; i < rounds; ++i) {
      polled.push_back(KeyMs(*ptt));
      std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 7)));  // at varied moments of the polling
    }
    for (int i = 0; i < rounds; ++i) {
      ptt->RequestDialReading();
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // the reading under way
      racing.push_back(KeyMs(*ptt));
    }
  }
  Print("key -> confirmed, the dial not read", plain);
  Print("key -> confirmed, the dial read every 3 s", polled);
  Print("key -> confirmed, asked as a reading began", racing);
  return 0;
}
