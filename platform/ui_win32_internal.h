// Shared internals of platform/ui.h over the Win32 API: the record behind each handle,
// the layer's GUI-thread state, and what its parts give each other (text conversion,
// cross-thread calls, controls, menus and icons). Included by platform/*_win32.cpp only.
//
// platform/ui.h is included first: <windows.h> then defines the same message names as
// macros with the same values, so both spellings agree; the few function-like names the
// two share (MessageBox, GetWindowText, ...) are undefined and the W functions are
// called by their own names.
#pragma once

#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>

#undef MessageBox
#undef GetWindowText
#undef SetWindowText
#undef DefWindowProc

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Control {
  enum class Kind { Main, StatusBar, Edit, Button, Waterfall };
  Kind kind = Kind::Main;
  std::uint16_t id = 0;
  ::HWND native = nullptr;  // null once the window is gone
  Control* main = nullptr;  // the main window (itself for the main window)
  bool destroyed = false;

  // Main window only.
  WndProcFn proc;
  ::HBRUSH background = nullptr;
  ::HMENU menubar = nullptr;
  std::vector<Control*> status_bars;
  bool creating = false;
  bool destroying = false;
  int sized_w = -1;  // last client size told to the window procedure
  int sized_h = -1;
  struct Shortcut {
    UINT vk;
    bool ctrl, shift, alt;
    std::uint16_t id;
  };
  std::vector<Shortcut> shortcuts;

  // Panes only: the last byte typed was a CR, so an LF right after it adds no break.
  bool after_cr = false;
};

namespace detail {

// ---------------------------------------------------------------------------------------
// Text conversion at the edge of the layer (ui_text_win32.cpp): Windows-1251 through the
// system's code-page conversion, so the window is right whatever the ANSI code page is.

std::wstring FromCp1251(std::string_view s);
std::string ToCp1251(std::wstring_view s);  // characters the code page lacks become '?'

// What the user types or pastes: characters the code page lacks become '?'.

// Pane text: CR LF, lone CR and lone LF all become the edit control's CR LF.
std::wstring PaneTextFromCp1251(std::string_view s);

// UTF-8 (file names) to and from UTF-16.
std::wstring FromUtf8(std::string_view s);
std::string ToUtf8(std::wstring_view s);

// ---------------------------------------------------------------------------------------
// Calls from other threads (ui_dispatch_win32.cpp).

// On the GUI thread, in InitUi: makes the hidden message-only window that runs them.
bool StartGuiCalls(::HINSTANCE instance);

// Runs fn on the GUI thread and waits for it. False when it did not run: no window
// system, or calls from other threads are closed (the message loop has ended).
bool CallOnGui(const std::function<void()>& fn);

// Opens calls from other threads; closing refuses new calls and releases every thread
// still waiting, without running its call.
void OpenGuiCalls();
void CloseGuiCalls();

// Tells a waiting console handler that the message loop has ended.
void LoopEnded();

// True on the thread that runs the window.
bool OnGuiThread();

// The hidden window that runs calls and close requests (posted messages reach it).
::HWND DispatchWindow();

// Runs f on the GUI thread; `fallback` when it could not run.
template <class R, class F>
R OnGui(R fallback, F&& f) {
  R result = fallback;
  CallOnGui([&] { result = f(); });
  return result;
}

// ---------------------------------------------------------------------------------------
// GUI-thread state and the windows' messages (ui_window_win32.cpp).

struct UiState {
  ::HINSTANCE instance = nullptr;
  ::HFONT font = nullptr;  // the desktop's message font, for every control
  unsigned font_dpi = 96;  // the dots per inch `font` is made for
  ::LOGFONTW message_font{};  // the desktop's message font at the system's dots per inch
  std::vector<::HFONT> old_fonts;  // fonts of earlier DPIs, which dialogs may still use
  std::deque<std::unique_ptr<Control>> controls;  // handles live for the whole run
  std::map<std::string, std::pair<::HICON, ::HICON>> icons;  // small, large
  MessageBoxHook message_box_hook;
  PopupMenuHook popup_hook;
  bool loop_running = false;
};

UiState& State();

// Dots per inch of the system (the primary monitor) and of a window's monitor (the
// system's where the window system cannot tell).
unsigned SystemDpi();
unsigned WindowDpi(::HWND native);

// The window class of main windows.
inline constexpr wchar_t kMainClass[] = L"VeskorMainWindow";

Control* NewControl(Control::Kind kind);
bool Alive(const Control* c);
Control* FromNative(::HWND native);
LRESULT Deliver(Control* main, std::uint32_t msg, WPARAM w, LPARAM l);
void Notify(Control* c, std::uint16_t code);

// Every main window goes the way of the exit command; without one the loop ends.
void CloseInOrder();

// The pane's own handling of typing, pasting and clicks (ui_controls_win32.cpp).
void SubclassPane(Control* c);

// Shows the pane's vertical scroll bar only while its text overflows (ui_controls_win32.cpp).
void FitPaneScrollBar(Control* c);

// A key press of the message loop that is a main window's shortcut: its command is posted
// and the key goes no further (ui_shortcuts_win32.cpp).
bool TakeShortcut(const ::MSG& m);

// A message of the message loop that the archive view's keyboard handling took
// (ui_archive_view_win32.cpp).
bool ArchiveViewMessage(::MSG& m);

// Window classes of the waterfall, the archive view and the form dialog, registered in
// InitUi.
bool RegisterWaterfallClass(::HINSTANCE instance);
bool RegisterArchiveViewClass(::HINSTANCE instance);
bool RegisterFormClass(::HINSTANCE instance);
inline constexpr wchar_t kWaterfallClass[] = L"VeskorWaterfall";
inline constexpr wchar_t kArchiveViewClass[] = L"VeskorArchiveView";
inline constexpr wchar_t kFormClass[] = L"VeskorForm";

// ---------------------------------------------------------------------------------------
// Menus (ui_menus_win32.cpp).

::HMENU BuildMenu(const std::vector<MenuItem>& items, bool popup);

}  // namespace detail
}  // namespace platform
