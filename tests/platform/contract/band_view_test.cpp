// The contract of platform/band_view.h on every backend: the view shows the rows given,
// beside its owner and inside the screen; a click on a row, or Enter on the selected one,
// tells the row's key, the arrow keys do not; the selection stays on its row as rows come
// and go; Ctrl+C copies the row; Esc hides the view, shown again it comes back where it
// was; it closes with its owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/band_view.h"
#include "platform/cp1251.h"
#include "platform/ui.h"
#include "platform/window_placement.h"
#include "window_driver.h"

namespace {

using namespace platform;

std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

struct Window {
  HWND main = nullptr;
  Window() {
    WindowSpec spec;
    spec.title = "Band";
    spec.width = 400;
    spec.height = 300;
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

BandViewRow Row(std::uint64_t key, const std::string& centre, BandViewTone tone = BandViewTone::Passed) {
  return BandViewRow{key, {"12:00:0" + std::to_string(key), centre, "8/1000", "+3.0", W("Успешно"), W("текст ") + centre},
                     tone};
}

TEST(BandView, ShowsTheRowsTellsPicksKeepsTheSelectionCopiesAndHides) {
  Window win;
  ASSERT_NE(win.main, nullptr);
  const auto state = [&] { return GetBandViewState(win.main); };
  EXPECT_FALSE(state().open);
  EXPECT_FALSE(SetBandViewRows(win.main, {Row(1, "1500")}, "x"));
  std::vector<std::uint64_t> picked;
  BandViewContent content;
  content.title = W("Сигналы в полосе");
  content.columns = {"Time", "Centre", "Mode", "SNR", "Verdict", "Text"};
  content.samples = {"00:00:00", "0000", "32/1000", ">= +25.0", W("Успешно")};
  content.verdict_column = 4;
  content.note = "two";
  content.rows = {Row(2, "1000", BandViewTone::Open), Row(1, "1500")};
  content.pick = [&](std::uint64_t key) { picked.push_back(key); };
  EXPECT_FALSE(ShowBandView(nullptr, content));
  ASSERT_TRUE(ShowBandView(win.main, content));
  window_driver::ProcessEvents();
  EXPECT_TRUE(state().open);
  EXPECT_EQ(state().rows, content.rows);
  EXPECT_EQ(state().note, "two");
  EXPECT_EQ(state().selected, 0);  // the newest, picked by nothing
  EXPECT_TRUE(picked.empty());
  // A window of its own size.
  const RECT frame = state().frame;
  EXPECT_GT(frame.right - frame.left, 300);
  EXPECT_GT(frame.bottom - frame.top, 200);

  // A click picks the row clicked; an arrow key only selects; Enter picks the selected.
  window_driver::ClickBandViewRow(win.main, 1);
  EXPECT_EQ(picked, std::vector<std::uint64_t>{1});
  EXPECT_EQ(state().selected, 1);
  window_driver::PressBandViewKey(win.main, "Up");
  EXPECT_EQ(state().selected, 0);
  EXPECT_EQ(picked.size(), 1u);
  window_driver::PressBandViewKey(win.main, "Return");
  EXPECT_EQ(picked, (std::vector<std::uint64_t>{1, 2}));

  // Rows given again: a new one on top, the selection stays on its row (key 2, now the
  // second); a row gone takes the selection to the newest.
  ASSERT_TRUE(SetBandViewRows(win.main, {Row(3, "2100"), Row(2, "1000"), Row(1, "1500")}, "three"));
  EXPECT_EQ(state().rows.size(), 3u);
  EXPECT_EQ(state().selected, 1);
  EXPECT_EQ(state().note, "three");
  window_driver::PressBandViewKey(win.main, "Ctrl+C");
  EXPECT_EQ(window_driver::ClipboardText(),
            "12:00:02\t1000\t8/1000\t+3.0\t" + W("Успешно") + "\t" + W("текст ") + "1000");
  ASSERT_TRUE(SetBandViewRows(win.main, {Row(3, "2100"), Row(1, "1500")}, "two"));
  EXPECT_EQ(state().selected, 0);
  ASSERT_TRUE(SelectBandViewRow(win.main, 1));
  EXPECT_EQ(state().selected, 1);
  EXPECT_FALSE(SelectBandViewRow(win.main, 2));
  ASSERT_TRUE(SetBandViewRows(win.main, {}, "none"));
  EXPECT_EQ(state().selected, -1);
  window_driver::PressBandViewKey(win.main, "Return");
  EXPECT_EQ(picked.size(), 2u);

  // Esc hides it; shown again it is where it was, with the rows given then.
  window_driver::PressBandViewKey(win.main, "Esc");
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return !state().open; }));
  EXPECT_FALSE(SetBandViewRows(win.main, {Row(4, "900")}, "late"));
  content.rows = {Row(5, "700")};
  ASSERT_TRUE(ShowBandView(win.main, content));
  window_driver::ProcessEvents();
  EXPECT_TRUE(state().open);
  EXPECT_EQ(state().rows, content.rows);
  EXPECT_EQ(state().frame.left, frame.left);
  EXPECT_EQ(state().frame.top, frame.top);

  win.Close();
  EXPECT_FALSE(state().open);  // closed with its owner
  EXPECT_FALSE(ShowBandView(win.main, content));
}

// Where the view opens: at the main window's right where the work area has room, else at
// its left, else over it; inside the work area whatever the main window's place.
TEST(BandView, OpensBesideTheMainWindowWhereTheScreenHasRoom) {
  struct Case {
    RECT owner;
    int w, h;
    POINT at;
  };
  const RECT area{0, 0, 1920, 1040};
  for (const Case& c : {
           Case{{100, 100, 820, 580}, 720, 480, {820, 100}},     // room at the right
           Case{{1000, 100, 1720, 580}, 720, 480, {280, 100}},   // at the left
           Case{{1000, 700, 1720, 1180}, 720, 480, {280, 560}},  // at the left, kept inside
           Case{{400, 100, 1520, 900}, 720, 480, {600, 260}},    // neither: centred over it
           Case{{100, 800, 820, 1280}, 720, 480, {820, 560}},    // kept inside the area
           Case{{-50, -30, 670, 450}, 720, 480, {670, 0}},
           Case{{0, 0, 1920, 1040}, 2000, 1200, {0, 0}},         // larger than the area
       }) {
    const POINT at = window_placement::Beside(c.owner, area, c.w, c.h);
    EXPECT_EQ(at.x, c.at.x) << c.owner.left << "," << c.owner.top;
    EXPECT_EQ(at.y, c.at.y) << c.owner.left << "," << c.owner.top;
  }
}

}  // namespace
