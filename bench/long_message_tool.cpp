// The longest message the sender accepts, in every mode of the catalogue: a
// text as long as the send pane takes (the link cuts it to the longest prefix
// whose frame fits the transmit codes) is sent by the station's transmit path
// and received by the station's receive chain, clean and at an SNR (white
// noise in 2500 Hz, a frequency offset and a clock error), with the deep
// receiver (or --receiver classic). Prints, per mode, the characters sent,
// the audio's length and whether the frame passed with the right text; exits
// 1 when any did not.
//
//   long_message_tool [--snr DB] [--modes 102,96,...] [--receiver deep|classic] [--threads N]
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
#include "link/frame_sender.h"
#include "station/transmit_path.h"
#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

struct Outcome {
  size_t sent = 0;       // characters the transmission carried
  double seconds = 0;    // audio of the transmission
  bool clean = false, noisy = false;
};

bool Passes(const std::vector<double>& heard, const std::string& text, const CoreSetup& setup) {
  bool passed = false;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) {
    passed = passed || (m.frame.match && m.frame.text == text);
  });
  rx.Feed(heard.data(), heard.size());
  rx.FeedSilence(rx.DecisionDelaySeconds());
  rx.Finish();
  return passed;
}

}  // namespace

int main(int argc, char** argv) {
  double snr = 0;
  int threads = 1;
  std::vector<unsigned> modes;
  ReceiverChoice kind = ReceiverChoice::Deep;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--snr") snr = std::atof(v.c_str()), i++;
    else if (a == "--threads") threads = std::max(1, std::atoi(v.c_str())), i++;
    else if (a == "--receiver") kind = bench::ParseReceivers(v), i++;
    else if (a == "--modes") {
      for (size_t at = 0; at < v.size();) {
        const size_t comma = v.find(',', at);
        modes.push_back(static_cast<unsigned>(std::atoi(v.substr(at, comma - at).c_str())));
        at = comma == std::string::npos ? v.size() : comma + 1;
      }
      i++;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (modes.empty())
    for (unsigned m = 93; m <= 111; m++)
      if (FindMode(m) != nullptr) modes.push_back(m);
  // Latin letters and spaces: one code each, so the frame holds the most characters.
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < FrameSender::kSendTextLimit - 1) text.push_back(rng() % 6 == 0 ? ' ' : static_cast<char>('a' + rng() % 26));
  std::vector<Outcome> outcomes(modes.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < modes.size();) {
      CoreSetup setup;
      setup.mode = modes[i];
      setup.receivers = kind;
      const cli::Transmission tx = cli::TransmitText(text, setup);
      Outcome& o = outcomes[i];
      // What went out: the longest prefix whose frame fits the transmit codes
      // (one code a character here).
      const size_t room = static_cast<size_t>(decltype(TransmitPath::codes)::kSlotCount - 1 - FrameSender::kFrameOverhead);
      o.sent = std::min(text.size(), room);
      o.seconds = static_cast<double>(tx.samples.size()) / kStationRate;
      std::vector<double> air(kStationRate, 0.0);
      for (int16_t x : tx.samples) air.push_back(CaptureSample(x));
      air.resize(air.size() + kStationRate, 0.0);
      const std::string sent = text.substr(0, o.sent);
      o.clean = Passes(air, sent, setup);
      ChannelModel channel;
      channel.Seed = 11 + i;
      // Half the receivers' search range (8 bins each side) away.
      const ModeInfo& mode = *FindMode(modes[i]);
      channel.FrequencyShift = 0.5 * 8.0 * mode.bandwidth_hz / mode.tones / 2.0;
      channel.ClockErrorPpm = 80;
      channel.SetSnr(snr, ChannelModel::MeanPower(air.data() + kStationRate + tx.data_begin, tx.data_end - tx.data_begin));
      channel.Preset();
      std::vector<double> heard;
      channel.Process(air.data(), air.size(), heard);
      o.noisy = Passes(heard, sent, setup);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  std::printf("The longest message the sender accepts, %s receiver; clean and at %+.1f dB SNR\n",
              bench::ReceiversName(kind), snr);
  std::printf(" mode  tones/Hz | characters | audio    | clean  | %+.1f dB\n", snr);
  bool all = true;
  for (size_t i = 0; i < modes.size(); i++) {
    const ModeInfo& m = *FindMode(modes[i]);
    const Outcome& o = outcomes[i];
    all = all && o.clean && o.noisy;
    std::printf(" %4u  %7s  | %10zu | %6.0f s | %-6s | %s\n", modes[i], m.Name().c_str(), o.sent, o.seconds,
                o.clean ? "passed" : "FAILED", o.noisy ? "passed" : "FAILED");
  }
  return all ? 0 : 1;
}
