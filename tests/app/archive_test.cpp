// The archive button opens the archive view: entries of log.txt decoded from
// Windows-1251, newest first, searchable; its open button hands "log.txt" to the
// desktop's opener as one argument, with no shell in between, whatever the directory's
// name holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app_test_util.h"
#include "link/archive.h"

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
  f.st->HomeDirect = dir.path.string();
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  ClickOpenFile();

  const std::string expected = "argc=1\narg=" + dir.path.string() + "/log.txt\n";
  EXPECT_TRUE(apptest::PumpUntil([&] { return Slurp(record).size() >= expected.size(); }, 5000));
  apptest::Pump(300);  // room for a second start, which must not come
  EXPECT_EQ(Slurp(record), expected);
  EXPECT_EQ(f.window.namefal, dir.path.string() + "/log.txt");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.root)) {
    EXPECT_EQ(entry.path().filename().string().rfind("PWNED", 0), std::string::npos) << entry.path();
  }
}

TEST(ArchiveView, ListsTheEntriesDecodedNewestFirstAndSearchable) {
  apptest::ScratchDir dir("view");
  const unsigned char good[4] = {'1', 'D', 'F', 'A'};
  const unsigned char bad[4] = {'1', '9', 'F', '2'};
  const std::string first = apptest::W("Тест N 5 \"ёлка\"");
  const std::string second = apptest::W("Привет,\nop@example.org");
  std::string file = FormatArchiveEntry(0x1DFA, good, true, reinterpret_cast<const unsigned char*>(first.c_str()),
                                        ArchiveTime{2026, 12, 14, 9, 5, 7, 12});
  file += FormatArchiveEntry(0x1DFB, bad, false, reinterpret_cast<const unsigned char*>(second.c_str()),
                             ArchiveTime{2026, 12, 14, 10, 0, 0, 0});
  { std::ofstream(dir.path / "log.txt", std::ios::binary) << file; }

  apptest::WindowFixture f;
  f.st->HomeDirect = dir.path.string();
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  QWidget* view = ArchiveView();
  ASSERT_NE(view, nullptr);
  auto* table = view->findChild<QTableWidget*>(QStringLiteral("archive_table"));
  auto* search = view->findChild<QLineEdit*>(QStringLiteral("archive_search"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(view->windowTitle(), QStringLiteral("Архив"));
  ASSERT_EQ(table->rowCount(), 2);
  const auto cell = [&](int r, int c) { return table->item(r, c)->text(); };
  // Newest first: time, verdict, check, text, each decoded.
  EXPECT_EQ(cell(0, 0), QStringLiteral("2026-12-14 10:00:00"));
  EXPECT_EQ(cell(0, 1), QStringLiteral("Ошибка"));
  EXPECT_EQ(cell(0, 2), QStringLiteral("CRC 1DFB != 19F2"));
  EXPECT_EQ(cell(0, 3), QStringLiteral("Привет,\nop@example.org"));
  EXPECT_EQ(cell(1, 0), QStringLiteral("2026-12-14 09:05:07"));
  EXPECT_EQ(cell(1, 1), QStringLiteral("Успешно"));
  EXPECT_EQ(cell(1, 2), QStringLiteral("CRC 1DFA = 1DFA"));
  EXPECT_EQ(cell(1, 3), QStringLiteral("Тест N 5 \"ёлка\""));

  struct Case {
    QString typed;
    bool row0, row1;  // shown
  };
  const Case cases[] = {
      {QStringLiteral("ЁЛКА"), false, true},  // letter case does not matter, Cyrillic too
      {QStringLiteral("example"), true, false},
      {QStringLiteral("успешно"), false, true},
      {QStringLiteral("1DFB"), true, false},
      {QStringLiteral("nothing like it"), false, false},
      {QString(), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    search->setText(c.typed);
    EXPECT_EQ(!table->isRowHidden(0), c.row0);
    EXPECT_EQ(!table->isRowHidden(1), c.row1);
  }

  // A new entry shows when the view is asked for again; log.txt is read, never written.
  const std::string third = apptest::W("третье");
  const std::string more = FormatArchiveEntry(0x0001, good, false, reinterpret_cast<const unsigned char*>(third.c_str()),
                                              ArchiveTime{2026, 12, 14, 11, 0, 0, 0});
  { std::ofstream(dir.path / "log.txt", std::ios::binary | std::ios::app) << more; }
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  ASSERT_EQ(table->rowCount(), 3);
  EXPECT_EQ(cell(0, 3), QStringLiteral("третье"));
  EXPECT_EQ(Slurp(dir.path / "log.txt"), file + more);
}

TEST(ArchiveView, NoArchiveFileGivesAnEmptyViewAndNoOpenerAStatusText) {
  apptest::ScratchDir dir("empty");
  apptest::ScopedEnv path("PATH", "/nonexistent");
  apptest::WindowFixture f;
  f.st->HomeDirect = dir.path.string();
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);
  QWidget* view = ArchiveView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->findChild<QTableWidget*>(QStringLiteral("archive_table"))->rowCount(), 0);
  ClickOpenFile();
  EXPECT_EQ(platform::GetWindowText(f.window.hwndSb), apptest::W("Не удалось открыть файл архива"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "log.txt"));
}

}  // namespace
