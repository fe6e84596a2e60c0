// The waterfall strip: a scrolling picture of the received audio's spectrum, newest row
// at the top, with the band the modem uses marked, a short caption in its corner, and
// a click that tells the window procedure which frequency was picked. Also the timer
// that lets the window procedure fetch rows at a steady rate.
//
// Same rules as platform/ui.h: any thread, run on the GUI thread; failure values
// without a window system or on a destroyed control.
#pragma once

#include <cstdint>

#include "platform/ui.h"

namespace platform {

// WM_COMMAND code (high 16 bits of wParam): the waterfall was clicked; WaterfallClickHz
// tells where.
inline constexpr std::uint16_t WFN_CLICK = 0x0800;

// Delivered to the main window's procedure; wParam: the timer id.
inline constexpr std::uint32_t WM_TIMER = 0x0113;

// A waterfall of the main window at (x, y), w x h in client coordinates, whose rows
// span low_hz (left edge) to high_hz (right edge). Its window text is the caption.
HWND CreateWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, double low_hz, double high_hz);

// Adds the newest row: `count` levels 0..255 spread evenly over the span, left to right.
bool AddWaterfallRow(HWND waterfall, const std::uint8_t* levels, int count);

// Marks the band from low_hz to high_hz (and its centre).
bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz);

// The frequency under the latest click, Hz; NaN before any.
double WaterfallClickHz(HWND waterfall);

// Every `ms` milliseconds the main window's procedure gets WM_TIMER with `id`, until
// KillTimer; setting an id again changes its period.
bool SetTimer(HWND main, std::uint16_t id, unsigned ms);
bool KillTimer(HWND main, std::uint16_t id);

}  // namespace platform
