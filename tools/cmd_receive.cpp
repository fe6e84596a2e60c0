// receive: messages from audio files, through the station's receive path.

#include <algorithm>
#include <cstdio>

#include "modem/mode_catalogue.h"
#include "platform/console.h"
#include "platform/system.h"
#include "tools/archive_append.h"
#include "tools/audio_file.h"
#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/receive_chain.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

constexpr double kProgressMinLength = 60.0;  // s: shorter files get no progress bar

// A one-line bar on standard error, redrawn when the percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::string name) : name_(std::move(name)) {}
  ~ProgressBar() { Clear(); }
  void Show(double done_s, double total_s) {
    const int percent = total_s > 0 ? static_cast<int>(std::min(100.0, 100.0 * done_s / total_s)) : 100;
    if (percent == percent_) return;
    percent_ = percent;
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d %%  %s", bar, percent, name_.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  std::string name_;
  int percent_ = -1;
  bool shown_ = false;
};

std::string FirstLine(const std::string& entry) { return entry.substr(0, entry.find("\r\n")); }

// One received message on standard output: a JSON object on one line, or the
// archive entry's first line and the text. The only place that reads the
// message's fields for output.
}  // namespace

std::string RecoveryNote(const FrameReport& f) {
  std::string note;
  if (f.from_repeat) note += "(recovered from a repeat)\n";
  if (f.repaired > 0)
    note += "(" + std::to_string(f.repaired) + (f.repaired == 1 ? " character" : " characters") +
            " taken from the receiver's second choices)\n";
  return note;
}

namespace {

void PrintMessage(const CliOptions& o, const std::string& file, const ReceivedMessage& m) {
  const FrameReport& f = m.frame;
  const std::string line = Cp1251ToUtf8(FirstLine(f.entry));
  const std::string text = Cp1251ToUtf8(f.text);
  if (o.json) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(f.crc));
    Json j = {
        {"file", file},
        {"position_s", JsonNumber(m.position_s)},
        {"verdict", Cp1251ToUtf8(f.verdict())},
        {"match", f.match},
        {"crc", crc},
        {"check_digits", Cp1251ToUtf8(f.digits_text())},
        {"text", text},
        {"frequency_offset_hz", JsonNumber(f.frequency_offset_hz)},
        {"snr", JsonNumber(f.snr_db)},
        {"snr_at_least", f.snr_at_least},
        {"archive_line", line},
    };
    // With the deep receiver the frames also say how they passed their check.
    if (o.modem.receivers != ReceiverChoice::Classic) {
      j["repaired"] = f.repaired;
      j["from_repeat"] = f.from_repeat;
    }
    const ModeInfo* mode = FindMode(f.mode);
    j["mode"] = mode != nullptr ? mode->Name() : std::string();
    j["centre_hz"] = JsonNumber(f.centre_hz);
    Json heard = Json::array();
    if ((f.receivers & kHeardByDeep) != 0) heard.push_back("deep");
    if ((f.receivers & kHeardByClassic) != 0) heard.push_back("classic");
    j["receivers"] = heard;
    std::printf("%s\n", JsonLine(j).c_str());
  } else {
    std::printf("%s\n%s\n%s\n", line.c_str(), text.c_str(), RecoveryNote(f).c_str());
  }
  std::fflush(stdout);
}


}  // namespace

int RunReceive(const CliOptions& o) {
  if (o.operands.empty()) {
    Complain("", "receive needs at least one FILE");
    return kExitBadInput;
  }
  if (std::string bad = CheckModemSettings(o.modem); !bad.empty()) {
    Complain("", bad);
    return kExitBadInput;
  }
  // Both files of the archive are checked first: opened (a FIFO, device, socket or
  // directory is refused) and locked for a moment.
  if (!o.archive.empty()) {
    if (const platform::FileProblem problem = AppendToArchive(o.archive, FrameReport{})) {
      Complain("", DescribeArchiveProblem(problem));
      return kExitBadInput;
    }
  }
  platform::FileProblem last_problem;

  const bool terminal = platform::StandardErrorIsTerminal();
  int status = kExitOk;
  bool archive_failed = false;
  for (const std::string& file : o.operands) {
    if (o.operands.size() > 1 && !o.json) {
      std::printf("==> %s <==\n", file.c_str());
      std::fflush(stdout);
    }
    ProgressBar bar(file);
    ArchiveWriter archive;
    if (!o.archive.empty()) {
      archive = [&](const FrameReport& report) -> ArchiveWriteResult {
        const platform::FileProblem problem = AppendToArchive(o.archive, report);
        if (problem) last_problem = problem;
        return !problem;
      };
    }
    MessageReceiver receiver(o.modem, archive, [&](const ReceivedMessage& m) {
      bar.Clear();
      PrintMessage(o, file, m);
      if (!o.archive.empty() && !m.frame.archived) archive_failed = true;
    });
    ProgressFn progress;
    if (terminal)
      progress = [&bar](double done_s, double total_s) {
        if (total_s > kProgressMinLength) bar.Show(done_s, total_s);
      };
    const std::string problem =
        StreamAudioFile(file, o.channel, [&](const double* x, size_t n) { receiver.Feed(x, n); }, progress);
    receiver.FeedSilence(receiver.DecisionDelaySeconds());
    receiver.Finish();
    bar.Clear();
    if (!problem.empty()) {
      Complain(file, problem);
      status = kExitBadInput;
    } else if (receiver.passed() == 0) {
      Complain(file, receiver.completed() == 0 ? "no message found"
                                               : "no message passed its check (" +
                                                     std::to_string(receiver.completed()) + " failed)");
      status = std::max(status, kExitNoMessage);
    }
  }
  if (archive_failed) {
    Complain(o.archive, "some archive entries could not be written (" + DescribeArchiveProblem(last_problem) + ")");
    status = kExitBadInput;
  }
  return status;
}

}  // namespace cli
