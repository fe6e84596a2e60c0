// What a person does to a window and sees of it, for the contract tests of the window
// headers: one implementation per backend (tests/platform/qt/window_driver.cpp,
// tests/platform/win32/window_driver.cpp), so that the tests themselves use nothing but
// the headers of platform/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace window_driver {

// Handles the window system's pending events (posted commands, timers, paints, the
// shortcuts of the message loop) until `done` or `ms` milliseconds; false on the time-out.
bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 5000);
// Handles what is pending now.
void ProcessEvents();

// The left mouse button pressed and released at (x, y) of a control's client area.
void Click(platform::HWND control, int x, int y);

// The mouse moved to (x, y) of a control's client area with no button down; and away
// from the control.
void MoveMouse(platform::HWND control, int x, int y);
void MouseLeaves(platform::HWND control);

// The left mouse button pressed at (x, from_y) of a control's client area, the mouse
// moved with it down to (x, to_y), and released there.
void DragVertically(platform::HWND control, int x, int from_y, int to_y);

// The items of the menu bar's popup at `index` as the operator sees them on opening it
// (Windows-1251 texts, separators empty).
std::vector<std::string> OpenMenuBarPopup(platform::HWND main, int index);

// A key with its modifiers in the portable form of AddShortcut ("Ctrl+Return", "Esc",
// "F5", "Q", "Tab", "Shift+Tab"), pressed while `focus` has the keyboard focus, and handled.
void PressKey(platform::HWND focus, std::string_view keys);

// The main window made the active one, as a click on its frame does.
void Activate(platform::HWND main);

// Whether a control has the keyboard focus.
bool HasFocus(platform::HWND control);

// The close box of a main window clicked.
void ClickCloseBox(platform::HWND main);

// Whether a pane shows its vertical scroll bar.
bool PaneScrollBarShown(platform::HWND pane);

// Whether the menu bar's item with this command id shows a check mark.
bool MenuItemChecked(platform::HWND main, std::uint16_t id);

// The band view of the main window `main` (platform/band_view.h): a click on row `row` of
// its list, as the mouse gives it; a key pressed in its list ("Return", "Down", "Home",
// "Ctrl+C", "Esc"); and the clipboard's text (Windows-1251).
void ClickBandViewRow(platform::HWND main, std::size_t row);
void PressBandViewKey(platform::HWND main, std::string_view keys);
std::string ClipboardText();

// A control's client area as painted: 0xRRGGBB, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};
Picture Paint(platform::HWND control);

}  // namespace window_driver
