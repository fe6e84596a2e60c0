// Cost of the toolkit's transforms per call: the FFT sizes the receiver uses
// and the 64-point Hadamard transform of one decoded character.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "mfsk/cmpx.h"
#include "mfsk/fft.h"
#include "mfsk/fht.h"

// The seed is fixed, so each run starts from the same input. The loop never refills Data: whatever
// one Process call leaves there is the input of the next.
static void BM_FftProcess(benchmark::State& State) {
  const int Points = int(State.range(0));
  r2FFT<Cmpx<double> > Fft;
  // A Preset failure leaves before the timing loop, so no time is reported for a transform that
  // was not set up.
  if (Fft.Preset(Points) != 0) {
    State.SkipWithError("Preset failed");
    return;
  }
  std::mt19937 Gen(1);
  std::uniform_real_distribution<double> Dist(-1.0, 1.0);
  std::vector<Cmpx<double> > Data(static_cast<size_t>(Points));
  for (auto& Z : Data) Z = Cmpx<double>{Dist(Gen), Dist(Gen)};
  for (auto _ : State) {
    Fft.Process(Data.data());
    benchmark::DoNotOptimize(Data.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_FftProcess)->Arg(128)->Arg(2048);

static void BM_Fht64(benchmark::State& State) {
  // Here too a fixed seed makes the starting values repeat from run to run.
  std::mt19937 Gen(2);
  std::uniform_real_distribution<double> Dist(-1.0, 1.0);
  double Data[64];
  for (double& V : Data) V = Dist(Gen);
  for (auto _ : State) {
    FHT(Data, 64);
    // Marks the result as used, so the compiler cannot drop the transform.
    benchmark::DoNotOptimize(Data);
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_Fht64);
