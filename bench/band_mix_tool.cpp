// Several transmissions at once anywhere in the band: for 1, 2, 3 and 5 stations
// sending together, each trial places that many messages at random centres (their
// bands within 300..3500 Hz), in random modes of those the station hears by default
// and at random start times, each with its own sender's clock error, every one at the
// same SNR (in 2500 Hz) in one white noise. The station (its default receivers and
// hearing, or --receiver / --hearing) hears the mix, and, on the same audio with the
// same noise, each message alone. The table gives, per SNR and number at once, the
// messages that passed alone, those that passed in the mix, those of the ones passing
// alone that passed in the mix (all of them, and those whose band no other one's
// overlapped while they were on the air), passing frames with a text none of the trial sent
// (must be 0), passing frames of a message reported in another mode or away from its
// centre, and the frames that failed. Fixed seeds: the same table whatever --threads.
//
//   band_mix_tool [--trials N] [--counts 1,2,3,5] [--points 0,-8] [--length L]
//                 [--spread S] [--ppm P] [--receiver both|deep|classic]
//                 [--hearing band|centre] [--threads N] [--seed N] [--failures]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "band_air.h"
#include "bench_messages.h"

namespace {

struct Options {
  int trials = 200;
  std::vector<int> counts = {1, 2, 3, 5};
  std::vector<double> points = {0, -8};
  size_t length = 30;
  double spread_s = 15.0;  // starts within this many seconds of the first
  double ppm = 100.0;
  CoreSetup setup;
  int threads = 1;
  uint32_t seed = 1;
  bool failures = false;
};

struct Tally {
  int messages = 0, alone = 0, mixed = 0, mixed_of_alone = 0;
  int clear_alone = 0, clear_mixed = 0;  // of those passing alone, with their band clear of the others'
  int wrong_text = 0, wrong_mode = 0, wrong_place = 0, failed_frames = 0;
  void Add(const Tally& o) {
    messages += o.messages, alone += o.alone, mixed += o.mixed, mixed_of_alone += o.mixed_of_alone;
    clear_alone += o.clear_alone, clear_mixed += o.clear_mixed;
    wrong_text += o.wrong_text, wrong_mode += o.wrong_mode, wrong_place += o.wrong_place;
    failed_frames += o.failed_frames;
  }
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--trials") o.trials = std::atoi(v.c_str()), i++;
    else if (a == "--counts") {
      o.counts.clear();
      for (double c : bench::ParseList(v)) o.counts.push_back(static_cast<int>(c));
      i++;
    } else if (a == "--points") o.points = bench::ParseList(v), i++;
    else if (a == "--length") o.length = static_cast<size_t>(std::atoi(v.c_str())), i++;
    else if (a == "--spread") o.spread_s = std::atof(v.c_str()), i++;
    else if (a == "--ppm") o.ppm = std::atof(v.c_str()), i++;
    else if (a == "--receiver") o.setup.receivers = bench::ParseReceivers(v), i++;
    else if (a == "--hearing") o.setup.hearing.only_my_centre = v == "centre", i++;
    else if (a == "--threads") o.threads = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--seed") o.seed = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)), i++;
    else if (a == "--failures") o.failures = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return false;
    }
  }
  for (int c : o.counts)
    if (c < 1 || c > 20) {
      std::fprintf(stderr, "a count of %d transmissions at once is not measured (1 to 20)\n", c);
      return false;
    }
  return o.trials > 0;
}

// The trial's transmissions (audio at unit data power).
std::vector<bench::Placed> MakeTrial(const Options& o, int count, int trial) {
  std::mt19937 rng(o.seed * 1000003u + static_cast<uint32_t>(count) * 7919u + static_cast<uint32_t>(trial));
  const std::vector<unsigned> modes = HeardModeNumbers();
  std::vector<bench::Placed> all(static_cast<size_t>(count));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (size_t i = 0; i < all.size(); i++) {
    bench::Placed& p = all[i];
    p.text = bench::RandomText(rng, o.length);
    p.mode = modes[rng() % modes.size()];
    p.centre_hz = bench::RandomCentre(rng, *FindMode(p.mode), bench::Band{});
    p.ppm = o.ppm * (2 * uniform(rng) - 1);
    p.start_s = 2.0 + (i == 0 ? uniform(rng) : o.spread_s * uniform(rng));
    bench::MakeAir(p, 1.0);
  }
  return all;
}

// Whether another transmission's band and time overlap this one's.
bool Overlapped(const bench::Placed& p, const std::vector<bench::Placed>& all) {
  const double bw = FindMode(p.mode)->bandwidth_hz, end = p.start_s + static_cast<double>(p.air.size()) / kStationRate;
  for (const bench::Placed& q : all) {
    if (&q == &p) continue;
    const double q_end = q.start_s + static_cast<double>(q.air.size()) / kStationRate;
    const bool in_time = q.start_s < end && p.start_s < q_end;
    if (in_time && std::abs(q.centre_hz - p.centre_hz) < (bw + FindMode(q.mode)->bandwidth_hz) / 2) return true;
  }
  return false;
}

Tally RunTrial(const Options& o, const std::vector<bench::Placed>& all, double snr, uint64_t noise_seed, double tail_s,
               std::string& note) {
  std::vector<const bench::Placed*> refs;
  for (const bench::Placed& p : all) refs.push_back(&p);
  const std::vector<double> noise =
      bench::Noise(bench::TimelineLength(refs, tail_s), ChannelModel::NoiseSigmaFor(snr, 1.0, kStationRate), noise_seed);
  const std::vector<FrameReport> mixed = bench::Hear(bench::Mix(noise, refs), o.setup);
  Tally t;
  for (const FrameReport& f : mixed) {
    if (!f.match) {
      t.failed_frames++;
      continue;
    }
    bool sent = false;
    for (const bench::Placed& p : all) sent = sent || f.text == p.text;
    t.wrong_text += sent ? 0 : 1;
  }
  for (const bench::Placed& p : all) {
    // Alone: the same audio, the same noise, the others left out (for one, the mix itself).
    const bool alone = all.size() == 1 ? bench::PassedAs(mixed, p) != nullptr
                                       : bench::PassedAs(bench::Hear(bench::Mix(noise, {&p}), o.setup), p) != nullptr;
    const FrameReport* heard = bench::PassedAs(mixed, p);
    t.messages++;
    t.alone += alone;
    t.mixed += heard != nullptr;
    t.mixed_of_alone += alone && heard != nullptr;
    const bool clear = alone && !Overlapped(p, all);
    t.clear_alone += clear;
    t.clear_mixed += clear && heard != nullptr;
    if (heard != nullptr && heard->mode != p.mode) t.wrong_mode++;
    if (heard != nullptr && !bench::AtItsPlace(*heard, p)) t.wrong_place++;
    if (o.failures && ((alone && heard == nullptr) || (heard != nullptr && (heard->mode != p.mode || !bench::AtItsPlace(*heard, p))))) {
      char line[256];
      std::snprintf(line, sizeof line, "      %s at %.1f Hz from %.1f s%s: alone %s, mixed %s (as %s at %.1f Hz)\n",
                    bench::ModeName(p.mode).c_str(), p.centre_hz, p.start_s, Overlapped(p, all) ? ", overlapped" : ", band clear",
                    alone ? "passed" : "failed",
                    heard != nullptr ? "passed" : "LOST", heard != nullptr ? bench::ModeName(heard->mode).c_str() : "-",
                    heard != nullptr ? heard->heard_hz() : 0.0);
      note += line;
    }
  }
  if (!note.empty()) {  // what was on the air in that trial
    std::string all_sent = "      sent:";
    for (const bench::Placed& p : all) {
      char one[128];
      std::snprintf(one, sizeof one, " %s at %.1f Hz from %.1f s (%+.0f ppm);", bench::ModeName(p.mode).c_str(),
                    p.centre_hz, p.start_s, p.ppm);
      all_sent += one;
    }
    note += all_sent + "\n";
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  const double tail_s = bench::TailSeconds(o.setup);
  std::printf("Transmissions at once at random centres in 300..3500 Hz, random modes of the seven heard, starts "
              "within %.0f s, clocks within +-%.0f ppm, %zu-character messages, %d trials a point; station: %s "
              "receivers, %s\n",
              o.spread_s, o.ppm, o.length, o.trials, bench::ReceiversName(o.setup.receivers),
              o.setup.hearing.only_my_centre ? "its centre and mode only" : "the whole band in the seven modes");
  std::printf(" SNR dB | at once | messages | passed alone | passed mixed | mixed of alone | band clear: mixed of alone "
              "| wrong text | wrong mode | wrong place | failed frames\n");
  for (double snr : o.points) {
    for (int count : o.counts) {
      std::vector<Tally> tallies(static_cast<size_t>(o.trials));
      std::vector<std::string> notes(tallies.size());
      std::atomic<int> next{0};
      auto work = [&] {
        for (int t; (t = next.fetch_add(1)) < o.trials;) {
          const std::vector<bench::Placed> all = MakeTrial(o, count, t);
          const uint64_t noise_seed = 1000003ull * static_cast<uint64_t>(t) + 7919ull * static_cast<uint64_t>(count) +
                                      static_cast<uint64_t>(std::lround(1000 * (snr + 100)));
          tallies[static_cast<size_t>(t)] = RunTrial(o, all, snr, noise_seed, tail_s, notes[static_cast<size_t>(t)]);
        }
      };
      std::vector<std::thread> pool;
      for (int t = 1; t < o.threads; t++) pool.emplace_back(work);
      work();
      for (std::thread& t : pool) t.join();
      Tally sum;
      for (size_t t = 0; t < tallies.size(); t++) {
        sum.Add(tallies[t]);
        if (!notes[t].empty()) std::printf("    trial %zu:\n%s", t, notes[t].c_str());
      }
      std::printf(" %6.1f | %7d | %8d | %5d %5.1f%% | %5d %5.1f%% | %6d / %-5d | %14d / %-9d | %10d | %10d | %11d | "
                  "%13d\n",
                  snr, count, sum.messages, sum.alone, 100.0 * sum.alone / sum.messages, sum.mixed,
                  100.0 * sum.mixed / sum.messages, sum.mixed_of_alone, sum.alone, sum.clear_mixed, sum.clear_alone,
                  sum.wrong_text, sum.wrong_mode, sum.wrong_place, sum.failed_frames);
      std::fflush(stdout);
    }
  }
  return 0;
}
