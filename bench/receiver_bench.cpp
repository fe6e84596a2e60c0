// Throughput of MFSK_Receiver::Process, as a multiple of real time, for
// Olivia 8/1000 (the mode the program uses) and for every other mode of the
// modem's mode table. The input is a transmission in noise at -6 dB SNR fed
// in the 512-sample blocks that the sound card delivers.
#include <benchmark/benchmark.h>

#include <vector>

#include "receiver_input.h"
#include "mfsk/deep_receiver.h"
#include "mfsk/receiver.h"
#include "modem/olivia_tones.h"

namespace {

void BM_ReceiverProcess(benchmark::State& state) {
  const uint32_t tones = static_cast<uint32_t>(state.range(0));
  const uint32_t bandwidth = static_cast<uint32_t>(state.range(1));
  MFSK_Receiver<double> rx;
  const ReceiverBenchInput bench_input = MakeReceiverBenchInput(rx, tones, bandwidth);
  const std::vector<double>& input = bench_input.Samples;
  if (!bench_input.Ready) {
    state.SkipWithError("receiver preset failed");
    return;
  }
  size_t processed = 0;
  unsigned char c;
  for (auto _ : state) {
    for (size_t pos = 0; pos + 512 <= input.size(); pos += 512) {
      rx.Process(input.data() + pos, 512);
      while (rx.GetChar(c)) benchmark::DoNotOptimize(c);
    }
    processed += input.size() / 512 * 512;
  }
  const double audioSeconds = static_cast<double>(processed) / 8000.0;
  // Real time processed per second of CPU: rate of "audio seconds".
  state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  state.counters["decoders"] = 2.0 * rx.OffsetCount;
}

// The deep receiver on the same input, for the modes it is measured in.
void BM_DeepReceiverProcess(benchmark::State& state) {
  const uint32_t tones = static_cast<uint32_t>(state.range(0));
  const uint32_t bandwidth = static_cast<uint32_t>(state.range(1));
  MFSK_Receiver<double> reference;
  const ReceiverBenchInput bench_input = MakeReceiverBenchInput(reference, tones, bandwidth);
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, tones, bandwidth, 1500.0);
  if (!bench_input.Ready || rx.Preset() < 0) {
    state.SkipWithError("receiver preset failed");
    return;
  }
  const std::vector<double>& input = bench_input.Samples;
  size_t processed = 0;
  unsigned char c;
  for (auto _ : state) {
    for (size_t pos = 0; pos + 512 <= input.size(); pos += 512) {
      rx.Process(input.data() + pos, 512);
      while (rx.GetChar(c)) benchmark::DoNotOptimize(c);
    }
    processed += input.size() / 512 * 512;
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(processed) / 8000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DeepReceiverProcess)
    ->ArgNames({"tones", "bandwidth"})
    ->Args({8, 1000})->Args({16, 500})->Args({32, 1000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ReceiverProcess)
    ->ArgNames({"tones", "bandwidth"})
    ->Args({8, 1000})
    ->Args({4, 125})->Args({4, 250})->Args({4, 500})->Args({4, 1000})->Args({4, 2000})
    ->Args({8, 125})->Args({8, 250})->Args({8, 500})->Args({8, 2000})
    ->Args({16, 500})->Args({16, 1000})->Args({16, 2000})
    ->Args({32, 1000})->Args({32, 2000})
    ->Args({64, 250})->Args({64, 500})->Args({64, 1000})->Args({64, 2000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
