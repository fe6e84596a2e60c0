// Sensitivity of the two receivers on identical signals.
//
// Random messages of Latin and Cyrillic text are framed and sent by the
// station's own transmit path (as `veskor-cli send` makes them), or placed in
// the blocks as another transmitter may place them (--placement), pass the
// channel model (white noise in 2500 Hz, optionally two-path fading, a random
// frequency offset within +-OFFSET Hz, a random sample-clock error within
// +-PPM and a random start phase within the symbol period) and are received by
// the station's receive chain (a station core's receivers and frame machines,
// as `veskor-cli receive`) with each of the receivers asked for: today's classic and
// deep receivers at the signal's centre and mode alone ("classic", "deep"), the
// whole-band receivers alone ("band": the band receivers of the station's default
// hearing, its own receivers parked in a narrow mode far from the signal), or the
// station as it runs by default ("station": both centre receivers and the whole
// band). The signal is sent at --centre (1500 Hz). For every SNR the
// table gives the character error rate of the first frame received (a message
// without a frame counts all its characters lost) and the share of messages
// that arrived with a matching check and the right text; a matching check with
// a wrong text is counted apart (false). With --repeat every message is sent
// twice in a row and counts as arrived when either frame (or, for the deep
// receiver, their combination) passes. Fixed seeds: a run prints the same
// table every time, whatever --threads.
//
//   sensitivity_tool [--mode N] [--messages M] [--length L] [--fading NAME]
//                    [--from DB] [--to DB] [--step DB] [--offset HZ] [--ppm P] [--repeat]
//                    [--phase N]         (start phase in samples; default random)
//                    [--placement own|first|second|third|two]
//                    [--receiver LIST]  (of classic, deep, band, station; both = classic,deep,
//                                        the default)
//                    [--centre HZ] [--threads N] [--seed N]
//                    [--failures]   (lists how each message the last receiver listed missed arrived)
//                    [--only M]     (message M alone)
//                    [--points 20,10,0]  (these SNRs instead of --from/--to/--step)
//
// Placements other than "own" are another transmitter's blocks (no marker
// tones): an idle block, then the frame's start marker at a block's first,
// second or third character (other text before it), or two frames one after
// the other in one transmission ("two", each counted as a message).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_messages.h"
#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

struct Tally {
  size_t errors = 0, characters = 0;
  int messages = 0, arrived = 0, false_matches = 0, repaired = 0;
  void Add(const Tally& o) {
    errors += o.errors, characters += o.characters, messages += o.messages, arrived += o.arrived;
    false_matches += o.false_matches, repaired += o.repaired;
  }
};

struct Options {
  unsigned mode = 102;
  int messages = 25;
  size_t length = 40;
  std::string fading;
  double from = -14, to = -4, step = 1;
  double offset = 400.0;
  double ppm = 100.0;
  int phase = -1;  // -1: random
  std::string placement = "own";
  std::vector<std::string> receivers = {"classic", "deep"};
  double centre = kDefaultCentreHz;
  int threads = 1;
  uint32_t seed = 12345;
  bool repeat = false;
  bool failures = false;  // list how each message the deep receiver missed arrived
  int only = -1;          // run this message alone (of --messages)
  std::vector<double> points;  // these SNRs instead of --from/--to/--step
};

// One message on the air: its texts and audio (before the channel).
struct Message {
  std::vector<std::string> texts;
  std::vector<double> air;
  double power = 0;
  double shift = 0, ppm = 0;
};

// One receiver over the heard audio: what arrived of the texts; a line on how
// a missed one arrived into `failure`.
Tally Receive(const std::vector<double>& heard, const std::vector<std::string>& texts, const CoreSetup& setup,
              int number, std::string* failure) {
  std::vector<cli::ReceivedMessage> frames;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) { frames.push_back(m); });
  rx.Feed(heard.data(), heard.size());
  rx.Finish();
  Tally tally;
  for (size_t t = 0; t < texts.size(); t++) {
    const std::string& text = texts[t];
    bool arrived = false;
    const FrameReport* shown = t < frames.size() ? &frames[t].frame : nullptr;
    for (const cli::ReceivedMessage& m : frames) {
      if (!m.frame.match) continue;
      if (m.frame.text == text) {
        arrived = true;
        shown = &m.frame;
        if (m.frame.repaired > 0) tally.repaired++;
        break;
      }
      if (std::find(texts.begin(), texts.end(), m.frame.text) == texts.end()) tally.false_matches++;
    }
    if (failure != nullptr && !arrived) {
      // The text as it came ('.' where a character was right), and how the frames ended.
      std::string seen;
      if (shown)
        for (size_t i = 0; i < shown->text.size(); i++) seen += i < text.size() && shown->text[i] == text[i] ? '.' : 'x';
      char line[512];
      std::snprintf(line, sizeof line, "    message %d: %zu frames, first %s, %zu characters wrong [%s]\n", number,
                    frames.size(), shown ? (shown->cut() ? "cut" : "checked") : "none",
                    shown ? EditDistance(text, shown->text) : text.size(), seen.c_str());
      *failure += line;
    }
    tally.messages++;
    tally.arrived += arrived ? 1 : 0;
    tally.errors += shown ? EditDistance(text, shown->text) : text.size();
    tally.characters += text.size();
  }
  return tally;
}

// The codes of another transmitter for the placement: an idle block, other
// text up to the marker's place, the frame(s).
std::vector<uint8_t> PlacedCodes(const Options& o, const std::vector<std::string>& texts, uint32_t bits,
                                 std::mt19937& rng) {
  std::vector<uint8_t> codes(bits, 0);
  const int place = o.placement == "second" ? 1 : o.placement == "third" ? 2 : 0;
  for (int i = 0; i < place; i++) codes.push_back(static_cast<uint8_t>('a' + rng() % 26));
  for (const std::string& text : texts) {
    const std::vector<uint8_t> frame = bench::FrameCodes(text);
    codes.insert(codes.end(), frame.begin(), frame.end());
  }
  return codes;
}

Message MakeMessage(const Options& o, int m, const CoreSetup& setup, double maxOffset, size_t tail,
                    uint32_t symbolSamples, uint32_t bits) {
  Message msg;
  std::mt19937 textRng(o.seed + 7919u * static_cast<uint32_t>(m));
  msg.texts.push_back(bench::RandomText(textRng, o.length));
  if (o.placement == "two") msg.texts.push_back(bench::RandomText(textRng, o.length));
  std::mt19937 rng(static_cast<uint32_t>(77 + m) + (o.seed == 12345 ? 0u : 104729u * o.seed));
  msg.shift = std::uniform_real_distribution<double>(-maxOffset, maxOffset)(rng);
  msg.ppm = std::uniform_real_distribution<double>(-o.ppm, o.ppm)(rng);
  const size_t phase = o.phase >= 0 ? static_cast<size_t>(o.phase) % symbolSamples : rng() % symbolSamples;
  // Two seconds of channel before (and the start phase), the receivers'
  // decision delay after (and between two sendings with --repeat).
  std::vector<double> one;
  size_t begin = 0, end = 0;
  if (o.placement == "own") {
    const cli::Transmission tx = cli::TransmitText(msg.texts[0], setup);
    for (int16_t x : tx.samples) one.push_back(CaptureSample(x));
    begin = tx.data_begin, end = tx.data_end;
  } else {
    const OliviaAudio audio = MakeBlockAudio(PlacedCodes(o, msg.texts, bits, rng), o.mode, o.centre);
    // At the station's level: -3 dB of full scale, as the transmit path plays it.
    for (double x : audio.Samples) one.push_back(0.95 * std::pow(10.0, -3.0 / 20) * x);
    begin = audio.DataBegin, end = audio.DataEnd;
  }
  msg.air.assign(2 * kStationRate + phase, 0.0);
  const size_t first = msg.air.size();
  for (int s = 0; s < (o.repeat ? 2 : 1); s++) {
    msg.air.insert(msg.air.end(), one.begin(), one.end());
    msg.air.resize(msg.air.size() + tail, 0.0);
  }
  msg.power = ChannelModel::MeanPower(msg.air.data() + first + begin, end - begin);
  return msg;
}

bool ParseOptions(int argc, char** argv, Options& o) {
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
    else if (a == "--phase") o.phase = std::atoi(v), i++;
    else if (a == "--placement") o.placement = v, i++;
    else if (a == "--threads") o.threads = std::max(1, std::atoi(v)), i++;
    else if (a == "--seed") o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10)), i++;
    else if (a == "--receiver") {
      o.receivers.clear();
      for (std::string r = v; !r.empty();) {
        const size_t comma = r.find(',');
        const std::string name = r.substr(0, comma);
        if (name == "both") o.receivers.insert(o.receivers.end(), {"classic", "deep"});
        else o.receivers.push_back(name);
        r = comma == std::string::npos ? "" : r.substr(comma + 1);
      }
      i++;
    } else if (a == "--centre") o.centre = std::atof(v), i++;
    else if (a == "--repeat") o.repeat = true;
    else if (a == "--failures") o.failures = true;
    else if (a == "--only") o.only = std::atoi(v), i++;
    else if (a == "--points") {
      for (const char* at = v; *at != 0;) {
        char* end = nullptr;
        o.points.push_back(std::strtod(at, &end));
        if (end == at) break;
        at = *end == ',' ? end + 1 : end;
      }
      i++;
    }
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return false;
    }
  }
  const std::string placements[] = {"own", "first", "second", "third", "two"};
  if (std::find(std::begin(placements), std::end(placements), o.placement) == std::end(placements)) {
    std::fprintf(stderr, "unknown placement %s\n", o.placement.c_str());
    return false;
  }
  if (!o.fading.empty() && !FindFadingProfile(o.fading)) {
    std::fprintf(stderr, "unknown fading %s\n", o.fading.c_str());
    return false;
  }
  if (FindMode(o.mode) == nullptr) {
    std::fprintf(stderr, "unknown mode %u\n", o.mode);
    return false;
  }
  for (const std::string& r : o.receivers)
    if (r != "classic" && r != "deep" && r != "band" && r != "station") {
      std::fprintf(stderr, "unknown receiver %s (classic, deep, band, station)\n", r.c_str());
      return false;
    }
  return !o.receivers.empty();
}

// The station a column of the table hears with.
CoreSetup SetupOf(const std::string& receiver, const Options& o) {
  CoreSetup s;
  s.mode = o.mode;
  s.centre_hz = o.centre;
  s.receivers = receiver == "classic" ? ReceiverChoice::Classic : receiver == "deep" ? ReceiverChoice::Deep
                                                                                     : ReceiverChoice::Both;
  s.hearing.only_my_centre = receiver == "classic" || receiver == "deep";
  if (receiver == "band") {
    // The band receivers alone: the station's own (deep) receiver sits in 4/125 at the
    // far end of the spectrum, where no tone of the signal comes near its search.
    s.receivers = ReceiverChoice::Deep;
    s.mode = 94;
    s.centre_hz = o.centre <= 2000 ? 3850.0 : 150.0;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  const size_t kinds = o.receivers.size();
  std::vector<CoreSetup> setups;
  for (const std::string& r : o.receivers) setups.push_back(SetupOf(r, o));
  CoreSetup sender;
  sender.mode = o.mode;
  sender.centre_hz = o.centre;
  // The offset stays within the receivers' search (8 bins each side) of the mode.
  const ModeInfo& mode = *FindMode(o.mode);
  const double tones = mode.tones, bandwidth = mode.bandwidth_hz;
  const double search = 8.0 * bandwidth / tones / 2.0;
  const double offset = std::min(o.offset, 0.9 * search);
  const uint32_t symbolSamples = static_cast<uint32_t>(kStationRate * tones / bandwidth);
  uint32_t bits = 0;
  while ((2u << bits) <= mode.tones) bits++;

  // The receivers decide a block some five block periods after it was on the air.
  const double block_s = 64.0 * tones / bandwidth;
  const size_t tail = static_cast<size_t>((1.0 + 5.0 * block_s) * kStationRate);
  std::vector<Message> messages;
  for (int m = 0; m < o.messages; m++) messages.push_back(MakeMessage(o, m, sender, offset, tail, symbolSamples, bits));

  std::printf("Olivia mode %u (%g tones in %g Hz) at %g Hz: %d messages of %zu characters per point, offsets within "
              "+-%.0f Hz, clocks within +-%.0f ppm, start phase %s, %s%s, placement %s\n",
              o.mode, tones, bandwidth, o.centre, o.messages, o.length, offset, o.ppm,
              o.phase < 0 ? "random" : std::to_string(o.phase).c_str(),
              o.fading.empty() ? "white noise" : ("fading " + o.fading).c_str(), o.repeat ? ", sent twice" : "",
              o.placement.c_str());
  std::printf("       ");
  for (const std::string& r : o.receivers) std::printf(" | %-33s", r.c_str());
  std::printf("\n SNR dB");
  for (size_t r = 0; r < o.receivers.size(); r++) std::printf(" |     CER     msgs false  repaired");
  std::printf("\n");
  std::vector<double> ninety(kinds, NAN);
  std::vector<bool> below(kinds, false);
  std::vector<double> snrs = o.points;
  if (snrs.empty())
    for (double snr = o.to; snr >= o.from - 1e-9; snr -= o.step) snrs.push_back(snr);
  for (double snr : snrs) {
    std::vector<Tally> results(kinds * messages.size());
    std::vector<std::string> failures(messages.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t m; (m = next.fetch_add(1)) < messages.size();) {
        if (o.only >= 0 && m != static_cast<size_t>(o.only)) continue;
        const Message& msg = messages[m];
        ChannelModel channel;
        channel.Seed = static_cast<uint64_t>(std::lround(1000 * (snr + 100))) + m;
        channel.FrequencyShift = msg.shift;
        channel.ClockErrorPpm = msg.ppm;
        if (!o.fading.empty()) channel.SetFading(*FindFadingProfile(o.fading));
        channel.SetSnr(snr, msg.power);
        channel.Preset();
        std::vector<double> heard;
        channel.Process(msg.air.data(), msg.air.size(), heard);
        for (size_t r = 0; r < kinds; r++)
          results[kinds * m + r] = Receive(heard, msg.texts, setups[r], static_cast<int>(m),
                                           o.failures && r + 1 == kinds ? &failures[m] : nullptr);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < o.threads; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::vector<Tally> tally(kinds);
    for (size_t m = 0; m < messages.size(); m++) {
      for (size_t r = 0; r < kinds; r++) tally[r].Add(results[kinds * m + r]);
      std::fputs(failures[m].c_str(), stdout);
    }
    bool any = false;
    std::printf(" %6.2f", snr);
    for (size_t r = 0; r < kinds; r++) {
      const Tally& t = tally[r];
      const double share = t.messages > 0 ? static_cast<double>(t.arrived) / t.messages : 0.0;
      if (share >= 0.9 && !below[r]) ninety[r] = snr;
      if (share < 0.9) below[r] = true;
      any = any || share > 0;
      const double cer = t.characters > 0 ? static_cast<double>(t.errors) / t.characters : 0.0;
      std::printf(" | %7.4f %6.1f %% %5d %9d", cer, 100 * share, t.false_matches, t.repaired);
    }
    std::printf("  (");
    for (size_t r = 0; r < kinds; r++) std::printf("%s%d/%d", r > 0 ? ", " : "", tally[r].arrived, tally[r].messages);
    std::printf(")\n");
    std::fflush(stdout);
    if (!any && o.points.empty()) break;
  }
  for (size_t r = 0; r < kinds; r++) {
    if (std::isnan(ninety[r]))
      std::printf("%s: 90 %% of messages not reached in this range\n", o.receivers[r].c_str());
    else
      std::printf("%s: 90 %% of messages down to %.2f dB\n", o.receivers[r].c_str(), ninety[r]);
  }
  return 0;
}
