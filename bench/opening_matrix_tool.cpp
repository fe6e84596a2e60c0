// Every start phase against every opening: a message that opens with two
// characters of an alphabet (Latin and Cyrillic letters, digits, common
// punctuation) and ends with a short tail is sent by the station's transmit
// path, starts at each phase of the symbol period after a second of silence
// (or of noise at --snr), and is received by the station's receive chain with
// the deep receiver (or --receiver classic). Prints the failures and the
// count; exits 1 when any message failed.
//
//   opening_matrix_tool [--snr DB] [--phases N] [--phase-step S] [--tail TEXT]
//                       [--openings AB,CD,...] [--mode N] [--receiver deep|classic]
//                       [--threads N] [--seed N]
//
// --phases 64 --phase-step 1 (the default) is every sample of the symbol
// period of 8 tones in 1000 Hz; --openings limits the matrix to those pairs
// (Windows-1251 bytes as given on the command line: Latin and digits only).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_messages.h"
#include "sim/channel_model.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

// The characters an opening is made of: both alphabets (Windows-1251), the
// digits and the punctuation an operator types.
std::string Alphabet() {
  std::string a;
  for (char c = 'A'; c <= 'Z'; c++) a.push_back(c);
  for (char c = 'a'; c <= 'z'; c++) a.push_back(c);
  for (int c = 192; c <= 255; c++) a.push_back(static_cast<char>(c));  // А..я
  a.push_back(static_cast<char>(168));                                  // Ё
  a.push_back(static_cast<char>(184));                                  // ё
  for (char c = '0'; c <= '9'; c++) a.push_back(c);
  for (char c : std::string(" .,-:;!?@/()\"'+=_#%*&")) a.push_back(c);
  return a;
}

bool Passes(const std::vector<double>& heard, const std::string& text, const CoreSetup& setup) {
  bool passed = false;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) {
    passed = passed || (m.frame.match && m.frame.text == text);
  });
  rx.Feed(heard.data(), heard.size());
  rx.Finish();
  return passed;
}

}  // namespace

int main(int argc, char** argv) {
  double snr = 1000;  // no noise
  int phases = 64, phaseStep = 1, threads = 1;
  uint64_t seed = 1;
  std::string tail = " 73";
  std::vector<std::string> openings;
  CoreSetup setup;
  setup.receivers = ReceiverChoice::Deep;  // the deep receiver alone unless --receiver says otherwise
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--snr") snr = std::atof(v.c_str()), i++;
    else if (a == "--phases") phases = std::atoi(v.c_str()), i++;
    else if (a == "--phase-step") phaseStep = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--tail") tail = v, i++;
    else if (a == "--threads") threads = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--seed") seed = std::strtoull(v.c_str(), nullptr, 10), i++;
    else if (a == "--mode") setup.mode = static_cast<unsigned>(std::atoi(v.c_str())), i++;
    else if (a == "--receiver") setup.receivers = bench::ParseReceivers(v), i++;
    else if (a == "--openings") {
      for (size_t at = 0; at < v.size(); at += 3) openings.push_back(v.substr(at, 2));
      i++;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (openings.empty()) {
    const std::string letters = Alphabet();
    for (char x : letters)
      for (char y : letters) openings.push_back(std::string{x, y});
  }
  const bool noisy = snr < 999;
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::mutex print;
  auto work = [&] {
    for (size_t o; (o = next.fetch_add(1)) < openings.size();) {
      const std::string text = openings[o] + tail;
      const cli::Transmission tx = cli::TransmitText(text, setup);
      std::vector<double> one;
      for (int16_t x : tx.samples) one.push_back(CaptureSample(x));
      const double power = ChannelModel::MeanPower(one.data() + tx.data_begin, tx.data_end - tx.data_begin);
      std::string bad;
      for (int p = 0; p < phases; p += phaseStep) {
        std::vector<double> air(kStationRate + static_cast<size_t>(p), 0.0);
        air.insert(air.end(), one.begin(), one.end());
        air.resize(air.size() + 3 * kStationRate, 0.0);
        std::vector<double> heard;
        if (noisy) {
          ChannelModel channel;
          channel.Seed = seed + 1000003ull * o + static_cast<uint64_t>(p);
          channel.SetSnr(snr, power);
          channel.Preset();
          channel.Process(air.data(), air.size(), heard);
        } else {
          heard = std::move(air);
        }
        if (!Passes(heard, text, setup)) bad += " " + std::to_string(p);
      }
      if (!bad.empty()) {
        failed++;
        std::lock_guard<std::mutex> lock(print);
        std::printf("opening %3d %3d (\"%s\"): fails at phases%s\n", static_cast<unsigned char>(openings[o][0]),
                    static_cast<unsigned char>(openings[o][1]), text.c_str(), bad.c_str());
        std::fflush(stdout);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::printf("%zu openings x %d phases, %s: %d openings failed at some phase\n", openings.size(),
              (phases + phaseStep - 1) / phaseStep, noisy ? ("SNR " + std::to_string(snr) + " dB").c_str() : "clean",
              failed.load());
  return failed.load() == 0 ? 0 : 1;
}
