// The waterfall's own cost on the driver thread: one captured block (512 samples, 64 ms)
// fed to the analyser (a spectrum every 200 samples, a row every 400) and the rows taken
// off the ring as the window would. Items per second are blocks: 15.6 a second keep up
// with the sound card, so the share of one core is 15.6 / (items per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/waterfall.h"
#include "station/audio_format.h"

namespace {

void BM_WaterfallFeedOneBlock(benchmark::State& state) {
  auto analyser = std::make_unique<WaterfallAnalyser>();
  auto rows = std::make_unique<WaterfallRowRing>();
  std::vector<double> block(kSamplesPerBlock);
  for (int i = 0; i < kSamplesPerBlock; ++i)
    block[static_cast<size_t>(i)] = 0.3 * std::sin(2 * std::numbers::pi * 1000.0 * i / kStationRate);
  WaterfallRow row{};
  for (auto _ : state) {
    analyser->Feed(block.data(), kSamplesPerBlock, *rows);
    while (rows->Pop(row)) benchmark::DoNotOptimize(row.level[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaterfallFeedOneBlock);

}  // namespace
