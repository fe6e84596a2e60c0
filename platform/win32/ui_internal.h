// Shared internals of platform/ui.h over the Win32 API: the record behind each handle,
// the layer's GUI-thread state, and what its parts give each other (text conversion,
// cross-thread calls, controls, menus and icons). Included by platform/win32/*.cpp only.
//
// platform/ui.h is included first: <windows.h> then defines the same message names as
// macros with the same values, so both spellings agree; the few function-like names the
// two share (MessageBox, GetWindowText, ...) are undefined and the W functions are
// called by their own names.
#pragma once

#include "platform/ui.h"
#include "platform/status_fit.h"
#include "platform/ui_common.h"

#include <windows.h>
#include <commctrl.h>

#undef MessageBox
#undef GetWindowText
#undef SetWindowText
#undef DefWindowProc

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The record behind a handle: what every backend keeps (platform/ui_common.h) and the
// native window behind it.
struct Control : detail::ControlRecord {
  ::HWND native = nullptr;  // null once the window is gone

  // Main window only.
  ::HBRUSH background = nullptr;
  ::HMENU menubar = nullptr;
  struct Shortcut {
    UINT vk;
    bool ctrl, shift, alt;
    std::uint16_t id;
  };
  std::vector<Shortcut> shortcuts;

  // Status bars only: the text and the permanent parts right of it; how they are shown
  // (platform/status_fit.h: the fit, the text's lines, the parts shown, the height asked
  // of the bar's drawing area); the tooltip window that shows the tips (made with the
  // first tip) and the tips it has.
  std::wstring status_text;
  std::vector<StatusPart> status_parts;
  detail::StatusFit status_fit;
  std::vector<std::wstring> status_lines;
  std::vector<detail::ShownStatusPart> status_shown;
  int status_min_h = 0;
  ::HWND part_tips = nullptr;
  std::vector<std::wstring> status_tips;

  // Splitters only: where the drag has taken the top edge (main window's client y), and
  // where in the bar the press was while dragging (-1: not dragging).
  int drag_y = 0;
  int drag_grab = -1;

  bool HasWindow() const { return native != nullptr; }
};

namespace detail {

// ---------------------------------------------------------------------------------------
// Text conversion at the edge of the layer (ui_text.cpp): Windows-1251 through the
// system's code-page conversion, so the window is right whatever the ANSI code page is.

std::wstring FromCp1251(std::string_view s);
std::string ToCp1251(std::wstring_view s);  // characters the code page lacks become '?'

// What the user types or pastes: characters the code page lacks become '?'.

// Pane text: CR LF, lone CR and lone LF all become the edit control's CR LF.
std::wstring PaneTextFromCp1251(std::string_view s);

// The width of a line of text in the font selected into `dc`, as DrawTextW draws it
// (under Wine the text extent of a font can be narrower than what its drawing takes,
// with the glyphs of a linked font).
int DrawnTextWidth(::HDC dc, std::wstring_view text);

// UTF-8 (file names) to and from UTF-16.
std::wstring FromUtf8(std::string_view s);
std::string ToUtf8(std::wstring_view s);

// ---------------------------------------------------------------------------------------
// Calls from other threads (ui_dispatch.cpp): the shared queue (platform/ui_common.h),
// woken by a message posted to a hidden message-only window that runs it on the GUI
// thread (also inside a message box's or a menu's own loop).

// On the GUI thread, in InitUi: makes the hidden window.
bool StartGuiCalls(::HINSTANCE instance);

// Tells a waiting console handler that the message loop has ended.
void LoopEnded();

// The hidden window that runs calls and close requests (posted messages reach it).
::HWND DispatchWindow();

// ---------------------------------------------------------------------------------------
// GUI-thread state and the windows' messages (ui_window.cpp).

struct UiState {
  ::HINSTANCE instance = nullptr;
  ::HFONT font = nullptr;  // the desktop's message font, for every control
  unsigned font_dpi = 96;  // the dots per inch `font` is made for
  ::LOGFONTW message_font{};  // the desktop's message font at the system's dots per inch
  std::vector<::HFONT> old_fonts;  // fonts of earlier DPIs, which dialogs may still use
  ControlRegistry<Control> controls;
  std::map<std::string, std::pair<::HICON, ::HICON>> icons;  // small, large
  bool loop_running = false;
  // PostQuitMessage was called: the loop ends after the message it is handling, even
  // while other threads keep the queue busy (the system hands out WM_QUIT only once the
  // queue is empty).
  bool quit_pending = false;
  int quit_code = 0;
};

UiState& State();

// Where a window of w x h (outer) opens: centred on `owner` (on the main monitor's work
// area without one), kept inside the work area of the owner's monitor.
::POINT CentredOn(::HWND owner, int w, int h);
// The work area of the monitor a window is on (the main one for nullptr).
::RECT WorkAreaOf(::HWND window);

// Dots per inch of the system (the primary monitor) and of a window's monitor (the
// system's where the window system cannot tell).
unsigned SystemDpi();
unsigned WindowDpi(::HWND native);

// The window class of main windows.
inline constexpr wchar_t kMainClass[] = L"VeskorMainWindow";

Control* FromNative(::HWND native);

// The pane's own handling of typing, pasting and clicks (ui_controls.cpp).
void SubclassPane(Control* c);

// Shows the pane's vertical scroll bar only while its text overflows (ui_controls.cpp).
void FitPaneScrollBar(Control* c);

// A key press of the message loop that is a main window's shortcut: its command is posted
// and the key goes no further; F10: the menu bar's keyboard mode; or Tab / Shift+Tab in a
// pane or button of a main window: the focus moves on to the next / previous one and no
// tab is typed (ui_shortcuts.cpp).
bool TakeShortcut(const ::MSG& m);

// The status bar's text and parts laid out again for its width (ui_status.cpp); an
// owner-drawn part (the text, an alert) drawn for the main window's WM_DRAWITEM.
void LayOutStatusParts(Control* status_bar);
// A status bar changed its height: the main window's procedure hears WM_SIZE again
// (ui_window.cpp).
void StatusBarHeightChanged(Control* main);
bool DrawStatusPart(const ::DRAWITEMSTRUCT& item);
void ForgetStatusBar(Control* status_bar);

// A message of the message loop that the archive view's keyboard handling took
// (ui_archive_view.cpp), or the band view's (ui_band_view.cpp).
bool ArchiveViewMessage(::MSG& m);
bool BandViewMessage(::MSG& m);

// Registers a window class of the program's own: its procedure, cursor (a system
// cursor's id) and background (nullptr: the procedure paints it all).
bool RegisterControlClass(::HINSTANCE instance, const wchar_t* name, ::WNDPROC proc, const wchar_t* cursor,
                          ::HBRUSH background = nullptr);
// Window classes of the waterfall, the archive and band views and the form dialog,
// registered in InitUi.
bool RegisterWaterfallClass(::HINSTANCE instance);
bool RegisterArchiveViewClass(::HINSTANCE instance);
bool RegisterBandViewClass(::HINSTANCE instance);
bool RegisterFormClass(::HINSTANCE instance);
bool RegisterSplitterClass(::HINSTANCE instance);
bool RegisterTextWindowClass(::HINSTANCE instance);
inline constexpr wchar_t kWaterfallClass[] = L"VeskorWaterfall";
inline constexpr wchar_t kArchiveViewClass[] = L"VeskorArchiveView";
inline constexpr wchar_t kBandViewClass[] = L"VeskorBandView";
inline constexpr wchar_t kFormClass[] = L"VeskorForm";
inline constexpr wchar_t kSplitterClass[] = L"VeskorSplitter";
inline constexpr wchar_t kTextWindowClass[] = L"VeskorTextWindow";

// ---------------------------------------------------------------------------------------
// Menus and icons (ui_menus.cpp).

// A window of the program's own (a dialog, the archive view, a message box) gets the
// program's icon (its first icon resource), or, in a program without one, the icons of
// `owner` (may be nullptr).
void GiveProgramIcon(::HWND window, ::HWND owner);
// A window of the program's own gets the icon an SVG document of the program's stands for
// (as SetWindowIconSvg gives it); the program's icon when the document is none of them.
void GiveSvgIcon(::HWND window, std::string_view svg, ::HWND owner);

// A popup with a `fill` is built empty and filled each time it opens (FillMenuOnOpen).
::HMENU BuildMenu(const std::vector<MenuItem>& items, bool popup);
// WM_INITMENUPOPUP of a window that owns menus: a filled popup gets its items afresh.
void FillMenuOnOpen(::HMENU popup);
// A menu is about to be destroyed: its filled popups (and theirs) are forgotten.
void ForgetMenu(::HMENU menu);
// WM_MENUCHAR: a key typed in a menu (or with Alt) that is no item's mnemonic; the item
// whose mnemonic is the letter on that key in the other keyboard layout is chosen
// (MNC_EXECUTE), 0 (the system's beep) when none is.
LRESULT MenuCharOfOtherLayout(::HMENU menu, wchar_t typed, UINT flags);

}  // namespace detail
}  // namespace platform
