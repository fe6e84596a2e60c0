// receive: messages from audio files, through the station's receive path.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "api/protocol.h"
#include "modem/mode_catalogue.h"
#include "platform/console.h"
#include "platform/system.h"
#include "tools/archive_append.h"
#include "tools/audio_file.h"
#include "tools/commands.h"
#include "tools/json_output.h"
#include "tools/receive_chain.h"
#include "tools/recording_time.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

// Decodes messages from audio files for the receive command. Each file is streamed through a
// MessageReceiver of its own, whose callback prints the messages it hands over, as text or JSON.
// When an archive is named, the receiver also gets a writer that appends its reports, and write
// failures are remembered and reported once after the last file. Messages go to standard output,
// the bar and the complaints to standard error, so redirected output holds no progress text. The
// exit status is gathered over the files, and a later good file does not reset it.
constexpr double kProgressMinLength = 60.0;  // s: shorter files get no progress bar

// A one-line bar on standard error, redrawn when the percentage changes.
class ProgressBar {
 public:
  explicit ProgressBar(std::string name) : name_(std::move(name)) {}
  ~ProgressBar() { Clear(); }
  void Show(double done_s, double total_s) {
    // A total of zero counts as finished, and the cap holds the bar at 100 when more is done than
    // the total promised.
    const int percent = total_s > 0 ? static_cast<int>(std::min(100.0, 100.0 * done_s / total_s)) : 100;
    // Clear() leaves percent_ as it is, so a bar wiped for a message returns only when the
    // percentage next changes.
    if (percent == percent_) return;
    percent_ = percent;
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    // Integer division rounds down: 50 % fills 15 of 30 cells and 99 % fills 29, so the bar is
    // full only at 100 %.
    const int filled = percent * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d %%  %s", bar, percent, name_.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  // Does nothing unless a bar is on screen, so no escape codes reach standard error when none was
  // drawn, and repeated calls are harmless.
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

// An entry without a line break comes back whole, because find() then gives npos.
std::string FirstLine(const std::string& entry) { return entry.substr(0, entry.find("\r\n")); }

}  // namespace

std::string RecoveryNote(const FrameReport& f) {
  std::string note;
  if (f.from_repeat) note += "(по повтору)\n";
  if (f.repaired > 0)
    note += "(исправлено знаков: " + std::to_string(f.repaired) + " — из вторых вариантов приёмника)\n";
  if (f.trailer)
    note += f.confirm_asked ? "(просит подтвердить приём, № " + std::to_string(f.number) + ")\n"
                            : "(№ " + std::to_string(f.number) + ")\n";
  return note;
}

namespace {

// How one file's messages are shown.
struct Showing {
  const CliOptions& options;
  const std::string& file;
  const RecordingClock& clock;
  bool terminal = false;  // standard output: control characters shown as pictures
  bool noted = false;     // the note on the time stamps is out
};

// One received message on standard output: a JSON object on one line, or the
// archive entry's first line and the text. The only place that reads the
// message's fields for output.
Json HeardBy(std::uint8_t receivers) {
  Json heard = Json::array();
  if ((receivers & kHeardByDeep) != 0) heard.push_back("deep");
  if ((receivers & kHeardByClassic) != 0) heard.push_back("classic");
  return heard;
}

// A confirmation frame heard: what it confirms and how the far station heard that.
void PrintConfirmation(const Showing& show, const ReceivedMessage& m) {
  const ConfirmationReport& c = m.confirmation;
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(c.crc));
  if (show.options.json) {
    const Json j = {
        {"file", show.file},
        {"position_s", JsonNumber(m.position_s)},
        {"kind", "confirmation"},
        {"crc", crc},
        {"number", c.number},
        {"far_snr", JsonNumber(c.far_snr_db)},
        {"far_snr_at_least", c.far_snr_at_least},
        {"frequency_offset_hz", JsonNumber(c.receiver.frequency_offset_hz)},
        {"snr", JsonNumber(c.receiver.snr_db)},
        {"receivers", HeardBy(c.receivers)},
    };
    std::printf("%s\n", JsonLine(j).c_str());
  } else {
    std::printf("подтверждение приёма: CRC %s, № %u", crc, static_cast<unsigned>(c.number));
    if (std::isfinite(c.far_snr_db)) std::printf(", там %s%+.0f дБ", c.far_snr_at_least ? "≥ " : "", c.far_snr_db);
    std::printf(" (%.1f с)\n\n", m.position_s);
  }
  std::fflush(stdout);
}

void PrintMessage(Showing& show, const ReceivedMessage& m) {
  const CliOptions& o = show.options;
  if (m.is_confirmation) {
    PrintConfirmation(show, m);
    return;
  }
  const FrameReport f = Restamped(m.frame, show.clock.At(m.position_s), show.clock.UtcAt(m.position_s));
  const std::string line = Cp1251ToUtf8(FirstLine(f.entry));
  const std::string text = Cp1251ToUtf8(f.text);
  if (o.json) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(f.crc));
    Json j = {
        {"file", show.file},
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
        {"time_source", show.clock.SourceName()},
    };
    // With the deep receiver the frames also say how they passed their check.
    if (o.modem.receivers != ReceiverChoice::Classic) {
      j["repaired"] = f.repaired;
      j["from_repeat"] = f.from_repeat;
    }
    const ModeInfo* mode = FindMode(f.mode);
    j["mode"] = mode != nullptr ? mode->Name() : std::string();
    j["centre_hz"] = JsonNumber(f.centre_hz);
    // Where the signal was heard: the centre and the offset.
    j["heard_hz"] = JsonNumber(f.heard_hz());
    Json heard = Json::array();
    if ((f.receivers & kHeardByDeep) != 0) heard.push_back("deep");
    if ((f.receivers & kHeardByClassic) != 0) heard.push_back("classic");
    j["receivers"] = heard;
    // The time of the entry, local as log.txt has it and in UTC; the rig's dial and the
    // frequency on the air (null: a recording has no rig).
    j["time"] = api::LocalText(f.time);
    j["time_utc"] = api::UtcJson(f.time_utc_ms);
    j["dial_hz"] = api::HzOrNull(static_cast<double>(f.dial.hz));
    j["rf_hz"] = api::HzOrNull(f.rf_hz());
    j["kind"] = "message";
    if (f.trailer) {
      j["number"] = f.number;
      j["confirm_asked"] = f.confirm_asked;
    }
    std::printf("%s\n", JsonLine(j).c_str());
  } else {
    if (!show.noted) std::printf("%s\n", show.clock.Describe().c_str());
    show.noted = true;
    // A terminal would act on received control characters (a backspace erasing
    // what came before, a carriage return writing over the line): shown as pictures.
    const auto shown = [&show](const std::string& s) { return show.terminal ? VisibleControls(s) : s; };
    std::printf("%s\n%s\n%s\n", shown(line).c_str(), shown(text).c_str(), RecoveryNote(f).c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int RunReceive(const CliOptions& o) {
  if (o.operands.empty()) {
    Complain("", "для receive нужен хотя бы один ФАЙЛ");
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
  const bool output_terminal = platform::StandardOutputIsTerminal();
  int status = kExitOk;
  bool archive_failed = false;
  bool read_standard_input = false;
  for (const std::string& file : o.operands) {
    if (o.operands.size() > 1 && !o.json) {
      std::printf("==> %s <==\n", file.c_str());
      std::fflush(stdout);
    }
    if (file == "-" && read_standard_input) {
      Complain(file, "стандартный ввод уже прочитан: его можно прочесть только один раз");
      status = kExitBadInput;
      continue;
    }
    read_standard_input = read_standard_input || file == "-";
    ProgressBar bar(file);
    AudioFileFacts facts;
    std::optional<RecordingClock> clock;  // known once the file is open, before its audio
    std::optional<Showing> show;
    MessageReceiver* chain = nullptr;
    ArchiveWriter archive;
    if (!o.archive.empty()) {
      archive = [&](const FrameReport& report) -> ArchiveWriteResult {
        const FrameReport stamped = Restamped(report, clock->At(chain->position_s()), clock->UtcAt(chain->position_s()));
        const platform::FileProblem problem = AppendToArchive(o.archive, stamped);
        if (problem) last_problem = problem;
        return !problem;
      };
    }
    MessageReceiver receiver(o.modem, archive, [&](const ReceivedMessage& m) {
      bar.Clear();
      PrintMessage(*show, m);
      if (!o.archive.empty() && m.frame.archived_here() && !m.frame.archived) archive_failed = true;
    });
    chain = &receiver;
    ProgressFn progress;
    if (terminal)
      progress = [&bar](double done_s, double total_s) {
        if (total_s > kProgressMinLength) bar.Show(done_s, total_s);
      };
    const std::string problem = StreamAudioFile(
        file, o.channel,
        [&](const double* x, size_t n) {
          if (!clock) {
            clock.emplace(facts);
            show.emplace(Showing{o, file, *clock, output_terminal});
          }
          receiver.Feed(x, n);
        },
        progress, &facts);
    if (clock) {
      receiver.FeedSilence(receiver.DecisionDelaySeconds());
      receiver.Finish();
    }
    bar.Clear();
    if (!problem.empty()) {
      Complain(file, problem);
      status = kExitBadInput;
    } else if (receiver.passed() == 0) {
      std::string why = receiver.completed() == 0
                            ? "сообщений не найдено"
                            : "ни одно сообщение не прошло проверку (не прошли: " + std::to_string(receiver.completed()) + ")";
      if (receiver.confirmations() > 0) why += ", подтверждений приёма: " + std::to_string(receiver.confirmations());
      Complain(file, why);
      status = std::max(status, kExitNoMessage);
    }
  }
  if (archive_failed) {
    Complain(o.archive, "не все записи архива удалось записать (" + DescribeArchiveProblem(last_problem) + ")");
    status = kExitBadInput;
  }
  return status;
}

}  // namespace cli
