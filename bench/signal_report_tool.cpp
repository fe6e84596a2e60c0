// How honest the receivers' signal report is: the SNR and the frequency
// offset they report against the channel's.
//
// Random messages (--lengths, characters) are sent by the station's transmit
// path, pass the channel model (white noise at the SNR in 2500 Hz over the
// data blocks, a random frequency offset within +-OFFSET Hz, a sample-clock
// error of PPM) and are received by the station's receive chain with each
// receiver. For every frame that passed its check: the SNR reported (dB in
// 2500 Hz, or its lower limit, flagged) against the channel's, and the
// offset reported against the true one (the shift as the receiver's clock
// sees it). Fixed seeds.
//
//   signal_report_tool [--messages M] [--from DB] [--to DB] [--step DB]
//                      [--lengths 10,40] [--offset HZ] [--ppm P] [--receiver classic|deep|both]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench_messages.h"
#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

struct Row {
  int frames = 0, messages = 0, at_least = 0, within_1db = 0;
  double sum_report = 0, sum_error = 0, max_error = 0;
  double sum_offset_error = 0, max_offset_error = 0;
  int offset_within_3hz = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int messages = 20;
  double from = -12, to = 20, step = 2, offsetRange = 400, ppm = 100;
  std::vector<size_t> lengths = {10, 40};
  std::string which = "both";
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--messages") messages = std::atoi(v), i++;
    else if (a == "--from") from = std::atof(v), i++;
    else if (a == "--to") to = std::atof(v), i++;
    else if (a == "--step") step = std::atof(v), i++;
    else if (a == "--offset") offsetRange = std::atof(v), i++;
    else if (a == "--ppm") ppm = std::atof(v), i++;
    else if (a == "--receiver") which = v, i++;
    else if (a == "--lengths") {
      lengths.clear();
      std::stringstream list(v);
      for (std::string item; std::getline(list, item, ',');) lengths.push_back(static_cast<size_t>(std::atoi(item.c_str())));
      i++;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::vector<std::pair<std::string, ReceiverChoice>> receivers;
  if (which != "deep") receivers.push_back({"classic", ReceiverChoice::Classic});
  if (which != "classic") receivers.push_back({"deep", ReceiverChoice::Deep});
  const double nominal = 1062.5;  // tone 0 of mode 102 at 1500 Hz
  std::printf("Mode 102, offsets within +-%.0f Hz, clock %+.0f ppm, %d messages per row; frames that passed their "
              "check\n",
              offsetRange, ppm, messages);
  for (const auto& [name, kind] : receivers) {
    for (size_t length : lengths) {
      std::printf("\n%s receiver, %zu-character messages\n", name.c_str(), length);
      std::printf("| SNR dB | frames | mean report dB | mean error dB | max abs error dB | within 1 dB | lower limits | "
                  "mean abs offset error Hz | max abs offset error Hz | offset within 3 Hz |\n");
      std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
      CoreSetup setup;
      setup.receivers = kind;
      for (double snr = from; snr <= to + 1e-9; snr += step) {
        Row row;
        std::mt19937 textRng(static_cast<uint32_t>(1000 + length));
        for (int m = 0; m < messages; m++) {
          const std::string text = bench::RandomText(textRng, length);
          const cli::Transmission tx = cli::TransmitText(text, setup);
          std::vector<double> air(2 * kStationRate, 0.0);
          const size_t begin = air.size() + tx.data_begin, end = air.size() + tx.data_end;
          for (int16_t x : tx.samples) air.push_back(CaptureSample(x));
          air.resize(air.size() + 4 * kStationRate, 0.0);
          ChannelModel channel;
          channel.Seed = static_cast<uint64_t>(7919 * m + 31 * length + static_cast<uint64_t>(std::lround(10 * (snr + 100))));
          std::mt19937 offsetRng(static_cast<uint32_t>(77 + m));
          channel.FrequencyShift = std::uniform_real_distribution<double>(-offsetRange, offsetRange)(offsetRng);
          channel.ClockErrorPpm = ppm;
          channel.SetSnr(snr, ChannelModel::MeanPower(air.data() + begin, end - begin));
          channel.Preset();
          std::vector<double> heard;
          channel.Process(air.data(), air.size(), heard);
          // The receiver's clock runs fast by ppm: every frequency looks lower.
          const double trueOffset = (nominal + channel.FrequencyShift) / (1.0 + ppm * 1e-6) - nominal;
          bool counted = false;
          cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& r) {
            if (counted || !r.frame.match || r.frame.text != text) return;
            counted = true;
            const double ratio = r.frame.receiver.snr;
            const double reported = ModeSnrDb(ratio, setup.mode);
            const bool atLeast = ReceiverSnrAtLeast(ratio);
            const double error = reported - snr;
            row.frames++;
            row.sum_report += reported;
            row.at_least += atLeast ? 1 : 0;
            // A lower limit is right when the truth lies above it.
            const double counts = atLeast && error < 0 ? 0.0 : error;
            row.sum_error += counts;
            row.max_error = std::max(row.max_error, std::fabs(counts));
            row.within_1db += std::fabs(counts) <= 1.0 ? 1 : 0;
            const double offsetError = std::fabs(r.frame.receiver.frequency_offset_hz - trueOffset);
            row.sum_offset_error += offsetError;
            row.max_offset_error = std::max(row.max_offset_error, offsetError);
            row.offset_within_3hz += offsetError <= 3.0 ? 1 : 0;
          });
          rx.Feed(heard.data(), heard.size());
          rx.Finish();
          row.messages++;
        }
        if (row.frames == 0) {
          std::printf("| %+.1f | 0 of %d | | | | | | | | |\n", snr, row.messages);
          continue;
        }
        const double n = row.frames;
        std::printf("| %+.1f | %d of %d | %+.2f | %+.2f | %.2f | %d | %d | %.2f | %.2f | %d |\n", snr, row.frames,
                    row.messages, row.sum_report / n, row.sum_error / n, row.max_error, row.within_1db, row.at_least,
                    row.sum_offset_error / n, row.max_offset_error, row.offset_within_3hz);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
