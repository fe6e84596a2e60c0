// Throughput of the receivers, as a multiple of real time, fed in the
// 512-sample blocks that the sound card delivers:
//  - MFSK_Receiver::Process (the classic receiver) for Olivia 8/1000 (the
//    mode the program uses) and for every other mode of the modem's mode
//    table, on a transmission in noise at -6 dB SNR;
//  - MFSK_DeepReceiver::Process on a message the station sends (its frame,
//    so the deep receiver acquires it and decides every block) at -6 dB SNR
//    with a second of noise before and after, for the modes it is measured in;
//  - the station's whole receive path (the station core: the receivers, their
//    signal reports, frame machines and the merger) with either receiver or both,
//    on the same.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "receiver_input.h"
#include "core/station_core.h"
#include "mfsk/deep_receiver.h"
#include "mfsk/receiver.h"
#include "modem/mode_catalogue.h"
#include "modem/olivia_tones.h"
#include "sim/channel_model.h"
#include "station/receive_path.h"
#include "station/transmit_path.h"
#include "tools/transmit.h"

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

// A framed message as the station sends it, in white noise at -6 dB SNR with
// a second of noise before and after.
std::vector<double> FramedInput(unsigned mode) {
  CoreSetup setup;
  setup.receivers = ReceiverChoice::Classic;
  setup.mode = mode;
  const cli::Transmission tx = cli::TransmitText("Throughput test de R1ABC 0123456789", setup);
  std::vector<double> air(kStationRate, 0.0);
  const size_t begin = air.size() + tx.data_begin, end = air.size() + tx.data_end;
  for (int16_t x : tx.samples) air.push_back(CaptureSample(x));
  air.resize(air.size() + kStationRate, 0.0);
  ChannelModel channel;
  channel.SetSnr(-6.0, ChannelModel::MeanPower(air.data() + begin, end - begin));
  channel.Preset();
  std::vector<double> heard;
  channel.Process(air.data(), air.size(), heard);
  heard.resize(heard.size() / 512 * 512);
  return heard;
}

unsigned ModeOf(uint32_t tones, uint32_t bandwidth) {
  for (unsigned mode = 94; mode <= 111; mode++) {
    const OliviaModeRow row = OliviaModeRowOf(mode);
    if ((2u << row.tones_index) == tones && (125u << row.bandwidth_index) == bandwidth) return mode;
  }
  return 102;
}

// Runs a configured deep receiver over `input` block by block, as the station does,
// and reports how many times real time it went.
void RunDeepReceiver(benchmark::State& state, MFSK_DeepReceiver& rx, const std::vector<double>& input) {
  if (rx.Preset() < 0) {
    state.SkipWithError("receiver preset failed");
    return;
  }
  size_t processed = 0;
  unsigned char c;
  for (auto _ : state) {
    rx.Reset();
    for (size_t pos = 0; pos < input.size(); pos += 512) {
      rx.Process(input.data() + pos, 512);
      while (rx.GetChar(c)) benchmark::DoNotOptimize(c);
    }
    processed += input.size();
  }
  if (rx.TransmissionsHeard == 0) state.SkipWithError("the transmission was not heard");
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(processed) / 8000.0, benchmark::Counter::kIsRate);
}

void BM_DeepReceiverProcess(benchmark::State& state) {
  const uint32_t tones = static_cast<uint32_t>(state.range(0));
  const uint32_t bandwidth = static_cast<uint32_t>(state.range(1));
  const std::vector<double> input = FramedInput(ModeOf(tones, bandwidth));
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, tones, bandwidth, 1500.0);
  RunDeepReceiver(state, rx, input);
}

// The deep receiver of one mode whose search spans the whole band (300..3500 Hz): centred
// at 1900 Hz, its search range reaching every centre a signal of the mode may have there.
void BM_DeepReceiverWholeBand(benchmark::State& state) {
  const uint32_t tones = static_cast<uint32_t>(state.range(0));
  const uint32_t bandwidth = static_cast<uint32_t>(state.range(1));
  const std::vector<double> input = FramedInput(ModeOf(tones, bandwidth));
  MFSK_DeepReceiver rx;
  const double bin = bandwidth / (2.0 * tones);
  const double reach = 1600.0 - bandwidth / 2.0;
  ConfigureOliviaReceiver(rx, tones, bandwidth, 1900.0, static_cast<uint32_t>(reach / bin));
  RunDeepReceiver(state, rx, input);
}
BENCHMARK(BM_DeepReceiverWholeBand)
    ->ArgNames({"tones", "bandwidth"})
    ->Args({4, 250})->Args({8, 250})->Args({8, 500})->Args({8, 1000})->Args({16, 500})->Args({16, 1000})->Args({32, 1000})
    ->Unit(benchmark::kMillisecond);

// The station's receive path for mode 102: the station core with the receivers given
// (0 classic, 1 deep, 2 both together) at its centre alone, or (3) both together and
// the band receivers of the seven modes over 300..3500 Hz (the program's default), its
// frame machines and merger ticking after every block as the station's link thread
// does every 100 ms.
void BM_StationReceivePath(benchmark::State& state) {
  const std::vector<double> input = FramedInput(102);
  static constexpr ReceiverChoice kChoices[] = {ReceiverChoice::Classic, ReceiverChoice::Deep, ReceiverChoice::Both,
                                                ReceiverChoice::Both};
  CoreSetup setup{102, 1500.0, kChoices[state.range(0)]};
  setup.hearing.only_my_centre = state.range(0) < 3;
  auto core = std::make_unique<StationCore>(setup);
  const auto events = core->events().Listen("bench", 1 << 16);
  size_t processed = 0;
  StationEvent event;
  // The station hears without pause: the same stretch of audio again and again, the
  // receivers never reset (a reset flushes seconds of silence through them); the link
  // thread ticks every 100 ms of it.
  constexpr size_t kTickSamples = kStationRate / 10;
  size_t since_tick = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < input.size(); pos += 512) {
      core->Receive(input.data() + pos, 512);
      since_tick += 512;
      if (since_tick < kTickSamples) continue;
      since_tick -= kTickSamples;
      core->Tick();
      while (events->Pop(event)) benchmark::DoNotOptimize(event.kind);
    }
    processed += input.size();
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(processed) / 8000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StationReceivePath)->ArgNames({"receivers"})->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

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
