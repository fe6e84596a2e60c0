// A second station starting while a message is received: the partner sends a
// message at an SNR (white noise in 2500 Hz), a newcomer 300 to 500 Hz away
// from it starts at a random time during the partner's transmission at a
// level relative to the partner's, both with their own frequency offsets and
// clock errors, and the station's receive chain hears the mix. For every
// relative level the table gives how many partners' messages passed, how many
// newcomers' messages passed, and how many of the newcomers would have passed
// alone (the same signal without the partner, in the same noise).
//
//   newcomer_tool [--mixes N] [--partner-snr DB] [--levels 6,0,-6,-10]
//                 [--receiver deep|classic] [--threads N] [--seed N] [--failures] [--only M]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_messages.h"
#include "sim/channel_model.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

// Built once for each mix before any level is run, then only read by the worker threads, so all
// rows of the table compare the same texts, shifts and start times.
struct Mix {
  std::string partner, newcomer;
  std::vector<double> partnerAir, newcomerAir;  // shifted, before noise, same length
  // Mean power of the partner's data section as transmitted, before padding and channel; the noise
  // level of the mix is derived from it.
  double partnerPower = 0;
};

struct Outcome {
  bool partner = false, newcomer = false, alone = false;
};

std::vector<double> Shifted(const std::vector<double>& air, double shift, double ppm, uint64_t seed) {
  ChannelModel channel;
  channel.Seed = seed;
  channel.FrequencyShift = shift;
  channel.ClockErrorPpm = ppm;
  channel.Preset();
  std::vector<double> out;
  channel.Process(air.data(), air.size(), out);
  return out;
}

// Converts one transmitted sample to one output sample, so begin and end stay valid as indices
// into the returned vector.
std::vector<double> StationAudio(const std::string& text, const CoreSetup& setup, size_t& begin, size_t& end) {
  const cli::Transmission tx = cli::TransmitText(text, setup);
  std::vector<double> air;
  for (int16_t x : tx.samples) air.push_back(CaptureSample(x));
  begin = tx.data_begin, end = tx.data_end;
  return air;
}

// Builds a fresh receiver for each call, so nothing heard in one mix reaches the next. frames is
// declared before rx because the callback holds a reference to it.
std::vector<cli::ReceivedMessage> Hear(const std::vector<double>& heard, const CoreSetup& setup) {
  std::vector<cli::ReceivedMessage> frames;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) { frames.push_back(m); });
  rx.Feed(heard.data(), heard.size());
  rx.Finish();
  return frames;
}

// A matching check alone is not enough: the text must equal the one sent, so a frame that matches
// with a wrong text does not count. Extra frames are ignored.
bool Passed(const std::vector<cli::ReceivedMessage>& frames, const std::string& text) {
  for (const cli::ReceivedMessage& m : frames)
    if (m.frame.match && m.frame.text == text) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int mixes = 100, threads = 1, only = -1;
  double partnerSnr = 10;
  std::vector<double> levels = {6, 0, -6, -10};
  uint32_t seed = 1;
  bool failures = false;
  CoreSetup setup;
  setup.receivers = ReceiverChoice::Deep;  // the deep receiver alone unless --receiver says otherwise
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // A flag given last reads an empty value, which atoi and atof turn into 0.
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--mixes") mixes = std::atoi(v.c_str()), i++;
    else if (a == "--partner-snr") partnerSnr = std::atof(v.c_str()), i++;
    else if (a == "--threads") threads = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--seed") seed = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)), i++;
    else if (a == "--receiver") setup.receivers = bench::ParseReceivers(v), i++;
    else if (a == "--failures") failures = true;
    else if (a == "--only") only = std::atoi(v.c_str()), i++;
    else if (a == "--levels") {
      levels.clear();
      for (size_t at = 0; at < v.size();) {
        const size_t comma = v.find(',', at);
        // Without a further comma the count is still huge, and substr cuts it at the end of the
        // string. "6,0,-6" gives 6 at position 0, 0 at 2 and -6 at 4, after which the loop ends.
        levels.push_back(std::atof(v.substr(at, comma - at).c_str()));
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
      i++;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::printf("Partner at %+.1f dB SNR (white noise in 2500 Hz), newcomer 300 to 500 Hz away starting during the "
              "partner's message; %d mixes a level, %s receiver\n",
              partnerSnr, mixes, bench::ReceiversName(setup.receivers));
  std::printf(" relative dB | partner passed | newcomer passed | newcomer alone would | newcomer passed of those\n");
  std::vector<Mix> made(static_cast<size_t>(mixes));
  for (int m = 0; m < mixes; m++) {
    // Each mix has its own generator, so mix 5 of seed 1 (100008) is the same for any --mixes and
    // can be rerun with --only. Changing the order of the draws below changes every mix.
    std::mt19937 rng(seed * 100003u + static_cast<uint32_t>(m));
    Mix& x = made[static_cast<size_t>(m)];
    x.partner = bench::RandomText(rng, 40);
    x.newcomer = bench::RandomText(rng, 40);
    size_t pb = 0, pe = 0, nb = 0, ne = 0;
    const std::vector<double> partner = StationAudio(x.partner, setup, pb, pe);
    const std::vector<double> newcomer = StationAudio(x.newcomer, setup, nb, ne);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double partnerShift = -100 + 200 * uniform(rng);
    const double apart = 300 + 200 * uniform(rng);
    // The coin is drawn only if the upper side fits within 450 Hz. Shift 80 and distance 400 would
    // give 480, so the newcomer goes below, to -320. Shift -80 and distance 400 goes to 320 even
    // when the coin says below, since -480 does not fit. If neither side fits, it goes above.
    const double newcomerShift = partnerShift + apart <= 450 && uniform(rng) < 0.5 ? partnerShift + apart
                                 : partnerShift - apart >= -450                    ? partnerShift - apart
                                                                                   : partnerShift + apart;
    const double lead = 2.0 * kStationRate;
    // The newcomer's first sample anywhere within the partner's transmission.
    const size_t start = static_cast<size_t>(lead + uniform(rng) * static_cast<double>(partner.size()));
    std::vector<double> p(static_cast<size_t>(lead), 0.0), n(start, 0.0);
    p.insert(p.end(), partner.begin(), partner.end());
    n.insert(n.end(), newcomer.begin(), newcomer.end());
    // Both signals get one common length, three seconds past the later end, so they can be added
    // sample by sample.
    const size_t length = std::max(p.size(), n.size()) + 3 * kStationRate;
    p.resize(length, 0.0);
    n.resize(length, 0.0);
    x.partnerAir = Shifted(p, partnerShift, -100 + 200 * uniform(rng), 1);
    x.newcomerAir = Shifted(n, newcomerShift, -100 + 200 * uniform(rng), 2);
    // The two clock errors differ, so the channel may return different lengths; the mixing loop
    // uses one index for both.
    const size_t shorter = std::min(x.partnerAir.size(), x.newcomerAir.size());
    x.partnerAir.resize(shorter);
    x.newcomerAir.resize(shorter);
    x.partnerPower = ChannelModel::MeanPower(partner.data() + pb, pe - pb);
  }
  for (double level : levels) {
    // Sized before the threads start and never resized: each worker writes only the element of its
    // own mix, so no lock is needed.
    std::vector<Outcome> outcomes(made.size());
    std::vector<std::string> notes(made.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t m; (m = next.fetch_add(1)) < made.size();) {
        // Skipped mixes keep an Outcome of all false and so add nothing to the counts.
        if (only >= 0 && m != static_cast<size_t>(only)) continue;
        const Mix& x = made[m];
        // An amplitude factor, hence 20 and not 10: -6 dB gives about 0.5. Only the newcomer is
        // scaled.
        const double gain = std::pow(10.0, level / 20.0);
        // Taken from the partner's power alone, so the noise is equally strong at every level.
        const double sigma = ChannelModel::NoiseSigmaFor(partnerSnr, x.partnerPower, kStationRate);
        // Seeded by the mix number only, so a mix hears the same noise at every level and with any
        // number of threads.
        std::mt19937_64 noiseRng(1000003ull * m + 17);
        std::normal_distribution<double> gauss(0.0, sigma);
        std::vector<double> mixed(x.partnerAir.size()), alone(x.partnerAir.size());
        for (size_t i = 0; i < mixed.size(); i++) {
          // One noise sample serves both signals, so the partner is the only difference between
          // them.
          const double noise = gauss(noiseRng);
          alone[i] = gain * x.newcomerAir[i] + noise;
          mixed[i] = x.partnerAir[i] + alone[i];
        }
        const std::vector<cli::ReceivedMessage> frames = Hear(mixed, setup);
        Outcome& o = outcomes[m];
        o.partner = Passed(frames, x.partner);
        o.newcomer = Passed(frames, x.newcomer);
        o.alone = Passed(Hear(alone, setup), x.newcomer);
        // A lost newcomer is reported only if it would have passed alone; a lost partner is always
        // reported.
        if (failures && (!o.partner || (o.alone && !o.newcomer))) {
          char line[160];
          std::snprintf(line, sizeof line, "    mix %zu: partner %s, newcomer %s (alone %s), %zu frames\n", m,
                        o.partner ? "passed" : "LOST", o.newcomer ? "passed" : "lost", o.alone ? "passes" : "fails",
                        frames.size());
          // Kept until the threads have joined, so the notes print in mix order.
          notes[m] = line;
        }
      }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the main thread runs work as well.
    for (int t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    int partner = 0, newcomer = 0, alone = 0, both = 0;
    for (size_t m = 0; m < made.size(); m++) {
      const Outcome& o = outcomes[m];
      // both counts newcomers that passed alone and in the mix, so the last column is a share of
      // alone, not of all mixes.
      partner += o.partner, newcomer += o.newcomer, alone += o.alone, both += o.alone && o.newcomer;
      std::fputs(notes[m].c_str(), stdout);
    }
    std::printf(" %+11.1f | %7d / %-4d | %8d / %-4d | %13d / %-4d | %10d / %d\n", level, partner, mixes, newcomer,
                mixes, alone, mixes, both, alone);
    std::fflush(stdout);
  }
  return 0;
}
