// The main window's archive view: a conversation of the messages received (log.txt read
// back through its index, a piece at a time while the window is idle) and sent
// (sent.txt), newest first, all or one direction, with the selected entry's whole text
// and its signal report or delivery, and log.txt itself one button away in the
// desktop's editor.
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
#include "link/conversation.h"
#include "link/sent_archive.h"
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

// On one line: a space for each run of line breaks.
std::string OnOneLine(const std::string& text) {
  std::string out;
  bool in_break = false;
  for (const char c : text) {
    const bool line_break = c == '\n' || c == '\r';
    if (!line_break)
      out += c;
    else if (!in_break)
      out += ' ';
    in_break = line_break;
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
    if (r.trailer) add((r.confirm_asked ? "просил подтвердить приём, № "_cp1251 : std::string("№ "_cp1251)) + std::to_string(r.number));
    if (r.came_again > 0) add("пришло повторно: "_cp1251 + std::to_string(r.came_again));
  }
  if (e.text_cut) {
    char cut[96];
    std::snprintf(cut, sizeof cut, "Запись длиннее: показано начало, всего %" PRIu64 " байт"_cp1251, e.length);
    report += "\n";
    report += cut;
  }
  return report;
}

// A sent message's row: its time, its delivery, its number and check value, its text.
platform::ArchiveViewRow SentRow(const SentMessage& m) {
  const SentRecord& r = m.latest();
  platform::ArchiveViewRow out;
  out.time = m.time;
  out.verdict = DeliveryText(r.delivery, r.transmissions, r.far_snr_db, r.far_snr_at_least);
  char check[48];
  std::snprintf(check, sizeof check, "\xB9 %u  CRC %04X", static_cast<unsigned>(m.record.number),
                static_cast<unsigned>(m.record.crc));
  out.check = check;
  out.success = r.delivery == SentDelivery::Confirmed;
  out.neutral = r.delivery == SentDelivery::Waiting || r.delivery == SentDelivery::NotRequested;
  return out;
}

// What is known of a sent message: how it went out and every change of its delivery.
std::string SentReport(const SentMessage& m) {
  const SentRecord& first = m.record;
  std::string report = "Отправлено: "_cp1251 + ModeName(first.mode);
  if (std::isfinite(first.centre_hz)) report += Format(", %.0f Гц"_cp1251, first.centre_hz);
  const char* keying[] = {"PTT нет"_cp1251, "PTT CAT", "PTT RTS", "PTT DTR"};
  if (static_cast<int>(first.keying) <= 3) report += std::string(", ") + keying[static_cast<int>(first.keying)];
  char line[96];
  std::snprintf(line, sizeof line, ", \xB9 %u, CRC %04X", static_cast<unsigned>(first.number), static_cast<unsigned>(first.crc));
  report += line;
  for (const SentRecord& c : m.changes) {
    report += "\n";
    report += c.delivery == SentDelivery::Waiting ? "Передача "_cp1251 + std::to_string(c.transmissions)
                                                  : DeliveryText(c.delivery, c.transmissions, c.far_snr_db, c.far_snr_at_least);
  }
  return report;
}

// The rows of the view over the conversation; without a readable log.txt, the sent
// messages alone.
class ArchiveSource final : public platform::ArchiveViewSource {
 public:
  ArchiveSource(std::unique_ptr<Conversation> conversation, std::string log_problem, std::string index_problem)
      : conversation_(std::move(conversation)), log_problem_(std::move(log_problem)), index_problem_(std::move(index_problem)) {}

  std::size_t RowCount() override { return conversation_->Count(); }

  platform::ArchiveViewRow Row(std::size_t row) override {
    const Conversation::Row at = conversation_->At(row);
    platform::ArchiveViewRow out;
    if (at.sent) {
      const SentMessage& m = conversation_->Sent(at.index);
      out = SentRow(m);
      if (m.record.time_utc_ms != 0) out.time += "  " + UtcOfDay(m.record.time_utc_ms, m.time);
      out.text = m.text.substr(0, kPreviewChars);
    } else {
      const ArchiveEntry e = conversation_->Received(at.index, kRowBytes);
      // Local time as log.txt has it, and UTC beside it where the index knows it.
      out.time = e.record.time;
      if (e.index && e.index->time_utc_ms != 0) out.time += "  " + UtcOfDay(e.index->time_utc_ms, e.record.time);
      // A verdict the index does not vouch for is marked.
      out.verdict = std::string(e.record.success ? kVerdictSuccess : kVerdictFailure) + (e.index ? "" : "?");
      out.check = e.record.check;
      out.text = AsSent(e.record.text.substr(0, kPreviewChars));
      out.success = e.record.success;
    }
    out.text = OnOneLine(out.text);
    return out;
  }

  platform::ArchiveViewDetails Details(std::size_t row) override {
    const Conversation::Row at = conversation_->At(row);
    if (at.sent) {
      const SentMessage& m = conversation_->Sent(at.index);
      return {m.text.substr(0, kShownTextChars), SentReport(m)};
    }
    ArchiveEntry e = conversation_->Received(at.index, kDetailBytes);
    if (e.record.text.size() > kShownTextChars) {
      e.record.text.resize(kShownTextChars);
      e.text_cut = true;
    }
    return {AsSent(std::move(e.record.text)), ReportOf(e)};
  }

  void Search(const std::string& text) override {
    searching_ = !text.empty();
    conversation_->Search(text);
  }
  void Filter(std::size_t choice) override {
    conversation_->SetDirection(choice == 1   ? Conversation::Direction::Received
                                : choice == 2 ? Conversation::Direction::Sent
                                              : Conversation::Direction::All);
  }

  bool Advance() override { return conversation_->Advance(kSlice); }

  std::string Note() override {
    const ArchiveBrowser* browser = conversation_->received();
    if (browser == nullptr && conversation_->sent_count() == 0) return log_problem_;
    char line[256];
    if (searching_) {
      // What the search found of all the entries read in the direction shown.
      const Conversation::Direction d = conversation_->direction();
      std::size_t all = d != Conversation::Direction::Received ? conversation_->sent_count() : 0;
      if (browser != nullptr && d != Conversation::Direction::Sent)
        all += browser->indexed_entries() + browser->unindexed_entries();
      const char* format = conversation_->finished() ? "Найдено записей: %zu из %zu"_cp1251
                                                     : "Поиск… найдено записей: %zu из %zu"_cp1251;
      std::snprintf(line, sizeof line, format, conversation_->Count(), all);
    } else {
      const char* format = conversation_->finished() ? "Записей: %zu"_cp1251 : "Чтение архива… записей: %zu"_cp1251;
      std::snprintf(line, sizeof line, format, conversation_->Count());
    }
    std::string note = line;
    if (conversation_->sent_count() > 0) {
      std::snprintf(line, sizeof line, " (отправленных всего: %zu)"_cp1251, conversation_->sent_count());
      note += line;
    }
    if (browser == nullptr) {
      // No received messages yet is no problem.
      if (!log_problem_.empty() && log_problem_ != "Архив пуст"_cp1251) note += ". "_cp1251 + log_problem_;
    } else if (!browser->has_index()) {
      note += ". "_cp1251 + index_problem_ +
              ": записи прочитаны по тексту log.txt, их итоги (со знаком «?») не подтверждены"_cp1251;
    } else if (browser->unindexed_entries() > 0) {
      std::snprintf(line, sizeof line,
                    ", из них %zu вне указателя: прочитаны по тексту log.txt, итог со знаком «?» не подтверждён"_cp1251,
                    browser->unindexed_entries());
      note += line;
    }
    return note;
  }

 private:
  std::unique_ptr<Conversation> conversation_;
  std::string log_problem_;
  std::string index_problem_;
  bool searching_ = false;  // the search field holds a text
};

// The sent messages of sent.txt that its index vouches for; none when it cannot be read.
std::vector<SentMessage> ReadSentMessages(const std::string& path) {
  std::unique_ptr<platform::FileReader> file = platform::FileReader::Open(path);
  std::unique_ptr<platform::FileReader> index = platform::FileReader::Open(ArchiveIndexPath(path));
  if (file == nullptr || index == nullptr) return {};
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  std::string records(static_cast<std::size_t>(index->size()), '\0');
  bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
  records.resize(index->ReadAt(0, records.data(), records.size()));
  return ReadSentArchive(bytes, records);
}

std::shared_ptr<platform::ArchiveViewSource> OpenArchiveSource(const std::string& log_path, const std::string& sent_path) {
  platform::FileProblem problem;
  std::vector<SentMessage> sent = ReadSentMessages(sent_path);
  std::unique_ptr<platform::FileReader> log = platform::FileReader::Open(log_path, &problem);
  if (log == nullptr) {
    // No log.txt yet is an empty archive, not a problem.
    const bool missing = problem.what == platform::FileRefusal::CannotOpen && !platform::FileExists(log_path);
    return std::make_shared<ArchiveSource>(std::make_unique<Conversation>(nullptr, std::move(sent)),
                                           missing ? "Архив пуст"_cp1251 : ArchiveProblemText(problem), std::string());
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
  return std::make_shared<ArchiveSource>(std::make_unique<Conversation>(std::move(browser), std::move(sent)), std::string(),
                                         std::move(index_problem));
}

}  // namespace

void MainWindow::ShowArchiveView() {
  platform::ArchiveViewContent content;
  content.title = res::kArchiveViewTitle;
  content.columns = {res::kArchiveColumnTime, res::kArchiveColumnVerdict, res::kArchiveColumnCheck,
                     res::kArchiveColumnText};
  content.search_hint = res::kArchiveSearch;
  content.filters = {"Все сообщения"_cp1251, "Принятые"_cp1251, "Отправленные"_cp1251};
  content.open_file_label = res::kArchiveOpenFile;
  content.copy_text_label = "Копировать текст"_cp1251;
  content.copy_path_label = "Копировать путь"_cp1251;
  content.open_file = [this] { OpenArchive(); };
  content.source = OpenArchiveSource(ArchivePath(data_folder_), SentArchivePath(data_folder_));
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
