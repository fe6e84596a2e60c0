// CPU use of an idle running station: capture, playback, driver (receiver on
// the captured audio) and link threads on the default sound devices, nothing
// transmitted. Run it against a sound server, e.g.
//   scripts/with-pulse.sh build/release/bench/station_idle_tool [seconds] [--only-my-centre]
// Prints the process CPU time over the measuring window as a share of one core.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/station_audio.h"
#include "core/station_core.h"
#include "platform/system.h"

namespace {

double Seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const bool only_my_centre = argc > 2 && std::strcmp(argv[2], "--only-my-centre") == 0;
  // The station as the program runs it by default (both receivers and the whole band),
  // or hearing its centre alone; nothing is received, nothing archived: no listeners.
  CoreSetup setup;
  setup.hearing.only_my_centre = only_my_centre;
  StationCore core(setup);
  StationSettings chosen;
  chosen.only_my_centre = only_my_centre;
  SettingsBoard settings(chosen);
  StationAudio audio(core, settings);
  const int in = audio.StartCapture(-1);
  const int out = audio.StartPlayback(-1);
  audio.StartDriver();
  platform::SleepMs(2000);  // let start-up settle

  const double wall0 = Seconds(CLOCK_MONOTONIC);
  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  platform::SleepMs(seconds * 1000);
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;

  audio.Stop();
  audio.StopPlayback();
  audio.StopCapture();
  audio.Join();

  std::printf("| hearing | capture | playback | window s | CPU s | CPU %% of one core |\n");
  std::printf("|---------|---------|----------|----------|-------|-------------------|\n");
  std::printf("| %7s | %7s | %8s | %8.2f | %5.3f | %17.2f |\n", only_my_centre ? "centre" : "band", in == 1 ? "open" : "failed",
              out == 1 ? "open" : "failed", wall, cpu, 100.0 * cpu / wall);
  return in == 1 && out == 1 ? 0 : 1;
}
