// Loopback latency of a running station: its sound threads on the default devices
// of a server whose output comes back as input (a null sink and its monitor), one
// short message sent at a time. For each it measures the request to the frame
// report of the received copy, the air time (blocks published by the transmitter)
// and their difference: what sound buffering and the receiver's decision delay add.
//   scripts/with-pulse.sh build/release/bench/station_loopback_tool [messages]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/station_audio.h"
#include "core/station_core.h"
#include "platform/system.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  StationCore core;
  SettingsBoard settings;
  StationAudio audio(core, settings);
  const auto events = core.events().Listen("frames", 1024);
  int reports = 0;
  int matches = 0;
  const auto take_frames = [&] {
    StationEvent e;
    while (events->Pop(e))
      if (e.kind == StationEventKind::Frame) {
        matches += e.frame.match ? 1 : 0;
        ++reports;
      }
  };
  const int in = audio.StartCapture(-1);
  const int out = audio.StartPlayback(-1);
  audio.StartDriver();
  platform::SleepMs(1000);

  std::printf("| message | air s | request to report s | added s |\n");
  std::printf("|---------|-------|---------------------|---------|\n");
  std::vector<double> added;
  for (int i = 0; i < messages && in == 1 && out == 1; ++i) {
    take_frames();
    const int before = reports;
    const int32_t blocks0 = audio.transmit_path().audio.save.load();
    const auto t0 = Clock::now();
    core.send_queue().Put("UA3ABC test 73");
    while (reports == before && Clock::now() - t0 < std::chrono::seconds(60)) {
      take_frames();
      platform::SleepMs(2);
    }
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    const double air = (audio.transmit_path().audio.save.load() - blocks0) * kSamplesPerBlock / double(kStationRate);
    added.push_back(total - air);
    std::printf("| %7d | %5.2f | %19.3f | %7.3f |\n", i + 1, air, total, total - air);
    // Let the indicator's hold-off end before the next request.
    while (core.flags().transmitting.load() != 0 || core.flags().receiving.load() != 0) platform::SleepMs(10);
  }
  std::sort(added.begin(), added.end());
  if (!added.empty())
    std::printf("median added latency %.3f s over %zu messages, %d of %d checks matched\n", added[added.size() / 2],
                added.size(), matches, reports);

  audio.Stop();
  audio.StopPlayback();
  audio.StopCapture();
  audio.Join();
  return in == 1 && out == 1 && !added.empty() ? 0 : 1;
}
