// Sensitivity of the two receivers on identical signals.
//
// Random messages of Latin and Cyrillic text are framed and sent by the
// station's own transmit path (as `veskor-cli send` makes them), pass the
// channel model (white noise in 2500 Hz, optionally two-path fading, a random
// frequency offset within +-OFFSET Hz and a sample-clock error) and are
// received by the station's receive chain (a station core's receivers and frame machines, as
// `veskor-cli receive`) once with the default and once with the deep
// receiver. For every SNR the table gives the character error rate of the
// first frame received (a message without a frame counts all its characters
// lost) and the share of messages that arrived with a matching check and the
// right text; a matching check with a wrong text is counted apart (false).
// With --repeat every message is sent twice in a row and counts as arrived
// when either frame (or, for the deep receiver, their combination) passes.
// Fixed seeds: a run prints the same table every time.
//
//   sensitivity_tool [--mode N] [--messages M] [--length L] [--fading NAME]
//                    [--from DB] [--to DB] [--step DB] [--offset HZ] [--ppm P] [--repeat]
//                    [--failures]   (lists how each message the deep receiver missed arrived)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_messages.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

struct Tally {
  size_t errors = 0, characters = 0;
  int messages = 0, arrived = 0, false_matches = 0, repaired = 0;
};

struct Options {
  unsigned mode = 102;
  int messages = 25;
  size_t length = 40;
  std::string fading;
  double from = -14, to = -4, step = 1;
  double offset = 400.0;
  double ppm = 100.0;
  bool repeat = false;
  bool failures = false;  // list how each message the deep receiver missed arrived
};

// One receiver over the heard audio: what arrived of `text`.
void Receive(const std::vector<double>& heard, const std::string& text, const CoreSetup& setup, Tally& tally,
             bool listFailure) {
  std::vector<cli::ReceivedMessage> frames;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) { frames.push_back(m); });
  rx.Feed(heard.data(), heard.size());
  rx.Finish();
  bool arrived = false;
  const FrameReport* shown = frames.empty() ? nullptr : &frames.front().frame;
  for (const cli::ReceivedMessage& m : frames) {
    if (!m.frame.match) continue;
    if (m.frame.text == text) {
      arrived = true;
      shown = &m.frame;
      if (m.frame.repaired > 0) tally.repaired++;
      break;
    }
    tally.false_matches++;
  }
  if (listFailure && !arrived) {
    // The text as it came ('.' where a character was right), and how the frames ended.
    std::string seen;
    if (shown)
      for (size_t i = 0; i < shown->text.size(); i++)
        seen += i < text.size() && shown->text[i] == text[i] ? '.' : 'x';
    std::printf("    message %d: %zu frames, first %s, %zu characters wrong [%s]\n", tally.messages, frames.size(),
                shown ? (shown->cut() ? "cut" : "checked") : "none", shown ? EditDistance(text, shown->text) : text.size(),
                seen.c_str());
  }
  tally.messages++;
  tally.arrived += arrived ? 1 : 0;
  tally.errors += shown ? EditDistance(text, shown->text) : text.size();
  tally.characters += text.size();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--mode") o.mode = static_cast<unsigned>(std::atoi(v)), i++;
    else if (a == "--messages") o.messages = std::atoi(v), i++;
    else if (a == "--length") o.length = static_cast<size_t>(std::atoi(v)), i++;
    else if (a == "--fading") o.fading = v, i++;
    else if (a == "--from") o.from = std::atof(v), i++;
    else if (a == "--to") o.to = std::atof(v), i++;
    else if (a == "--step") o.step = std::atof(v), i++;
    else if (a == "--offset") o.offset = std::atof(v), i++;
    else if (a == "--ppm") o.ppm = std::atof(v), i++;
    else if (a == "--repeat") o.repeat = true;
    else if (a == "--failures") o.failures = true;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!o.fading.empty() && !FindFadingProfile(o.fading)) {
    std::fprintf(stderr, "unknown fading %s\n", o.fading.c_str());
    return 2;
  }
  CoreSetup setups[2];
  setups[0].mode = setups[1].mode = o.mode;
  setups[0].receivers = ReceiverChoice::Classic;
  setups[1].receivers = ReceiverChoice::Deep;
  // The offset stays within the receivers' search (8 bins each side) of the mode.
  const ModeInfo& mode = *FindMode(o.mode);
  const double tones = mode.tones, bandwidth = mode.bandwidth_hz;
  const double search = 8.0 * bandwidth / tones / 2.0;
  const double offset = std::min(o.offset, 0.9 * search);

  // The receivers decide a block some five block periods after it was on the air.
  const double block_s = 64.0 * tones / bandwidth;
  const size_t tail = static_cast<size_t>((1.0 + 5.0 * block_s) * kStationRate);
  std::mt19937 textRng(12345);
  std::vector<std::string> texts;
  std::vector<std::vector<double>> airs;
  std::vector<double> powers;
  for (int m = 0; m < o.messages; m++) {
    texts.push_back(bench::RandomText(textRng, o.length));
    const cli::Transmission tx = cli::TransmitText(texts.back(), setups[0]);
    // Two seconds of channel before, the receivers' decision delay after
    // (and between two sendings with --repeat).
    std::vector<double> air(2 * kStationRate, 0.0);
    const size_t begin = air.size() + tx.data_begin, end = air.size() + tx.data_end;
    const int sendings = o.repeat ? 2 : 1;
    for (int s = 0; s < sendings; s++) {
      for (int16_t x : tx.samples) air.push_back(CaptureSample(x));
      air.resize(air.size() + tail, 0.0);
    }
    powers.push_back(ChannelModel::MeanPower(air.data() + begin, end - begin));
    airs.push_back(std::move(air));
  }

  std::printf("Olivia mode %u (%g tones in %g Hz): %d messages of %zu characters per point, offsets within "
              "+-%.0f Hz, clock %+.0f ppm, %s%s\n",
              o.mode, tones, bandwidth, o.messages, o.length, offset, o.ppm,
              o.fading.empty() ? "white noise" : ("fading " + o.fading).c_str(), o.repeat ? ", sent twice" : "");
  std::printf(" SNR dB | classic: CER    msgs  false | deep: CER    msgs  false  repaired\n");
  std::printf("--------+-----------------------------+----------------------------------\n");
  double ninety[2] = {NAN, NAN};
  bool below[2] = {false, false};
  for (double snr = o.to; snr >= o.from - 1e-9; snr -= o.step) {
    Tally tally[2];
    for (int m = 0; m < o.messages; m++) {
      ChannelModel channel;
      channel.Seed = static_cast<uint64_t>(std::lround(1000 * (snr + 100))) + static_cast<uint64_t>(m);
      std::mt19937 offsetRng(static_cast<uint32_t>(77 + m));
      channel.FrequencyShift = std::uniform_real_distribution<double>(-offset, offset)(offsetRng);
      channel.ClockErrorPpm = o.ppm;
      if (!o.fading.empty()) channel.SetFading(*FindFadingProfile(o.fading));
      channel.SetSnr(snr, powers[static_cast<size_t>(m)]);
      channel.Preset();
      std::vector<double> heard;
      const std::vector<double>& air = airs[static_cast<size_t>(m)];
      channel.Process(air.data(), air.size(), heard);
      for (int r = 0; r < 2; r++)
        Receive(heard, texts[static_cast<size_t>(m)], setups[r], tally[r], o.failures && r == 1);
    }
    double share[2];
    for (int r = 0; r < 2; r++) {
      share[r] = static_cast<double>(tally[r].arrived) / tally[r].messages;
      if (share[r] >= 0.9 && !below[r]) ninety[r] = snr;
      if (share[r] < 0.9) below[r] = true;
    }
    std::printf(" %6.1f | %10.4f %6.0f %% %5d | %7.4f %6.0f %% %5d %9d\n", snr,
                static_cast<double>(tally[0].errors) / static_cast<double>(tally[0].characters), 100 * share[0],
                tally[0].false_matches, static_cast<double>(tally[1].errors) / static_cast<double>(tally[1].characters),
                100 * share[1], tally[1].false_matches, tally[1].repaired);
    std::fflush(stdout);
    if (share[0] == 0 && share[1] == 0) break;
  }
  const char* names[2] = {"classic", "deep"};
  for (int r = 0; r < 2; r++) {
    if (std::isnan(ninety[r]))
      std::printf("%s: 90 %% of messages not reached in this range\n", names[r]);
    else
      std::printf("%s: 90 %% of messages down to %.1f dB\n", names[r], ninety[r]);
  }
  return 0;
}
