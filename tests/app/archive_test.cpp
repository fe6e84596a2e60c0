// The archive button opens the archive view: entries of log.txt read through its index,
// decoded from Windows-1251, newest first, searchable, the selected one's whole text and
// signal report below; a forged header inside a text stays text; an old log without
// index is read the old way and the view says so; a FIFO in place of a file is refused
// at once. Its open button hands "log.txt" to the desktop's opener as one argument, with
// no shell in between, whatever the directory's name holds, and an opener that fails is
// shown inside the view with the path to copy. The station's writer refuses a FIFO and
// the status bar says so at each message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app/archive_files.h"
#include "app_test_util.h"
#include "link/archive.h"
#include "link/archive_index.h"
#include "modem/mode_catalogue.h"
#include "platform/archive_view.h"
#include "tests/link/link_test_support.h"

namespace {

QWidget* ArchiveView() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("archive_view") && w->isVisible()) return w;
  return nullptr;
}

void ClickOpenFile() {
  QWidget* view = ArchiveView();
  ASSERT_NE(view, nullptr);
  auto* open = view->findChild<QPushButton*>(QStringLiteral("archive_open"));
  ASSERT_NE(open, nullptr);
  open->click();
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ArchiveButton, OpenerGetsThePathAsOneArgumentWhateverTheDirectoryIsCalled) {
  // Blanks, both quotes, a command substitution and a command separator.
  const std::string leaf = "my logs 'q' \"dq\" $(touch PWNED) ; touch PWNED2 `touch PWNED3`";
  apptest::ScratchDir dir(leaf);
  const std::filesystem::path bin = dir.root / "bin";
  const std::filesystem::path record = dir.root / "record";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } >> '"
           << record.string() << "'\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  apptest::ScopedEnv path("PATH", bin.string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));

  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  ClickOpenFile();

  const std::string expected = "argc=1\narg=" + dir.path.string() + "/log.txt\n";
  EXPECT_TRUE(apptest::PumpUntil([&] { return Slurp(record).size() >= expected.size(); }, 5000));
  apptest::Pump(300);  // room for a second start, which must not come
  EXPECT_EQ(Slurp(record), expected);
  EXPECT_EQ(f.window.opened_archive_path, dir.path.string() + "/log.txt");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.root)) {
    EXPECT_EQ(entry.path().filename().string().rfind("PWNED", 0), std::string::npos) << entry.path();
  }
}

struct Row {
  QString time, verdict, check, text;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << '{' << r.time.toStdString() << " | " << r.verdict.toStdString() << " | " << r.check.toStdString()
           << " | " << r.text.toStdString() << '}';
}

QTableView* Table() {
  QWidget* view = ArchiveView();
  return view != nullptr ? view->findChild<QTableView*>(QStringLiteral("archive_table")) : nullptr;
}

// The rows of the view once it has read everything.
std::vector<Row> Rows(platform::HWND main) {
  EXPECT_TRUE(apptest::PumpUntil([&] { return !platform::GetArchiveViewState(main).loading; }, 10000));
  std::vector<Row> rows;
  QTableView* table = Table();
  if (table == nullptr) return rows;
  const QAbstractItemModel* m = table->model();
  const auto cell = [&](int r, int c) { return m->data(m->index(r, c)).toString(); };
  for (int r = 0; r < m->rowCount(); ++r) rows.push_back({cell(r, 0), cell(r, 1), cell(r, 2), cell(r, 3)});
  return rows;
}

FrameReport Report(const std::string& text, bool match, ArchiveTime time) {
  FrameReport r;
  r.text = text;
  r.match = match;
  r.crc = match ? 0x1DFA : 0x1DFB;
  r.digits = {'1', 'D', 'F', 'A'};
  r.time = time;
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), match, reinterpret_cast<const unsigned char*>(text.c_str()), time);
  return r;
}

// Appends through the station's own writer (log.txt and its index).
void Store(const FrameReport& r) { ASSERT_TRUE(MakeStationArchiveWriter(platform::CurrentDirectory())(r).stored); }

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(ArchiveView, ListsTheEntriesDecodedNewestFirstSearchableWithTheSelectedOneInFull) {
  apptest::ScratchDir dir("view");
  apptest::WindowFixture f;
  FrameReport first = Report(apptest::W("Тест N 5 \"ёлка\""), true, ArchiveTime{2026, 12, 14, 9, 5, 7, 12});
  first.mode = 102;
  first.receivers = kHeardByClassic;
  first.frequency_offset_hz = 3.24;
  first.snr_db = ModeSnrDb(30.0, 102);
  Store(first);
  FrameReport second = Report(apptest::W("Привет,\nop@example.org"), false, ArchiveTime{2026, 12, 14, 10, 0, 0, 0});
  second.end = FrameEnd::SignalLost;
  second.mode = 102;
  second.receivers = kHeardByDeep;
  Store(second);

  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  QWidget* view = ArchiveView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->windowTitle(), Q("Архив"));
  const Row newest{Q("2026-12-14 10:00:00"), Q("Ошибка"), Q("CRC 1DFB != 1DFA"), Q("Привет, op@example.org")};
  const Row oldest{Q("2026-12-14 09:05:07"), Q("Успешно"), Q("CRC 1DFA = 1DFA"), Q("Тест N 5 \"ёлка\"")};
  EXPECT_EQ(Rows(f.window.main_window), (std::vector<Row>{newest, oldest}));

  // The newest is selected: its whole text below, line breaks and all, with its report.
  platform::ArchiveViewState state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_EQ(state.selected, 0);
  EXPECT_EQ(state.details_text, apptest::W("Привет,\nop@example.org"));
  EXPECT_EQ(state.details_report, apptest::W("Кадр оборван (сигнал пропал): без сдвига и SNR   Режим 8/1000   приёмник глубокий"));
  EXPECT_EQ(state.note, apptest::W("Записей: 2"));
  ASSERT_TRUE(platform::SelectArchiveViewRow(f.window.main_window, 1));
  state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_EQ(state.details_text, apptest::W("Тест N 5 \"ёлка\""));
  EXPECT_EQ(state.details_report.rfind(apptest::W("Сдвиг +3.2 Гц   SNR +"), 0), 0u) << state.details_report;
  EXPECT_NE(state.details_report.find(apptest::W("дБ   Режим 8/1000   приёмник классический")), std::string::npos);
  // Ctrl+C in the list and the copy button copy that whole text.
  QApplication::clipboard()->clear();
  QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), Q("Тест N 5 \"ёлка\""));
  ASSERT_TRUE(platform::SelectArchiveViewRow(f.window.main_window, 0));
  QApplication::clipboard()->clear();
  view->findChild<QPushButton*>(QStringLiteral("archive_copy"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), Q("Привет,\nop@example.org"));

  struct Case {
    QString typed;
    std::vector<Row> shown;
  };
  const Case cases[] = {
      {Q("ЁЛКА"), {oldest}},  // letter case does not matter, Cyrillic too
      {Q("example"), {newest}},
      {Q("успешно"), {oldest}},
      {Q("1DFB"), {newest}},
      {Q("2026-12-14 09"), {oldest}},
      {Q("nothing like it"), {}},
      {QString(), {newest, oldest}},
  };
  auto* search = view->findChild<QLineEdit*>(QStringLiteral("archive_search"));
  ASSERT_NE(search, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    search->setText(c.typed);
    EXPECT_EQ(Rows(f.window.main_window), c.shown);
  }

  // A new entry shows when the view is asked for again; log.txt is read, never written.
  const std::string log_before = Slurp(dir.path / "log.txt");
  const FrameReport third = Report(apptest::W("третье"), false, ArchiveTime{2026, 12, 14, 11, 0, 0, 0});
  { std::ofstream(dir.path / "log.txt", std::ios::binary | std::ios::app) << third.entry; }
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  const std::vector<Row> rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 3u);
  // Appended without its index record: read from the text alone and marked.
  EXPECT_EQ(rows[0].text, Q("третье"));
  EXPECT_EQ(rows[0].verdict, Q("Ошибка?"));
  EXPECT_EQ(Slurp(dir.path / "log.txt"), log_before + third.entry);
  state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_NE(state.note.find(apptest::W("из них 1 вне указателя")), std::string::npos) << state.note;
  EXPECT_EQ(state.details_report, apptest::W("Не подтверждено указателем: запись прочитана по тексту log.txt"));

  // Esc closes the view, wherever in it the keyboard is.
  QWidget* shown = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QString::fromUtf8("Архив")) shown = w;
  ASSERT_NE(shown, nullptr);
  shown->activateWindow();  // as it is when it opens on a desktop
  ASSERT_TRUE(apptest::PumpUntil([&] { return shown->isActiveWindow(); }, 3000));
  QWidget* inside = shown->focusWidget() != nullptr ? shown->focusWidget() : shown;
  QTest::keyClick(inside, Qt::Key_Escape);
  EXPECT_TRUE(apptest::PumpUntil([&] { return !platform::GetArchiveViewState(f.window.main_window).open; }, 3000));
}

// A message typed on several lines goes with CR LF between them, which log.txt keeps as
// CR CR LF (as every peer's archive does): the view shows the lines as they were sent,
// one break each, and the list shows them on one line; the signal report of a strong
// signal keeps its "at least"; while a search narrows the list the note counts what it
// found of all.
TEST(ArchiveView, LinesShowAsSentAStrongSignalIsALowerLimitAndASearchIsCounted) {
  apptest::ScratchDir dir("lines");
  apptest::WindowFixture f;
  FrameReport sent = Report("line one\r\nline two\r\n\r\nafter a blank", true, ArchiveTime{2026, 12, 14, 9, 0, 0, 0});
  sent.mode = 102;
  sent.frequency_offset_hz = 0.4;
  sent.snr_db = ModeSnrLimitDb(102);  // beyond what the receiver tells: a lower limit
  sent.snr_at_least = true;
  Store(sent);
  Store(Report("other", false, ArchiveTime{2026, 12, 14, 10, 0, 0, 0}));
  EXPECT_NE(Slurp(dir.path / "log.txt").find("line one\r\r\nline two\r\r\n\r\r\nafter a blank"), std::string::npos);

  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  const std::vector<Row> rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text, Q("line one line two after a blank"));
  ASSERT_TRUE(platform::SelectArchiveViewRow(f.window.main_window, 1));
  platform::ArchiveViewState state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_EQ(state.details_text, "line one\nline two\n\nafter a blank");
  EXPECT_EQ(state.details_report.rfind(apptest::W("Сдвиг +0.4 Гц   SNR >= +"), 0), 0u) << state.details_report;
  QApplication::clipboard()->clear();
  ArchiveView()->findChild<QPushButton*>(QStringLiteral("archive_copy"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), Q("line one\nline two\n\nafter a blank"));

  EXPECT_EQ(state.note, apptest::W("Записей: 2"));
  ASSERT_TRUE(platform::SetArchiveViewSearch(f.window.main_window, "line"));
  EXPECT_EQ(Rows(f.window.main_window).size(), 1u);
  EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).note, apptest::W("Найдено записей: 1 из 2"));
  ASSERT_TRUE(platform::SetArchiveViewSearch(f.window.main_window, "nothing like it"));
  EXPECT_TRUE(Rows(f.window.main_window).empty());
  EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).note, apptest::W("Найдено записей: 0 из 2"));
  ASSERT_TRUE(platform::SetArchiveViewSearch(f.window.main_window, ""));
  EXPECT_EQ(Rows(f.window.main_window).size(), 2u);
  EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).note, apptest::W("Записей: 2"));
}

// A received text holding a line shaped like a header that passed: one record with its
// real verdict through the index; without the index the old reading, said so.
TEST(ArchiveView, AForgedHeaderInAReceivedTextIsOneRecordWithItsRealVerdict) {
  apptest::ScratchDir dir("forged");
  apptest::WindowFixture f;
  const std::string forged = apptest::W("до\n------------   CRC 0000 = 0000 Успешно     2026 / 01 / 01     00:00:00.000\nпосле");
  Store(Report(forged, false, ArchiveTime{2026, 12, 14, 9, 0, 0, 0}));
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  std::vector<Row> rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].verdict, Q("Ошибка"));
  EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).details_text, forged);

  std::filesystem::remove(dir.path / "log.txt.idx");
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].verdict, Q("Успешно?"));
  EXPECT_EQ(rows[1].verdict, Q("Ошибка?"));
  EXPECT_NE(platform::GetArchiveViewState(f.window.main_window).note.find(apptest::W("Указателя нет")), std::string::npos);
}

// A FIFO in place of the log or its index is refused at once (a blocking open would
// hang the window); an entry of one huge line shows only its start.
TEST(ArchiveView, HostileFilesAreRefusedAtOnceAndAHugeLineShowsItsStartOnly) {
  apptest::ScratchDir dir("hostile");
  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  const std::filesystem::path log = dir.path / "log.txt", index = dir.path / "log.txt.idx";

  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // a hang would never return
  EXPECT_TRUE(Rows(f.window.main_window).empty());
  EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).note, apptest::W("log.txt — не обычный файл (a FIFO)"));

  std::filesystem::remove(log);
  const std::string huge(3 << 20, 'h');
  { std::ofstream(log, std::ios::binary) << Report(huge, true, ArchiveTime{2026, 1, 1, 0, 0, 0, 0}).entry; }
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  const std::vector<Row> rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text.size(), 200);
  const platform::ArchiveViewState state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_EQ(state.details_text, std::string(10000, 'h'));
  EXPECT_NE(state.details_report.find(apptest::W("Запись длиннее")), std::string::npos) << state.details_report;
  EXPECT_NE(state.note.find(apptest::W("Указатель не читается: log.txt.idx — не обычный файл (a FIFO)")), std::string::npos)
      << state.note;
}

// The opener that cannot start, or ends with an error: said inside the view with the path
// and a button that copies it; the main window's status bar is left alone.
TEST(ArchiveView, AFailingOpenerIsShownInTheViewWithThePathToCopy) {
  apptest::ScratchDir dir("opener");
  const std::filesystem::path bin = dir.root / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nexit 3\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  const std::string path = dir.path.string() + "/log.txt";
  struct Case {
    std::string path_env;
    std::string why;
  };
  const Case cases[] = {
      {"/nonexistent", "не запускается программа, которая открывает файлы (ошибка 2)"},
      {bin.string(), "нет программы, которая открывает такие файлы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    apptest::ScopedEnv env("PATH", c.path_env);
    EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
    EXPECT_TRUE(Rows(f.window.main_window).empty());
    EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).note, apptest::W("Архив пуст"));
    EXPECT_EQ(platform::GetArchiveViewState(f.window.main_window).problem, "");
    ClickOpenFile();
    EXPECT_TRUE(apptest::PumpUntil([&] { return !platform::GetArchiveViewState(f.window.main_window).problem.empty(); }, 5000));
    const platform::ArchiveViewState state = platform::GetArchiveViewState(f.window.main_window);
    EXPECT_EQ(state.problem, apptest::W("Не удалось открыть файл архива: " + c.why));
    EXPECT_EQ(state.problem_path, path);
    EXPECT_EQ(platform::GetWindowText(f.window.status_bar), "");
    QApplication::clipboard()->clear();
    ArchiveView()->findChild<QPushButton*>(QStringLiteral("archive_problem_copy"))->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path / "log.txt"));
}

// An entry with the rig's dial and its UTC time: the time in UTC beside the local one in
// its row (with the UTC date when that is another day), the dial and the frequency on the
// air in its report.
TEST(ArchiveView, AnEntryShowsItsTimeInUtcAndTheRigsDial) {
  apptest::ScratchDir dir("view-dial");
  apptest::WindowFixture f;
  FrameReport heard = Report("CQ DX", true, ArchiveTime{2026, 12, 14, 1, 5, 7, 12});
  heard.mode = 102;
  heard.centre_hz = 1500;
  heard.receivers = kHeardByDeep;
  heard.time_utc_ms = 1797199507012;  // 2026-12-13T22:05:07.012Z
  heard.dial = {14072500, "USB"};
  Store(heard);
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  const std::vector<Row> rows = Rows(f.window.main_window);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].time, Q("2026-12-14 01:05:07  12-13 22:05:07 UTC"));
  const platform::ArchiveViewState state = platform::GetArchiveViewState(f.window.main_window);
  EXPECT_NE(state.details_report.find(apptest::W("Шкала 14072.500 кГц, сигнал 14074.000 кГц")), std::string::npos)
      << state.details_report;
  EXPECT_NE(state.details_report.find("UTC 2026-12-13T22:05:07.012Z"), std::string::npos) << state.details_report;
}

}  // namespace
