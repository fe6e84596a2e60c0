// Runs MFSK_Receiver::Process over the benchmark's input (a transmission at
// -6 dB SNR, fed in 512-sample blocks) a given number of times and prints the
// audio length, the CPU time and the multiple of real time. Made for
// instruction counts, which stay repeatable on a busy machine:
//   valgrind --tool=callgrind --toggle-collect='MFSK_Receiver<double>::Process*'
//            build/<dir>/bench/receiver_profile_tool [tones bandwidth passes]
// then divide the instructions collected by the seconds of audio printed.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "receiver_input.h"
#include "mfsk/receiver.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t tones = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 8;
  const uint32_t bandwidth = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1000;
  const int passes = argc > 3 ? std::atoi(argv[3]) : 1;

  MFSK_Receiver<double> rx;
  const ReceiverBenchInput bench_input = MakeReceiverBenchInput(rx, tones, bandwidth);
  const std::vector<double>& input = bench_input.Samples;
  if (!bench_input.Ready) {
    std::fprintf(stderr, "receiver preset failed for %u tones, %u Hz\n", tones, bandwidth);
    return 1;
  }

  size_t processed = 0;
  size_t chars = 0;
  unsigned char c;
  const double start = CpuSeconds();
  for (int pass = 0; pass < passes; pass++) {
    for (size_t pos = 0; pos + 512 <= input.size(); pos += 512) {
      rx.Process(input.data() + pos, 512);
      while (rx.GetChar(c)) chars++;
    }
    processed += input.size() / 512 * 512;
  }
  const double cpu = CpuSeconds() - start;
  const double audioSeconds = static_cast<double>(processed) / 8000.0;
  std::printf("tones %u  bandwidth %u  audio %.3f s  cpu %.3f s  x_realtime %.1f  chars %zu\n", tones, bandwidth,
              audioSeconds, cpu, cpu > 0 ? audioSeconds / cpu : 0.0, chars);
  return 0;
}
