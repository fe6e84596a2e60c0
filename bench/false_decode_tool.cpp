// False decodes over long stretches of noise: white noise (and, with --bursts,
// random tone bursts on top; with --carriers, steady carriers coming and going)
// through the station's receive chain (a station core, as `veskor-cli receive`),
// counting the frames completed and those with a matching check, which must stay at
// zero. By default the station hears the whole band in its seven modes besides its
// centre (as the program does), and the bursts and carriers fall anywhere in the band
// (300..3500 Hz); --only-my-centre (or --hearing centre) hears its centre and mode
// alone, the bursts and carriers within 300..2700 Hz. --threads N runs N stretches of hours/N each, with seeds
// seed..seed+N-1, and adds them up; a run prints the same counts every time.
//
//   false_decode_tool [--hours H] [--receiver deep|classic|both] [--only-my-centre | --hearing centre|band]
//                     [--bursts] [--carriers] [--threads N] [--seed N] [--mode N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_messages.h"
#include "tools/receive_chain.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Options {
  double hours = 1.0;
  CoreSetup setup;
  bool bursts = false, carriers = false;
  int threads = 1;
  uint64_t seed = 1;
  double low_hz = 300, high_hz = 2700;  // where bursts and carriers fall
};

struct Counts {
  int completed = 0, matched = 0;
  int by_classic = 0, by_deep = 0, away = 0;  // frames delivered by each kind, and away from the centre
  unsigned long long duplicates = 0, replaced = 0;  // kept once, and replaced or dropped by the merger
  std::map<std::string, int> by_mode;  // frames completed, by the mode they were heard in
};

// A tone that comes and goes: samples left on and off, its frequency, amplitude and phase.
struct Tone {
  size_t on = 0, off = 0;
  double hz = 0, amplitude = 0, phase = 0, drift = 0;  // drift: Hz a sample
  double Next() {
    phase += 2 * kPi * hz / kStationRate;
    if (phase > kPi) phase -= 2 * kPi;
    hz += drift;
    return amplitude * std::sin(phase);
  }
};

// The noise's RMS: about -26 dB of full scale.
constexpr double kNoiseRms = 0.05;

// A tone burst of 0.05 to 3 s, 0.1 to 3 times the noise's RMS, then 0.5 to 10 s of noise alone.
void NewBurst(Tone& t, const Options& o, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  t.on = static_cast<size_t>((0.05 + 2.95 * uniform(rng)) * kStationRate);
  t.hz = o.low_hz + (o.high_hz - o.low_hz) * uniform(rng);
  t.amplitude = kNoiseRms * (0.1 + 2.9 * uniform(rng)) * std::sqrt(2.0);
  t.drift = 0;
  t.off = static_cast<size_t>((0.5 + 9.5 * uniform(rng)) * kStationRate);
}

// A carrier of 5 to 120 s, 0.3 to 10 times the noise's RMS, drifting up to 1 Hz a
// minute, then 1 to 60 s of nothing.
void NewCarrier(Tone& t, const Options& o, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  t.on = static_cast<size_t>((5.0 + 115.0 * uniform(rng)) * kStationRate);
  t.hz = o.low_hz + (o.high_hz - o.low_hz) * uniform(rng);
  t.amplitude = kNoiseRms * (0.3 + 9.7 * uniform(rng)) * std::sqrt(2.0);
  t.drift = (2 * uniform(rng) - 1) / (60.0 * kStationRate);
  t.off = static_cast<size_t>((1.0 + 59.0 * uniform(rng)) * kStationRate);
}

// One tone's next sample; a new one is drawn when its pause is over.
template <typename Draw>
double Play(Tone& t, const Draw& draw) {
  if (t.on > 0) {
    t.on--;
    return t.Next();
  }
  if (t.off > 0) {
    t.off--;
    return 0.0;
  }
  draw(t);
  return 0.0;
}

Counts RunStretch(const Options& o, uint64_t seed, double hours, std::mutex& print) {
  Counts counts;
  cli::MessageReceiver rx(o.setup, nullptr, [&](const cli::ReceivedMessage& m) {
    counts.completed++;
    if ((m.frame.receivers & kHeardByClassic) != 0) counts.by_classic++;
    if ((m.frame.receivers & kHeardByDeep) != 0) counts.by_deep++;
    if (!m.frame.at_centre) counts.away++;
    counts.by_mode[FindMode(m.frame.mode) != nullptr ? FindMode(m.frame.mode)->Name() : "?"]++;
    if (!m.frame.match) return;
    counts.matched++;
    const std::lock_guard<std::mutex> lock(print);
    std::printf("MATCH (seed %llu) at %.1f s: %zu characters, check %04X, %s at %.0f Hz\n",
                static_cast<unsigned long long>(seed), m.position_s, m.frame.text.size(), m.frame.crc,
                FindMode(m.frame.mode) != nullptr ? FindMode(m.frame.mode)->Name().c_str() : "?", m.frame.heard_hz());
  });
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, kNoiseRms);
  Tone burst;
  Tone carriers[2];
  const auto burst_draw = [&](Tone& t) { NewBurst(t, o, rng); };
  const auto carrier_draw = [&](Tone& t) { NewCarrier(t, o, rng); };
  const size_t total = static_cast<size_t>(hours * 3600.0 * kStationRate);
  std::vector<double> chunk(kSamplesPerBlock * 64);
  for (size_t done = 0; done < total; done += chunk.size()) {
    for (double& x : chunk) {
      x = gauss(rng);
      if (o.bursts) x += Play(burst, burst_draw);
      if (o.carriers)
        for (Tone& c : carriers) x += Play(c, carrier_draw);
    }
    rx.Feed(chunk.data(), chunk.size());
  }
  rx.Finish();
  counts.duplicates = rx.duplicates();
  counts.replaced = rx.replaced();
  return counts;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  o.setup.receivers = ReceiverChoice::Deep;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--hours") o.hours = std::atof(v.c_str()), i++;
    else if (a == "--receiver") o.setup.receivers = bench::ParseReceivers(v), i++;
    else if (a == "--hearing") o.setup.hearing.only_my_centre = v == "centre", i++;
    else if (a == "--only-my-centre") o.setup.hearing.only_my_centre = true;
    else if (a == "--bursts") o.bursts = true;
    else if (a == "--carriers") o.carriers = true;
    else if (a == "--threads") o.threads = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--seed") o.seed = std::strtoull(v.c_str(), nullptr, 10), i++;
    else if (a == "--mode") o.setup.mode = static_cast<unsigned>(std::atoi(v.c_str())), i++;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return false;
    }
  }
  if (!o.setup.hearing.only_my_centre) o.low_hz = o.setup.hearing.low_hz, o.high_hz = o.setup.hearing.high_hz;
  return o.hours > 0 && FindMode(o.setup.mode) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  std::vector<Counts> counts(static_cast<size_t>(o.threads));
  std::mutex print;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < o.threads; t++)
    pool.emplace_back([&, t] {
      counts[static_cast<size_t>(t)] = RunStretch(o, o.seed + static_cast<uint64_t>(t), o.hours / o.threads, print);
    });
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Counts sum;
  for (const Counts& c : counts) {
    sum.completed += c.completed, sum.matched += c.matched;
    sum.by_classic += c.by_classic, sum.by_deep += c.by_deep, sum.away += c.away;
    sum.duplicates += c.duplicates, sum.replaced += c.replaced;
    for (const auto& [mode, n] : c.by_mode) sum.by_mode[mode] += n;
  }
  std::string noise = "white noise";
  if (o.bursts) noise += " with tone bursts";
  if (o.carriers) noise += o.bursts ? " and carriers" : " with carriers";
  std::printf("%s receiver%s, %s (%.0f..%.0f Hz), seeds %llu..%llu: %.2f hours of audio, %d frames completed, %d "
              "with a matching check (%.0f x real time over %d threads, %.1f each)\n",
              bench::ReceiversName(o.setup.receivers), o.setup.hearing.only_my_centre ? " at its centre" : "s and the whole band",
              noise.c_str(), o.low_hz, o.high_hz, static_cast<unsigned long long>(o.seed),
              static_cast<unsigned long long>(o.seed + static_cast<uint64_t>(o.threads) - 1), o.hours, sum.completed,
              sum.matched, o.hours * 3600.0 / seconds, o.threads, o.hours * 3600.0 / seconds / o.threads);
  // Every frame a receiver completed is a text put to the check: those delivered, and
  // those the merger kept once or dropped.
  std::printf("delivered: %d (classic %d, deep %d; away from the centre %d); kept once %llu, replaced or dropped %llu: "
              "%llu frames checked\n",
              sum.completed, sum.by_classic, sum.by_deep, sum.away, sum.duplicates, sum.replaced,
              static_cast<unsigned long long>(sum.completed) + sum.duplicates + sum.replaced);
  if (!sum.by_mode.empty()) {
    std::printf("frames completed by mode:");
    for (const auto& [mode, n] : sum.by_mode) std::printf(" %s %d;", mode.c_str(), n);
    std::printf("\n");
  }
  return sum.matched == 0 ? 0 : 1;
}
