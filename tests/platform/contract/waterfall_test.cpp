// The contract of platform/waterfall.h on every backend: rows drawn newest on top and
// moving down, the band marked, the caption in the corner, a click told as WFN_CLICK with
// its frequency, and the main window's timers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui.h"
#include "platform/waterfall.h"
#include "window_driver.h"

namespace {

using namespace platform;

constexpr std::uint32_t kLevel0 = 0x000018;    // the waterfall's colour of level 0
constexpr std::uint32_t kLevel255 = 0xFFFFFF;  // and of level 255
constexpr std::uint32_t kBandEdge = 0xFF5050;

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
    spec.height = 400;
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
  EXPECT_EQ(CreateWaterfall(win.main, 9, 0, 0, 256, 64, 1000.0, 1000.0), nullptr);  // an empty span
  EXPECT_EQ(CreateWaterfall(nullptr, 9, 0, 0, 256, 64, 0.0, 1000.0), nullptr);
  // 256 x 64 pixels over 0..1000 Hz: a row is one pixel high, 1 Hz is 0.256 pixels.
  const HWND wf = CreateWaterfall(win.main, 9, 0, 0, 256, 64, 0.0, 1000.0);
  ASSERT_NE(wf, nullptr);

  // Bins 40..49 of 100 (400..500 Hz, x 102..128) at full level.
  std::vector<std::uint8_t> row(100, 0);
  for (int i = 40; i < 50; ++i) row[static_cast<std::size_t>(i)] = 255;
  EXPECT_FALSE(AddWaterfallRow(wf, nullptr, 100));
  EXPECT_TRUE(AddWaterfallRow(wf, row.data(), 0));  // no levels, no row
  ASSERT_TRUE(AddWaterfallRow(wf, row.data(), static_cast<int>(row.size())));
  window_driver::Picture p = window_driver::Paint(wf);
  ASSERT_EQ(p.width, 256);
  ASSERT_EQ(p.height, 64);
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

  // The band 500..600 Hz (x 128..154): edges drawn, the inside lighter than outside.
  ASSERT_TRUE(SetWaterfallBand(wf, 500.0, 600.0));
  p = window_driver::Paint(wf);
  EXPECT_EQ(p.At(128, 30), kBandEdge);
  EXPECT_EQ(p.At(154, 30), kBandEdge);
  EXPECT_GT(p.At(140, 30) & 0xFF0000, 0u);
  EXPECT_EQ(p.At(170, 30), kLevel0);
  // The caption sits on a dark box in the top right corner.
  ASSERT_TRUE(SetWindowText(wf, "\xC2\xEE\xE4\xE0"));  // "Вода"
  EXPECT_EQ(GetWindowText(wf), "\xC2\xEE\xE4\xE0");
  p = window_driver::Paint(wf);
  EXPECT_LT(p.At(253, 3), kLevel0);
  EXPECT_EQ(p.At(4, 3), kLevel0);

  // A click at x 64 is 250 Hz, told as WFN_CLICK from the waterfall.
  EXPECT_TRUE(std::isnan(WaterfallClickHz(wf)));
  win.commands.clear();
  win.command_sources.clear();
  window_driver::Click(wf, 64, 10);
  EXPECT_DOUBLE_EQ(WaterfallClickHz(wf), 250.0);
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
  EXPECT_TRUE(std::isnan(WaterfallClickHz(wf)));
  EXPECT_FALSE(KillTimer(win.main, 7));
}

}  // namespace
