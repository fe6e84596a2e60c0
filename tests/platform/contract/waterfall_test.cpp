// The contract of platform/waterfall.h on every backend: rows drawn newest on top and
// moving down, the band marked, the caption in the corner clear of the band, a click told
// as WFN_CLICK with its frequency, the scale under the picture, the pointer, the marks of
// decoded signals, and the main window's timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "platform/ui.h"
#include "platform/waterfall.h"
#include "window_driver.h"

namespace {

using namespace platform;

constexpr std::uint32_t kLevel0 = 0x000019;    // the waterfall's colour of level 0
constexpr std::uint32_t kLevel255 = 0xFFFFFF;  // and of level 255
constexpr std::uint32_t kBandEdge = 0xFF5050;
constexpr std::uint32_t kScaleBack = 0x202020;
constexpr std::uint32_t kScaleBand = 0x462828;  // the band on the scale
constexpr std::uint32_t kLabelTick = 0xFFFFFF;
constexpr std::uint32_t kPointerBack = 0x0046A0;
constexpr std::uint32_t kMarkPassed = 0x00C800;
constexpr std::uint32_t kMarkFailed = 0xE60000;
constexpr std::uint32_t kMarkOpen = 0xFFDC28;  // a signal heard now
constexpr std::uint32_t kBarGreen = 0x28C828;  // the level bar's zones, its empty part and the overload box
constexpr std::uint32_t kBarYellow = 0xE6C800;
constexpr std::uint32_t kBarRed = 0xE61E1E;
constexpr std::uint32_t kBarEmpty = 0x3C3C3C;
constexpr std::uint32_t kOverload = 0xFF0000;

// The frequency at the middle of pixel column x of a strip `width` wide over 0..1000 Hz.
double HzOfColumn(int x, int width) { return (x + 0.5) / width * 1000.0; }

// Whether a dark label box (black, or darkened) is painted at (x, y).
bool Dark(const window_driver::Picture& p, int x, int y) {
  const std::uint32_t c = p.At(x, y);
  return ((c >> 16) & 0xFF) < 0x20 && ((c >> 8) & 0xFF) < 0x20 && (c & 0xFF) < 0x18;
}

// A main window whose procedure records commands; `on` sees every message first.
struct Window {
  HWND main = nullptr;
  std::vector<WPARAM> commands;
  std::vector<LPARAM> command_sources;
  std::function<void(HWND, std::uint32_t, WPARAM, LPARAM)> on;

  Window() {
    WindowSpec spec;
    spec.title = "Waterfall";
    spec.width = 500;
    spec.height = 560;
    spec.proc = [this](HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_COMMAND) {
        commands.push_back(w);
        command_sources.push_back(l);
      }
      if (on) on(hwnd, msg, w, l);
      if (msg == WM_DESTROY) PostQuitMessage(0);
      return DefWindowProc(hwnd, msg, w, l);
    };
    main = CreateMainWindow(spec);
  }
  ~Window() {
    if (DestroyWindow(main)) RunMessageLoop();
  }
};

TEST(Waterfall, DrawsRowsScrollsMarksBandAndTellsClicks) {
  Window win;
  ASSERT_NE(win.main, nullptr);
  EXPECT_EQ(CreateWaterfall(win.main, 9, 0, 0, 256, 380, 1000.0, 1000.0), nullptr);  // an empty span
  EXPECT_EQ(CreateWaterfall(nullptr, 9, 0, 0, 256, 380, 0.0, 1000.0), nullptr);
  // 256 x 380 pixels over 0..1000 Hz: the picture has more pixel rows than the rows that
  // must be in view, so a row is one pixel high; 1 Hz is 0.256 pixels.
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  ASSERT_GE(WaterfallPictureHeight(wf), kWaterfallMinRowsShown);

  // Bins 40..49 of 100 (400..500 Hz, x 102..128) at full level.
  std::vector<std::uint8_t> row(100, 0);
  for (int i = 40; i < 50; ++i) row[static_cast<std::size_t>(i)] = 255;
  EXPECT_FALSE(AddWaterfallRow(wf, nullptr, 100));
  EXPECT_TRUE(AddWaterfallRow(wf, row.data(), 0));  // no levels, no row
  ASSERT_TRUE(AddWaterfallRow(wf, row.data(), static_cast<int>(row.size())));
  window_driver::Picture p = window_driver::Paint(wf);
  ASSERT_EQ(p.width, 256);
  ASSERT_EQ(p.height, 380);
  EXPECT_EQ(p.At(115, 0), kLevel255);
  EXPECT_EQ(p.At(20, 0), kLevel0);
  EXPECT_EQ(p.At(200, 0), kLevel0);
  EXPECT_EQ(p.At(115, 1), kLevel0);
  // A newer row moves it down by one.
  const std::vector<std::uint8_t> quiet(100, 0);
  ASSERT_TRUE(AddWaterfallRow(wf, quiet.data(), 100));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(115, 0), kLevel0);
  EXPECT_EQ(p.At(115, 1), kLevel255);

  // The band 500..700 Hz (x 128..179): edges drawn, the picture inside as it is, the
  // band shaded on the scale below.
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 700.0));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(128, 30), kBandEdge);
  EXPECT_EQ(p.At(179, 30), kBandEdge);
  EXPECT_EQ(p.At(131, 30), kLevel0);
  EXPECT_EQ(p.At(230, 3), kLevel0);
  const int scale_y = WaterfallPictureHeight(wf) + 3;
  EXPECT_EQ(p.At(140, scale_y), kScaleBand);
  EXPECT_EQ(p.At(230, scale_y), kScaleBack);
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 600.0));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(154, 30), kBandEdge);
  EXPECT_EQ(p.At(170, 30), kLevel0);
  // The centre is labelled with the unit on a dark box over the centre line.
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 600.0, "\xC3\xF6"));  // "Гц"
  const int centre_w = MeasureText(wf, "550 \xC3\xF6").w;
  EXPECT_GT(centre_w, MeasureText(wf, "550").w);
  p = window_driver::Paint(wf);
  EXPECT_TRUE(Dark(p, 141 - centre_w / 2 - 1, 3));
  EXPECT_FALSE(Dark(p, 141 - centre_w / 2 - 1, 40));
  // The caption sits on a dark box in the top corner with more room beside the band and
  // its labels (the left one here); it stays off the band.
  ASSERT_TRUE(SetWindowText(wf, "\xC2\xEE\xE4\xE0"));  // "Вода"
  EXPECT_EQ(GetWindowText(wf), "\xC2\xEE\xE4\xE0");
  p = window_driver::Paint(wf);
  EXPECT_TRUE(Dark(p, 3, 3));
  EXPECT_EQ(p.At(250, 3), kLevel0);
  EXPECT_EQ(p.At(3, 40), kLevel0);
  // Moved to a band at the left edge, the caption goes to the right corner.
  ASSERT_TRUE(SetWaterfallBand(wf, 0.0, 100.0));
  p = window_driver::Paint(wf);
  EXPECT_TRUE(Dark(p, 252, 3));
  EXPECT_EQ(p.At(200, 3), kLevel0);
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 600.0));

  // The receive level: a bar before the caption on the same box, filled to the level
  // (green, then yellow from -12 dBFS), and the overload box beside it, lit red while
  // told so. (With the band at the right, the box goes to the left corner.)
  ASSERT_TRUE(SetWaterfallBand(wf, 900.0, 1000.0));
  const int bar_w = 8 * MeasureText(wf, "0").w;
  const int line_h = MeasureText(wf, "0").h;
  ASSERT_GT(bar_w, 20);
  const int bar_y = 2 + (line_h + 2) / 2;
  const int mark_x = 5 + bar_w + 2;
  ASSERT_TRUE(SetWaterfallLevel(wf, -6.0, false));  // 90 % of the bar
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(6, bar_y), kBarGreen);
  EXPECT_EQ(p.At(5 + bar_w * 85 / 100, bar_y), kBarYellow);
  EXPECT_EQ(p.At(5 + bar_w - 1, bar_y), kBarEmpty);
  EXPECT_EQ(p.At(mark_x + 1, bar_y), kBarEmpty);
  EXPECT_TRUE(Dark(p, mark_x + std::max(4, line_h / 2) + 2, 3));  // the caption's box goes on
  ASSERT_TRUE(SetWaterfallLevel(wf, 0.0, true));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(5 + bar_w - 1, bar_y), kBarRed);
  EXPECT_EQ(p.At(mark_x + 1, bar_y), kOverload);
  ASSERT_TRUE(SetWaterfallLevel(wf, std::nan(""), false));  // no bar: the caption alone
  p = window_driver::Paint(wf);
  EXPECT_NE(p.At(6, bar_y), kBarGreen);
  EXPECT_NE(p.At(6, bar_y), kBarEmpty);
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 600.0));

  // A click at x 64 is the frequency of that column's middle, told as WFN_CLICK from the
  // waterfall.
  EXPECT_TRUE(std::isnan(WaterfallClickHz(wf)));
  win.commands.clear();
  win.command_sources.clear();
  window_driver::Click(wf, 64, 10);
  EXPECT_DOUBLE_EQ(WaterfallClickHz(wf), HzOfColumn(64, 256));
  ASSERT_EQ(win.commands, (std::vector<WPARAM>{MakeWParam(9, WFN_CLICK)}));
  EXPECT_EQ(win.command_sources, (std::vector<LPARAM>{reinterpret_cast<LPARAM>(wf)}));

  // The timer ticks into the window procedure until killed.
  int ticks = 0;
  win.on = [&](HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM) {
    if (msg != WM_TIMER || w != 7) return;
    if (++ticks == 3) {
      EXPECT_TRUE(KillTimer(hwnd, 7));
      DestroyWindow(hwnd);
    }
  };
  EXPECT_FALSE(SetTimer(wf, 7, 10));  // only a main window has timers
  ASSERT_TRUE(SetTimer(win.main, 7, 10));
  EXPECT_EQ(RunMessageLoop(), 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(AddWaterfallRow(wf, row.data(), 100));
  EXPECT_FALSE(SetWaterfallBand(wf, 1.0, 2.0));
  EXPECT_FALSE(MarkWaterfall(wf, 100.0, true));
  EXPECT_FALSE(SetWaterfallPointerText(wf, "x"));
  EXPECT_FALSE(SetWaterfallLevel(wf, -10.0, false));
  EXPECT_TRUE(std::isnan(WaterfallClickHz(wf)));
  EXPECT_TRUE(std::isnan(WaterfallPointerHz(wf)));
  EXPECT_EQ(WaterfallPictureHeight(wf), 0);
  EXPECT_FALSE(KillTimer(win.main, 7));
}

TEST(Waterfall, ColumnsOfFrequenciesStayInTheStripInOrder) {
  Window win;
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  struct Case {
    double hz;
    int column;
  };
  for (const Case& c : {Case{-100.0, 0}, Case{0.0, 0}, Case{250.0, 64}, Case{500.0, 128}, Case{999.0, 255},
                        Case{1000.0, 255}, Case{1e300, 255}, Case{-1e300, 0}, Case{std::nan(""), 0}}) {
    EXPECT_EQ(WaterfallColumnOfHz(wf, c.hz), c.column) << c.hz;
  }
  int last = 0;
  for (double hz = 0; hz <= 1000; hz += 1.0) {
    const int column = WaterfallColumnOfHz(wf, hz);
    EXPECT_GE(column, last) << hz;
    last = column;
  }
  // A click's frequency falls in the column it was made in.
  window_driver::Click(wf, 200, 10);
  EXPECT_EQ(WaterfallColumnOfHz(wf, WaterfallClickHz(wf)), 200);
  EXPECT_EQ(WaterfallColumnOfHz(nullptr, 500.0), 0);
}

TEST(Waterfall, ScaleBelowThePictureHasLabelledTicksAtTheEnds) {
  Window win;
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  const int picture_h = WaterfallPictureHeight(wf);
  const int scale_h = 380 - picture_h;
  // The scale holds a line of text below its ticks.
  EXPECT_GE(scale_h, MeasureText(wf, "1000").h + 6);
  EXPECT_LT(scale_h, 380 / 4);
  const window_driver::Picture p = window_driver::Paint(wf);
  // Labels are at a round step that 0 and 1000 Hz always fall on.
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 0.0), picture_h), kLabelTick);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 1000.0), picture_h), kLabelTick);
  EXPECT_EQ(p.At(10, picture_h), kScaleBack);  // 41 Hz: no tick
  EXPECT_EQ(p.At(10, picture_h - 1), kLevel0);  // the picture ends above the scale
  // Some label text is drawn in the scale, below the ticks.
  int text_pixels = 0;
  for (int y = picture_h + 6; y < 380; ++y)
    for (int x = 0; x < 256; ++x) text_pixels += p.At(x, y) != kScaleBack ? 1 : 0;
  EXPECT_GT(text_pixels, 20);
  // The picture follows the strip's height.
  ASSERT_TRUE(MoveWindow(wf, 0, 0, 256, 200));
  EXPECT_EQ(WaterfallPictureHeight(wf), 200 - scale_h);
}

TEST(Waterfall, PointerIsToldWithItsFrequencyAndLabelledOnTheScale) {
  Window win;
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  EXPECT_TRUE(std::isnan(WaterfallPointerHz(wf)));
  const std::string text = "250 \xC3\xF6";  // "250 Гц"
  ASSERT_TRUE(SetWaterfallPointerText(wf, text));
  win.commands.clear();
  window_driver::MoveMouse(wf, 64, 100);
  EXPECT_DOUBLE_EQ(WaterfallPointerHz(wf), HzOfColumn(64, 256));
  ASSERT_FALSE(win.commands.empty());
  EXPECT_EQ(win.commands.back(), MakeWParam(9, WFN_POINTER));
  // The label sits on the scale centred under the pointer.
  const int picture_h = WaterfallPictureHeight(wf);
  const int label_w = MeasureText(wf, text).w + 8;
  const int left = std::max(0, 64 - label_w / 2);
  window_driver::Picture p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(left + 1, picture_h + 1), kPointerBack);
  EXPECT_NE(p.At(left + label_w + 2, picture_h + 1), kPointerBack);

  win.commands.clear();
  window_driver::MouseLeaves(wf);
  EXPECT_TRUE(std::isnan(WaterfallPointerHz(wf)));
  EXPECT_EQ(win.commands, (std::vector<WPARAM>{MakeWParam(9, WFN_POINTER)}));
  p = window_driver::Paint(wf);
  EXPECT_NE(p.At(left + 1, picture_h + 1), kPointerBack);
}

TEST(Waterfall, MarksSitWhereTheSignalWasHeardAndMoveDownWithTheRows) {
  Window win;
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  const std::vector<std::uint8_t> quiet(100, 0);
  ASSERT_TRUE(AddWaterfallRow(wf, quiet.data(), 100));
  EXPECT_FALSE(MarkWaterfall(wf, std::nan(""), true));
  EXPECT_FALSE(MarkWaterfall(nullptr, 250.0, true));
  ASSERT_TRUE(MarkWaterfall(wf, 250.0, true));
  ASSERT_TRUE(MarkWaterfall(wf, 750.0, false));
  const int x_passed = WaterfallColumnOfHz(wf, 250.0);
  const int x_failed = WaterfallColumnOfHz(wf, 750.0);
  window_driver::Picture p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(x_passed, 1), kMarkPassed);
  EXPECT_EQ(p.At(x_failed, 1), kMarkFailed);
  EXPECT_EQ(p.At(x_passed, 40), kLevel0);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(AddWaterfallRow(wf, quiet.data(), 100));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(x_passed, 40), kMarkPassed);
  EXPECT_EQ(p.At(x_failed, 40), kMarkFailed);
  EXPECT_EQ(p.At(x_passed, 1), kLevel0);
}

// A signal under way: a bar from the row it began on up to the newest, with a head
// there, following the newest row and moved when told; once decoded, a diamond on its last
// row. A click within a mark's band, on its rows or a few pixels off them, tells its key.
TEST(Waterfall, SignalsUnderWayAreMarkedAndAClickOnAMarkPicksIt) {
  Window win;
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 380, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);
  const std::vector<std::uint8_t> quiet(100, 0);
  const auto rows = [&](int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(AddWaterfallRow(wf, quiet.data(), 100));
  };
  const auto mark = [&](std::uint64_t key, double hz, double width, WaterfallMarkKind kind) {
    WaterfallSignalMark m;
    m.key = key;
    m.hz = hz;
    m.width_hz = width;
    m.kind = kind;
    return MarkWaterfallSignal(wf, m);
  };
  // The key of the mark a click at (hz, y) picks.
  const auto click = [&](double hz, int y) {
    window_driver::Click(wf, static_cast<int>(hz * 0.256), y);
    return WaterfallClickMark(wf);
  };
  rows(1);
  EXPECT_FALSE(mark(0, 250.0, 200.0, WaterfallMarkKind::Open));  // no key
  EXPECT_FALSE(mark(7, std::nan(""), 200.0, WaterfallMarkKind::Open));
  EXPECT_FALSE(mark(7, 250.0, -1.0, WaterfallMarkKind::Open));
  EXPECT_EQ(WaterfallClickMark(wf), 0u);
  ASSERT_TRUE(mark(7, 250.0, 200.0, WaterfallMarkKind::Open));  // band 150..350 Hz
  ASSERT_TRUE(mark(8, 750.0, 100.0, WaterfallMarkKind::Open));  // band 700..800 Hz
  ASSERT_TRUE(MarkWaterfall(wf, 500.0, true));                  // a decoded one of no key
  rows(40);
  const int x7 = WaterfallColumnOfHz(wf, 250.0);
  window_driver::Picture p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(x7, 20), kMarkOpen);      // the bar, from its first row (40) to the newest
  EXPECT_EQ(p.At(x7 + 3, 5), kMarkOpen);   // its head on the newest row
  EXPECT_EQ(p.At(x7, 60), kLevel0);        // nothing before it began
  EXPECT_EQ(p.At(x7 + 2, 20), kMarkOpen);  // five pixels wide
  EXPECT_EQ(p.At(x7 + 4, 20), kLevel0);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 750.0), 20), kMarkOpen);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 500.0), 40), kMarkPassed);
  // Told a new place, it moves there.
  ASSERT_TRUE(mark(7, 260.0, 200.0, WaterfallMarkKind::Open));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 260.0), 20), kMarkOpen);
  EXPECT_NE(p.At(x7 - 2, 20), kMarkOpen);

  // Clicks: within a band on the mark's rows or near them, the nearest mark's key; off its
  // band, below its first row, or on a mark of no key, none.
  struct Case {
    double hz;
    int y;
    std::uint64_t key;
  };
  for (const Case& c : {Case{300.0, 20, 7}, Case{170.0, 2, 7}, Case{300.0, 46, 7}, Case{300.0, 60, 0},
                        Case{400.0, 20, 0}, Case{720.0, 30, 8}, Case{500.0, 40, 0}})
    EXPECT_EQ(click(c.hz, c.y), c.key) << c.hz << " Hz at " << c.y;
  EXPECT_DOUBLE_EQ(WaterfallClickHz(wf), HzOfColumn(static_cast<int>(500.0 * 0.256), 256));

  // Decoded: a diamond on the newest row, the bar gone; it goes down with the rows, and a
  // click on the rows it was heard on still picks it.
  ASSERT_TRUE(mark(7, 262.0, 200.0, WaterfallMarkKind::Passed));
  rows(40);
  const int x = WaterfallColumnOfHz(wf, 262.0);
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(x, 40), kMarkPassed);
  EXPECT_EQ(p.At(x, 20), kLevel0);
  EXPECT_EQ(p.At(x, 60), kLevel0);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 750.0), 60), kMarkOpen);  // the other one still heard
  for (const Case& c : {Case{300.0, 60, 7}, Case{300.0, 34, 7}, Case{300.0, 20, 0}, Case{300.0, 95, 0}})
    EXPECT_EQ(click(c.hz, c.y), c.key) << c.hz << " Hz at " << c.y;
  ASSERT_TRUE(mark(8, 750.0, 100.0, WaterfallMarkKind::Failed));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(WaterfallColumnOfHz(wf, 750.0), 0), kMarkFailed);
}

}  // namespace
