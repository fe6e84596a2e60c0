// The main window's archive view: log.txt read back through its index, newest entry
// first, a piece at a time while the window is idle, with the selected entry's whole
// text and signal report, and the file itself one button away in the desktop's editor.
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/archive_files.h"
#include "app/main_window.h"
#include "app/resources/resources.h"
#include "api/protocol.h"
#include "app/station_menus.h"
#include "link/archive.h"
#include "link/archive_browser.h"
#include "link/archive_index.h"
#include "modem/mode_catalogue.h"
#include "platform/archive_view.h"
#include "platform/cp1251.h"
#include "platform/system.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

constexpr auto kSlice = std::chrono::milliseconds(20);  // work per idle turn of the window
constexpr std::size_t kRowBytes = 2048;               // read of an entry for its row
constexpr std::size_t kPreviewChars = 200;            // of the text in the row
// The selected entry's text: the longest message the station carries, line breaks
// doubled (CR LF), fits; a longer entry (a damaged or foreign file: one huge line) is
// shown up to this much.
constexpr std::size_t kDetailBytes = 24 * 1024;
constexpr std::size_t kShownTextChars = 10000;

// log.txt or its index, as the archive readers take it.
class FileBytes final : public ArchiveBytes {
 public:
  explicit FileBytes(std::unique_ptr<platform::FileReader> file) : file_(std::move(file)) {}
  std::uint64_t Size() const override { return file_->size(); }
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    return file_->ReadAt(offset, out, n);
  }

 private:
  std::unique_ptr<platform::FileReader> file_;
};

std::string Format(const char* format, double v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

// "10:05:07 UTC", with its date ("12-13 22:05:07 UTC") when that is not the local one
// (`local`: "2026-12-14 13:05:07").
std::string UtcOfDay(std::int64_t utc_ms, const std::string& local) {
  const std::string iso = api::UtcText(utc_ms);  // "2026-12-13T22:05:07.123Z"
  if (iso.size() < 19) return "";
  const bool same_day = local.compare(0, 10, iso, 0, 10) == 0;
  return (same_day ? std::string() : iso.substr(5, 5) + " ") + iso.substr(11, 8) + " UTC";
}

// A message as it was sent: its line breaks, which the archive keeps as the sender's
// CR LF (CR CR LF in log.txt), are one break each, whatever ends them.
std::string AsSent(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else {
      out += text[i];
    }
  }
  return out;
}

// How a cut frame ended, in the operator's words.
const char* EndWords(FrameEnd end) {
  switch (end) {
    case FrameEnd::Checked:
      break;
    case FrameEnd::NewStart:
      return "пришло начало нового"_cp1251;
    case FrameEnd::SignalLost:
      return "сигнал пропал"_cp1251;
    case FrameEnd::CaptureLost:
      return "звук пропал"_cp1251;
    case FrameEnd::Closing:
      return "программа закрыта"_cp1251;
  }
  return "";
}

// What the index says of the entry's signal, one line; how it was read, when the index
// does not vouch for it.
std::string ReportOf(const ArchiveEntry& e) {
  std::string report;
  const auto add = [&report](const std::string& part) {
    if (!report.empty()) report += "   ";
    report += part;
  };
  if (!e.index) {
    report = "Не подтверждено указателем: запись прочитана по тексту log.txt"_cp1251;
  } else {
    const ArchiveIndexRecord& r = *e.index;
    if (r.cut_off()) add("Кадр оборван ("_cp1251 + std::string(EndWords(r.end)) + "): без сдвига и SNR"_cp1251);
    // An offset that rounds to nothing reads +0.0, not -0.0.
    if (std::isfinite(r.frequency_offset_hz))
      add(Format("Сдвиг %+.1f Гц"_cp1251, std::fabs(r.frequency_offset_hz) < 0.05 ? 0.0 : r.frequency_offset_hz));
    // A lower limit of the SNR reads ">=", as the status bar writes it: the record says
    // so, or (a record of the first format, without the mark) it is the largest the
    // mode's receiver tells, kept in hundredths of a dB.
    if (std::isfinite(r.snr_db)) {
      const bool at_least = r.snr_at_least || (r.mode != 0 && r.snr_db >= ModeSnrLimitDb(r.mode) - 0.01);
      add(Format(at_least ? "SNR >= %+.1f дБ"_cp1251 : "SNR %+.1f дБ"_cp1251, r.snr_db));
    }
    if (r.mode != 0) add("Режим "_cp1251 + ModeName(r.mode));
    // The rig's dial when it was heard (CAT), and where the message was on the air.
    if (r.dial_hz > 0) {
      add(Format("Шкала %.3f кГц"_cp1251, static_cast<double>(r.dial_hz) / 1000.0) +
          (r.rf_hz() > 0 ? Format(", сигнал %.3f кГц"_cp1251, r.rf_hz() / 1000.0) : std::string()));
    }
    if (r.time_utc_ms != 0) add("UTC " + api::UtcText(r.time_utc_ms));
    if (r.receiver == ArchiveReceiver::Classic) add("приёмник классический"_cp1251);
    if (r.receiver == ArchiveReceiver::Deep) add("приёмник глубокий"_cp1251);
    if (r.receiver == ArchiveReceiver::Both) add("приёмники оба"_cp1251);
    if (r.repaired > 0) add("исправлено знаков: "_cp1251 + std::to_string(r.repaired));
    if (r.from_repeat) add("по повтору"_cp1251);
    if (report.empty()) add("Сигнал не измерен"_cp1251);
  }
  if (e.text_cut) {
    char cut[96];
    std::snprintf(cut, sizeof cut, "Запись длиннее: показано начало, всего %" PRIu64 " байт"_cp1251, e.length);
    report += "\n";
    report += cut;
  }
  return report;
}

// The rows of the view over the archive browser; without a readable log.txt, none.
class ArchiveSource final : public platform::ArchiveViewSource {
 public:
  ArchiveSource(std::unique_ptr<ArchiveBrowser> browser, std::string log_problem, std::string index_problem)
      : browser_(std::move(browser)), log_problem_(std::move(log_problem)), index_problem_(std::move(index_problem)) {}

  std::size_t RowCount() override { return browser_ != nullptr ? browser_->Count() : 0; }

  platform::ArchiveViewRow Row(std::size_t row) override {
    const ArchiveEntry e = browser_->Read(row, kRowBytes);
    platform::ArchiveViewRow out;
    // Local time as log.txt has it, and UTC beside it where the index knows it.
    out.time = e.record.time;
    if (e.index && e.index->time_utc_ms != 0) out.time += "  " + UtcOfDay(e.index->time_utc_ms, e.record.time);
    // A verdict the index does not vouch for is marked.
    out.verdict = std::string(e.record.success ? kVerdictSuccess : kVerdictFailure) + (e.index ? "" : "?");
    out.check = e.record.check;
    // On one line: a space for each run of line breaks.
    for (const char c : AsSent(e.record.text.substr(0, kPreviewChars))) {
      if (c != '\n')
        out.text += c;
      else if (out.text.empty() || out.text.back() != '\n')
        out.text += '\n';
    }
    for (char& c : out.text)
      if (c == '\n') c = ' ';
    out.success = e.record.success;
    return out;
  }

  platform::ArchiveViewDetails Details(std::size_t row) override {
    ArchiveEntry e = browser_->Read(row, kDetailBytes);
    if (e.record.text.size() > kShownTextChars) {
      e.record.text.resize(kShownTextChars);
      e.text_cut = true;
    }
    return {AsSent(std::move(e.record.text)), ReportOf(e)};
  }

  void Search(const std::string& text) override {
    searching_ = !text.empty();
    if (browser_ != nullptr) browser_->Search(text);
  }

  bool Advance() override { return browser_ != nullptr && browser_->Advance(kSlice); }

  std::string Note() override {
    if (browser_ == nullptr) return log_problem_;
    char line[256];
    const std::size_t all = browser_->indexed_entries() + browser_->unindexed_entries();
    if (searching_) {
      // What the search found of all the entries read.
      const char* format = browser_->finished() ? "Найдено записей: %zu из %zu"_cp1251
                                                : "Поиск… найдено записей: %zu из %zu"_cp1251;
      std::snprintf(line, sizeof line, format, browser_->Count(), all);
    } else {
      const char* format = browser_->finished() ? "Записей: %zu"_cp1251 : "Чтение архива… записей: %zu"_cp1251;
      std::snprintf(line, sizeof line, format, all);
    }
    std::string note = line;
    if (!browser_->has_index()) {
      note += ". "_cp1251 + index_problem_ +
              ": записи прочитаны по тексту log.txt, их итоги (со знаком «?») не подтверждены"_cp1251;
    } else if (browser_->unindexed_entries() > 0) {
      std::snprintf(line, sizeof line,
                    ", из них %zu вне указателя: прочитаны по тексту log.txt, итог со знаком «?» не подтверждён"_cp1251,
                    browser_->unindexed_entries());
      note += line;
    }
    return note;
  }

 private:
  std::unique_ptr<ArchiveBrowser> browser_;
  std::string log_problem_;
  std::string index_problem_;
  bool searching_ = false;  // the search field holds a text
};

std::shared_ptr<platform::ArchiveViewSource> OpenArchiveSource(const std::string& log_path) {
  platform::FileProblem problem;
  std::unique_ptr<platform::FileReader> log = platform::FileReader::Open(log_path, &problem);
  if (log == nullptr) {
    // No log.txt yet is an empty archive, not a problem.
    const bool missing = problem.what == platform::FileRefusal::CannotOpen && !platform::FileExists(log_path);
    return std::make_shared<ArchiveSource>(nullptr, missing ? "Архив пуст"_cp1251 : ArchiveProblemText(problem),
                                           std::string());
  }
  const std::string index_path = ArchiveIndexPath(log_path);
  std::unique_ptr<platform::FileReader> index = platform::FileReader::Open(index_path, &problem);
  std::string index_problem;
  if (index == nullptr) {
    index_problem = problem.what == platform::FileRefusal::CannotOpen && !platform::FileExists(index_path)
                        ? "Указателя нет (архив старой версии)"_cp1251
                        : "Указатель не читается: "_cp1251 + ArchiveProblemText(problem);
  }
  auto browser = std::make_unique<ArchiveBrowser>(
      std::make_unique<FileBytes>(std::move(log)), index != nullptr ? std::make_unique<FileBytes>(std::move(index)) : nullptr);
  return std::make_shared<ArchiveSource>(std::move(browser), std::string(), std::move(index_problem));
}

}  // namespace

void MainWindow::ShowArchiveView() {
  platform::ArchiveViewContent content;
  content.title = res::kArchiveViewTitle;
  content.columns = {res::kArchiveColumnTime, res::kArchiveColumnVerdict, res::kArchiveColumnCheck,
                     res::kArchiveColumnText};
  content.search_hint = res::kArchiveSearch;
  content.open_file_label = res::kArchiveOpenFile;
  content.copy_text_label = "Копировать текст"_cp1251;
  content.copy_path_label = "Копировать путь"_cp1251;
  content.open_file = [this] { OpenArchive(); };
  content.source = OpenArchiveSource(ArchivePath(data_folder_));
  platform::ShowArchiveView(main_window, content);
}

// The desktop's opener gets the archive path as its one argument, with no shell in
// between, so any character of the directory name is safe. When it cannot be started or
// ends with an error, the archive view says so, with the path to copy.
void MainWindow::OpenArchive() {
  // The path as the system spells it, for the opener and for the operator to copy.
  opened_archive_path = platform::NativePath(ArchivePath(data_folder_));
  const platform::HWND owner = main_window;
  const std::string path = opened_archive_path;
  platform::OpenWithDesktop(path, [owner, path](const platform::OpenFailure& failure) {
    platform::ShowArchiveViewProblem(owner, res::ArchiveOpenFailedText(failure), path);
  });
}
