// The contract of platform/archive_view.h on every backend: the list fills as its source
// finds rows while the window is idle, the newest row is selected and shown in full, the
// search field restarts the source, a problem shows inside the view, showing it again
// refills the same view, and it closes with its owner.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/archive_view.h"
#include "platform/cp1251.h"
#include "platform/ui.h"
#include "window_driver.h"

namespace {

using namespace platform;

std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// Windows-1251 in lower case: Latin and Cyrillic letters.
std::string Lower(std::string s) {
  for (char& ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) ch = static_cast<char>(b + 0x20);
    if (b == 0xA8) ch = static_cast<char>(0xB8);  // Ё
  }
  return s;
}

// Rows over a fixed list, given out one per Advance as a source reading a large archive
// would, searched in any letter case.
class FixedSource final : public ArchiveViewSource {
 public:
  explicit FixedSource(std::vector<ArchiveViewRow> rows) : rows_(std::move(rows)) { Search(""); }
  std::size_t RowCount() override { return found_; }
  ArchiveViewRow Row(std::size_t row) override { return rows_[shown_[row]]; }
  ArchiveViewDetails Details(std::size_t row) override {
    const ArchiveViewRow& r = rows_[shown_[row]];
    return {r.text, "report of " + r.time};
  }
  void Search(const std::string& text) override {
    shown_.clear();
    found_ = 0;
    const std::string needle = Lower(text);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const ArchiveViewRow& r = rows_[i];
      if (Lower(r.time + "\n" + r.verdict + "\n" + r.check + "\n" + r.text).find(needle) != std::string::npos)
        shown_.push_back(i);
    }
  }
  bool Advance() override {
    if (found_ < shown_.size()) ++found_;
    return found_ < shown_.size();
  }
  std::string Note() override { return "found " + std::to_string(found_); }
  // Choice 1 keeps the rows that passed, 2 those that did not.
  void Filter(std::size_t choice) override {
    filter_ = choice;
    Search("");
    std::vector<std::size_t> kept;
    for (std::size_t i : shown_)
      if (filter_ == 0 || rows_[i].success == (filter_ == 1)) kept.push_back(i);
    shown_ = kept;
  }

 private:
  std::size_t filter_ = 0;
  std::vector<ArchiveViewRow> rows_;
  std::vector<std::size_t> shown_;
  std::size_t found_ = 0;
};

struct Window {
  HWND main = nullptr;
  Window() {
    WindowSpec spec;
    spec.title = "Archive";
    spec.width = 500;
    spec.height = 400;
    spec.proc = [](HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_DESTROY) PostQuitMessage(0);
      return DefWindowProc(hwnd, msg, w, l);
    };
    main = CreateMainWindow(spec);
  }
  void Close() {
    if (DestroyWindow(main)) RunMessageLoop();
  }
  ~Window() { Close(); }
};

ArchiveViewContent Content() {
  ArchiveViewContent content;
  content.title = W("Архив");
  content.columns = {"Time", "Verdict", "Check", "Text"};
  content.search_hint = "Search";
  content.open_file_label = "Open";
  content.copy_text_label = "Copy text";
  content.copy_path_label = "Copy path";
  content.source = std::make_shared<FixedSource>(std::vector<ArchiveViewRow>{
      {"12:00", W("Успешно"), "CRC 1DFA = 1DFA", W("Привет, мир"), true},
      {"12:05", W("Ошибка"), "CRC 0000 = 1DFA", "hello\nworld", false},
      {"12:10", W("Успешно"), "CRC 2B2B = 2B2B", W("ПРИВЕТ снова"), true},
  });
  return content;
}

TEST(ArchiveView, ListsAsTheSourceFindsSearchesShowsTheSelectedOneAndItsProblems) {
  Window win;
  ASSERT_NE(win.main, nullptr);
  const auto state = [&] { return GetArchiveViewState(win.main); };
  EXPECT_FALSE(state().open);
  EXPECT_FALSE(SetArchiveViewSearch(win.main, "x"));
  EXPECT_FALSE(ShowArchiveView(nullptr, Content()));
  ArchiveViewContent content = Content();
  ASSERT_TRUE(ShowArchiveView(win.main, content));
  // One row at once, the others as the window is idle; the first one selected, in full below.
  EXPECT_TRUE(state().open);
  EXPECT_EQ(state().rows, 1u);
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
  EXPECT_EQ(state().rows, 3u);
  EXPECT_EQ(state().note, "found 3");
  EXPECT_EQ(state().selected, 0);
  EXPECT_EQ(state().details_text, W("Привет, мир"));
  EXPECT_EQ(state().details_report, "report of 12:00");
  ASSERT_TRUE(SelectArchiveViewRow(win.main, 1));
  EXPECT_EQ(state().selected, 1);
  EXPECT_EQ(state().details_text, "hello\nworld");
  EXPECT_EQ(state().details_report, "report of 12:05");
  EXPECT_FALSE(SelectArchiveViewRow(win.main, 3));

  // The search restarts the source; the rows found are told by the details of each.
  struct Case {
    std::string typed;
    std::vector<std::string> times;
  };
  const Case cases[] = {
      {W("привет"), {"12:00", "12:10"}}, {W("ПрИвЕт"), {"12:00", "12:10"}}, {W("МИР"), {"12:00"}},
      {"WORLD", {"12:05"}},              {W("ошибка"), {"12:05"}},          {"2b2b", {"12:10"}},
      {W("нет такого"), {}},             {"", {"12:00", "12:05", "12:10"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetArchiveViewSearch(win.main, c.typed));
    ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
    std::vector<std::string> times;
    for (std::size_t i = 0; i < state().rows; ++i) {
      ASSERT_TRUE(SelectArchiveViewRow(win.main, i));
      times.push_back(state().details_report.substr(std::string("report of ").size()));
    }
    EXPECT_EQ(times, c.times) << "search of length " << c.typed.size();
  }

  // A problem shows inside the view: its text, the path (UTF-8, Cyrillic too).
  const std::string path = "C:\\\xd0\xb0\xd1\x80\xd1\x85\xd0\xb8\xd0\xb2\\log.txt";  // C:\архив\log.txt
  EXPECT_TRUE(ShowArchiveViewProblem(win.main, "Open failed", path));
  EXPECT_EQ(state().problem, "Open failed");
  EXPECT_EQ(state().problem_path, path);

  // Shown again: refilled from a new source, the problem gone.
  content.source = std::make_shared<FixedSource>(std::vector<ArchiveViewRow>{{"13:00", "x", "y", "z", true}});
  ASSERT_TRUE(ShowArchiveView(win.main, content));
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
  EXPECT_EQ(state().rows, 1u);
  EXPECT_EQ(state().problem, "");
  EXPECT_EQ(state().details_report, "report of 13:00");
  EXPECT_EQ(state().filter, -1);  // no filter given, none shown
  EXPECT_FALSE(SetArchiveViewFilter(win.main, 0));

  // A filter's choices beside the search field: each chosen restarts the source.
  content = Content();
  content.filters = {"All", "Passed", "Failed"};
  ASSERT_TRUE(ShowArchiveView(win.main, content));
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
  EXPECT_EQ(state().filter, 0);
  EXPECT_EQ(state().rows, 3u);
  ASSERT_TRUE(SetArchiveViewFilter(win.main, 2));
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
  EXPECT_EQ(state().filter, 2);
  EXPECT_EQ(state().rows, 1u);
  EXPECT_EQ(state().details_text, "hello\nworld");
  ASSERT_TRUE(SetArchiveViewFilter(win.main, 1));
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().loading; }));
  EXPECT_EQ(state().rows, 2u);
  EXPECT_FALSE(SetArchiveViewFilter(win.main, 3));

  win.Close();
  EXPECT_FALSE(state().open);  // closed with its owner
  EXPECT_FALSE(ShowArchiveViewProblem(win.main, "late", path));
}

}  // namespace
