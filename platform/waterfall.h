// The waterfall strip: a scrolling picture of the received audio's spectrum, newest row
// at the top, above a frequency scale (ticks, and labels in Hz spaced so that they never
// crowd). The band the modem uses is marked by its edges and its centre, labelled, and
// shaded on the scale, not over the picture (a weak signal inside it shows as it is);
// where the pointer is, a line through the picture and a label on the scale give its
// frequency; signals the station hears are marked where they are heard while their frames
// are under way, and where they were heard once decoded; the receive
// level (a bar with an overload mark) and a short caption sit in the top corner farther
// from the band and are left out where they would cover it. A click tells the window
// procedure which frequency was picked. Also the timer that lets the window procedure
// fetch rows at a steady rate.
//
// Same rules as platform/ui.h: any thread, run on the GUI thread; failure values
// without a window system or on a destroyed control.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui.h"

namespace platform {

// WM_COMMAND code (high 16 bits of wParam): the waterfall was clicked; WaterfallClickHz
// tells where.
inline constexpr std::uint16_t WFN_CLICK = 0x0800;
// WM_COMMAND code: the pointer moved over the waterfall or left it; WaterfallPointerHz
// tells where.
inline constexpr std::uint16_t WFN_POINTER = 0x0801;

// Rows are shown one per pixel row, or squeezed into the picture when it has fewer pixel
// rows than this: thirty seconds of rows at ten a second are always in view.
inline constexpr int kWaterfallMinRowsShown = 300;
// Rows kept: two minutes at ten a second.
inline constexpr int kWaterfallKeptRows = 1200;

// Delivered to the main window's procedure; wParam: the timer id.
inline constexpr std::uint32_t WM_TIMER = 0x0113;

// A waterfall of the main window at (x, y), w x h in client coordinates, whose rows
// span low_hz (left edge) to high_hz (right edge). Its window text is the caption.
HWND CreateWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, double low_hz, double high_hz);

// Adds the newest row: `count` levels 0..255 spread evenly over the span, left to right
// (level i is drawn over the span's i-th of `count` equal parts).
bool AddWaterfallRow(HWND waterfall, const std::uint8_t* levels, int count);

// Marks the band from low_hz to high_hz and labels its edges and its centre, the
// centre's label followed by `unit` (Windows-1251, e.g. "Гц").
bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz, std::string_view unit = {});

// The receive level bar, drawn before the caption: kWaterfallLevelLowDbfs (empty) to 0
// dBFS (full), green, yellow from kWaterfallLevelWarnDbfs, red from
// kWaterfallLevelHotDbfs; beside it a box lit red while `overload` holds. NaN: no bar.
inline constexpr double kWaterfallLevelLowDbfs = -60.0;
inline constexpr double kWaterfallLevelWarnDbfs = -12.0;
inline constexpr double kWaterfallLevelHotDbfs = -3.0;
bool SetWaterfallLevel(HWND waterfall, double dbfs, bool overload);

// Marks a signal decoded at `hz` on the newest row, green when its check passed, red when
// not; the mark moves down with the rows.
bool MarkWaterfall(HWND waterfall, double hz, bool passed);

// A signal the station hears, marked under the caller's `key` (not 0). Open: its frame is
// under way: a yellow bar from the row it began on up to the newest row, with a square
// head there, that follows the newest row (the first call of a key begins it on the
// newest row; calls again move it to `hz`). Passed and Failed: its frame ended: the bar
// gives way to the green or red diamond of MarkWaterfall on the newest row, and the mark
// keeps the rows it was heard on for the clicks that pick it. `width_hz` is the signal's
// band (0: the mark's own size). False for key 0, a frequency not finite or a negative
// width.
enum class WaterfallMarkKind { Open, Passed, Failed };
struct WaterfallSignalMark {
  std::uint64_t key = 0;
  double hz = 0;
  double width_hz = 0;
  WaterfallMarkKind kind = WaterfallMarkKind::Open;
};
bool MarkWaterfallSignal(HWND waterfall, const WaterfallSignalMark& mark);

// How far above or below a mark's rows a click still picks it, pixels.
inline constexpr int kWaterfallMarkSlackPx = 8;

// The key of the mark the latest click picked: one whose band holds the click's
// frequency, on the rows from the mark's beginning to its end or within
// kWaterfallMarkSlackPx of them; of several, the one heard nearest the click's frequency.
// 0 when the click picked none, before any click, and for marks of MarkWaterfall.
std::uint64_t WaterfallClickMark(HWND waterfall);

// The frequency under the latest click, Hz; NaN before any.
double WaterfallClickHz(HWND waterfall);

// The frequency under the pointer, Hz; NaN while the pointer is not over the picture.
double WaterfallPointerHz(HWND waterfall);
// The text of the pointer's label on the scale (Windows-1251), shown while the pointer is
// over the picture; empty: no label, only the line.
bool SetWaterfallPointerText(HWND waterfall, std::string_view cp1251);

// Where things are drawn, in the waterfall's own pixels (tests): the column of a
// frequency's centre, and the height of the picture above the scale.
int WaterfallColumnOfHz(HWND waterfall, double hz);
int WaterfallPictureHeight(HWND waterfall);

// Every `ms` milliseconds the main window's procedure gets WM_TIMER with `id`, until
// KillTimer; setting an id again changes its period.
bool SetTimer(HWND main, std::uint16_t id, unsigned ms);
bool KillTimer(HWND main, std::uint16_t id);

}  // namespace platform
