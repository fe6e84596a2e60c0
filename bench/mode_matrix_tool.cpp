// What each mode is reported as: every mode the station hears by default is sent
// alone, --messages times a point, at a random centre (its band within 300..3500 Hz,
// any fraction of a hertz), with a random frequency shift of the channel within
// +-OFFSET Hz, a random sender's clock error and a random start phase, in white noise
// at each SNR (2500 Hz). The station (default receivers and hearing unless --receiver
// or --hearing) hears it. For every mode sent the matrix gives how many of its messages
// passed reported as each mode, those away from where they were sent, the messages that
// did not pass, the frames that failed, and failing frames reported in another mode.
// 0 passed frames in a wrong mode is the goal. Fixed seeds, whatever --threads.
//
//   mode_matrix_tool [--messages N] [--points 0,-5] [--length L] [--offset HZ] [--ppm P]
//                    [--receiver both|deep|classic] [--hearing band|centre] [--threads N] [--seed N]
//                    [--failures]  (how each message that did not pass, or passed elsewhere, was sent)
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
  int messages = 100;
  std::vector<double> points = {0, -5};
  size_t length = 30;
  double offset_hz = 50.0;
  double ppm = 100.0;
  CoreSetup setup;
  int threads = 1;
  uint32_t seed = 1;
  bool failures = false;
};

// What one message came out as.
struct Outcome {
  int passed_as = -1;  // index among the heard modes; -2 another mode; -1 not passed
  bool away = false;   // passed, but reported away from its place
  int failed_frames = 0, failed_other_mode = 0;
  std::string note;  // with --failures: how a message that did not pass was sent, and what came
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--messages") o.messages = std::atoi(v.c_str()), i++;
    else if (a == "--points") o.points = bench::ParseList(v), i++;
    else if (a == "--length") o.length = static_cast<size_t>(std::atoi(v.c_str())), i++;
    else if (a == "--offset") o.offset_hz = std::atof(v.c_str()), i++;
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
  return o.messages > 0;
}

Outcome RunOne(const Options& o, unsigned mode, int m, double snr, double tail_s) {
  std::mt19937 rng(o.seed * 1000003u + mode * 7919u + static_cast<uint32_t>(m));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const ModeInfo& info = *FindMode(mode);
  bench::Placed p;
  p.text = bench::RandomText(rng, o.length);
  p.mode = mode;
  // The band stays within the edges with the channel's shift added.
  const double shift = o.offset_hz * (2 * uniform(rng) - 1);
  bench::Band band;
  band.low_hz += std::abs(o.offset_hz), band.high_hz -= std::abs(o.offset_hz);
  p.centre_hz = bench::RandomCentre(rng, info, band);
  p.ppm = o.ppm * (2 * uniform(rng) - 1);
  p.start_s = 2.0 + uniform(rng);  // any start phase
  bench::MakeAir(p, 1.0);
  const std::vector<double> noise = bench::Noise(bench::TimelineLength({&p}, tail_s),
                                                 ChannelModel::NoiseSigmaFor(snr, 1.0, kStationRate),
                                                 1000003ull * m + mode + static_cast<uint64_t>(std::lround(1000 * (snr + 100))));
  // The channel's shift over the signal alone; the noise is white either way.
  ChannelModel channel;
  channel.FrequencyShift = shift;
  channel.Preset();
  std::vector<double> shifted;
  channel.Process(p.air.data(), p.air.size(), shifted);
  p.air = std::move(shifted);
  p.centre_hz += shift;
  const std::vector<FrameReport> frames = bench::Hear(bench::Mix(noise, {&p}), o.setup);
  Outcome out;
  const std::vector<unsigned> modes = HeardModeNumbers();
  for (const FrameReport& f : frames) {
    if (f.match && f.text == p.text && out.passed_as == -1) {
      out.passed_as = -2;
      for (size_t k = 0; k < modes.size(); k++)
        if (modes[k] == f.mode) out.passed_as = static_cast<int>(k);
      out.away = !bench::AtItsPlace(f, p);
    } else if (!f.match) {
      out.failed_frames++;
      out.failed_other_mode += f.mode != mode;
    }
  }
  if (o.failures && (out.passed_as == -1 || out.away || out.passed_as == -2)) {
    char line[256];
    std::snprintf(line, sizeof line, "    %s message %d at %.1f Hz (shift %+.1f Hz, %+.0f ppm) from %.2f s: %s; frames:",
                  info.Name().c_str(), m, p.centre_hz, shift, p.ppm, p.start_s,
                  out.passed_as == -1 ? "not passed" : "passed elsewhere");
    out.note = line;
    for (const FrameReport& f : frames) {
      std::snprintf(line, sizeof line, " %s %s at %.1f Hz (%zu characters);", f.match ? "passed" : "failed",
                    bench::ModeName(f.mode).c_str(), f.heard_hz(), f.text.size());
      out.note += line;
    }
    out.note += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  const double tail_s = bench::TailSeconds(o.setup);
  const std::vector<unsigned> modes = HeardModeNumbers();
  std::printf("Each mode sent alone at a random centre in 300..3500 Hz, channel shift within +-%.0f Hz, clocks within "
              "+-%.0f ppm, random start phase, %zu-character messages, %d a mode and point; station: %s receivers, %s\n",
              o.offset_hz, o.ppm, o.length, o.messages, bench::ReceiversName(o.setup.receivers),
              o.setup.hearing.only_my_centre ? "its centre and mode only" : "the whole band in the seven modes");
  for (double snr : o.points) {
    std::vector<Outcome> outcomes(modes.size() * static_cast<size_t>(o.messages));
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t k; (k = next.fetch_add(1)) < outcomes.size();)
        outcomes[k] = RunOne(o, modes[k / static_cast<size_t>(o.messages)], static_cast<int>(k % static_cast<size_t>(o.messages)), snr, tail_s);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < o.threads; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::printf("\nSNR %+.1f dB: passed frames reported as\n  sent as  |", snr);
    for (unsigned m : modes) std::printf(" %7s", bench::ModeName(m).c_str());
    std::printf("   other | away | not passed | failed frames (other mode)\n");
    int wrong = 0;
    for (size_t r = 0; r < modes.size(); r++) {
      std::vector<int> as(modes.size() + 1, 0);
      int away = 0, missed = 0, failed = 0, failed_other = 0;
      for (int m = 0; m < o.messages; m++) {
        const Outcome& x = outcomes[r * static_cast<size_t>(o.messages) + static_cast<size_t>(m)];
        if (x.passed_as >= 0) as[static_cast<size_t>(x.passed_as)]++;
        if (x.passed_as == -2) as.back()++;
        if (x.passed_as == -1) missed++;
        if (x.passed_as != -1 && x.passed_as != static_cast<int>(r)) wrong++;
        away += x.away, failed += x.failed_frames, failed_other += x.failed_other_mode;
      }
      std::printf("  %-8s |", bench::ModeName(modes[r]).c_str());
      for (int n : as) std::printf(" %7d", n);
      std::printf(" | %4d | %10d | %6d (%d)\n", away, missed, failed, failed_other);
    }
    for (const Outcome& x : outcomes) std::fputs(x.note.c_str(), stdout);
    std::printf("  passed frames in a wrong mode: %d\n", wrong);
    std::fflush(stdout);
  }
  return 0;
}
