// False decodes over long stretches of noise: white noise (and, with
// --bursts, random tone bursts on top) through the station's receive chain
// (a station core, as `veskor-cli receive`), counting the frames
// completed and those with a matching check, which must stay at zero. By
// default the station hears the whole band in its seven modes (as the program
// does); --only-my-centre hears its centre and mode alone. --carriers adds
// steady carriers that come and go anywhere in the band.
// Fixed seed per run; several runs with different seeds may go in parallel
// and their hours be added.
//
//   false_decode_tool [--hours H] [--receiver deep|classic|both] [--bursts] [--carriers]
//                     [--only-my-centre] [--seed N] [--mode N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tools/receive_chain.h"

int main(int argc, char** argv) {
  double hours = 1.0;
  CoreSetup setup;
  setup.receivers = ReceiverChoice::Deep;
  bool bursts = false, carriers = false;
  uint64_t seed = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--hours") hours = std::atof(v), i++;
    else if (a == "--receiver")
      setup.receivers = std::string(v) == "classic" ? ReceiverChoice::Classic
                        : std::string(v) == "both"  ? ReceiverChoice::Both
                                                    : ReceiverChoice::Deep,
      i++;
    else if (a == "--bursts") bursts = true;
    else if (a == "--carriers") carriers = true;
    else if (a == "--only-my-centre") setup.hearing.only_my_centre = true;
    else if (a == "--seed") seed = std::strtoull(v, nullptr, 10), i++;
    else if (a == "--mode") setup.mode = static_cast<unsigned>(std::atoi(v)), i++;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  int completed = 0, matched = 0, by_classic = 0, by_deep = 0, away = 0;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) {
    completed++;
    if ((m.frame.receivers & kHeardByClassic) != 0) by_classic++;
    if ((m.frame.receivers & kHeardByDeep) != 0) by_deep++;
    if (!m.frame.at_centre) away++;
    if (m.frame.match) {
      matched++;
      std::printf("MATCH at %.1f s: %zu characters, check %04X\n", m.position_s, m.frame.text.size(), m.frame.crc);
    }
  });
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, 0.05);  // about -26 dB of full scale
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const size_t total = static_cast<size_t>(hours * 3600.0 * kStationRate);
  std::vector<double> chunk(kSamplesPerBlock * 64);
  // Tone burst state: samples left, frequency, amplitude, phase.
  size_t burst_left = 0, quiet_left = 0;
  double burst_freq = 0, burst_amp = 0, phase = 0;
  // Carrier state: samples left, frequency, amplitude, phase; then samples without one.
  size_t carrier_left = 0, no_carrier_left = 0;
  double carrier_freq = 0, carrier_amp = 0, carrier_phase = 0;
  // Where bursts and carriers fall: the band heard.
  const double low_hz = setup.hearing.only_my_centre ? 300.0 : setup.hearing.low_hz;
  const double high_hz = setup.hearing.only_my_centre ? 2700.0 : setup.hearing.high_hz;
  const auto start = std::chrono::steady_clock::now();
  for (size_t done = 0; done < total; done += chunk.size()) {
    for (double& x : chunk) {
      x = gauss(rng);
      if (carriers) {
        if (carrier_left > 0) {
          carrier_phase += 2 * 3.141592653589793 * carrier_freq / kStationRate;
          if (carrier_phase > 3.141592653589793) carrier_phase -= 2 * 3.141592653589793;
          x += carrier_amp * std::sin(carrier_phase);
          carrier_left--;
        } else if (no_carrier_left > 0) {
          no_carrier_left--;
        } else {
          // A carrier of 10 to 120 s anywhere in the band, 0.3 to 3 times the noise's
          // RMS, then 1 to 30 s without one.
          carrier_left = static_cast<size_t>((10.0 + 110.0 * uniform(rng)) * kStationRate);
          carrier_freq = low_hz + (high_hz - low_hz) * uniform(rng);
          carrier_amp = 0.05 * (0.3 + 2.7 * uniform(rng)) * std::sqrt(2.0);
          no_carrier_left = static_cast<size_t>((1.0 + 29.0 * uniform(rng)) * kStationRate);
        }
      }
      if (!bursts) continue;
      if (burst_left > 0) {
        phase += 2 * 3.141592653589793 * burst_freq / kStationRate;
        if (phase > 3.141592653589793) phase -= 2 * 3.141592653589793;
        x += burst_amp * std::sin(phase);
        burst_left--;
      } else if (quiet_left > 0) {
        quiet_left--;
      } else {
        // A tone of 0.05 to 3 s in the band, 0.1 to 3 times the noise's RMS,
        // then 0.5 to 10 s of noise alone.
        burst_left = static_cast<size_t>((0.05 + 2.95 * uniform(rng)) * kStationRate);
        burst_freq = low_hz + (high_hz - low_hz) * uniform(rng);
        burst_amp = 0.05 * (0.1 + 2.9 * uniform(rng)) * std::sqrt(2.0);
        quiet_left = static_cast<size_t>((0.5 + 9.5 * uniform(rng)) * kStationRate);
      }
    }
    rx.Feed(chunk.data(), chunk.size());
  }
  rx.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s receiver, %s, %s%s, seed %llu: %.2f hours of audio, %d frames completed, %d with a matching check "
              "(%.0f x real time)\n",
              setup.receivers == ReceiverChoice::Deep ? "deep" : setup.receivers == ReceiverChoice::Both ? "both" : "classic",
              setup.hearing.only_my_centre ? "its centre only" : "the whole band",
              bursts ? "noise with tone bursts" : "white noise", carriers ? " and carriers" : "",
              static_cast<unsigned long long>(seed), hours,
              completed, matched, hours * 3600.0 / seconds);
  // Every frame a receiver completed is a text put to the check: those delivered, and
  // those the merger kept once or dropped.
  std::printf("delivered: %d (classic %d, deep %d; away from the centre %d); kept once %llu, replaced or dropped %llu: "
              "%llu frames checked\n",
              completed, by_classic, by_deep, away, static_cast<unsigned long long>(rx.duplicates()),
              static_cast<unsigned long long>(rx.replaced()),
              static_cast<unsigned long long>(completed + rx.duplicates() + rx.replaced()));
  return matched == 0 ? 0 : 1;
}
