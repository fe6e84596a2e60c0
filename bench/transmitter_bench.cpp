// Throughput of the MFSK transmit chain: one Output call per symbol period,
// with the queue kept fed as the modem does. Reported as samples per second
// and as a multiple of real time at 8000 samples/s. The third argument is the
// centre, Hz (0: placed by CarrierFactor on the modulator's grid; 1201: between
// its grid points, the pulses computed rather than read from the cosine table).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mfsk/transmitter.h"

namespace {

void BM_TransmitterOutput(benchmark::State& state) {
  MFSK_Transmitter<double> tx;
  tx.ToneCount = static_cast<uint32_t>(state.range(0));
  tx.BandwidthHz = static_cast<uint32_t>(state.range(1));
  tx.ModemRate = tx.OutputRate = 8000.0;
  tx.CarrierFactor = 2.064f;
  tx.CentreHz = static_cast<double>(state.range(2));
  tx.ReverseOrder = 0;
  if (tx.Preset() != 0) {
    state.SkipWithError("Preset failed");
    return;
  }
  std::vector<double> buf(tx.MaxOutput);
  tx.Start();
  unsigned char c = 'A';
  int64_t samples = 0;
  for (auto _ : state) {
    while (tx.GetReadReady() < static_cast<int>(tx.SymbolBits)) {
      tx.PutChar(c);
      c = static_cast<unsigned char>(c == 'Z' ? 'A' : c + 1);
    }
    samples += tx.Output(buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / 8000.0, benchmark::Counter::kIsRate);
}

}  // namespace

// Olivia 8/1000 (the mode on air), and the two extremes of pulse length.
BENCHMARK(BM_TransmitterOutput)->Args({8, 1000, 0})->Args({8, 1000, 1201})->Args({4, 2000, 0})->Args({64, 250, 0})->Args({64, 250, 1201});
