// The program's window, its controls, menus, message boxes and message loop.
//
// The main window talks to the program's window procedure with the classic window
// messages (create, move, size, min/max tracking size, command, close, destroy), so the
// application code reads like a window procedure. All text is Windows-1251 bytes.
//
// Threads: every function may be called from any thread. On the GUI thread it runs at
// once; from another thread it runs on the GUI thread and returns when that is done
// (calls made before the loop runs wait for it). Without a window system, and once the
// message loop has ended, calls from other threads return at once with the failure value
// and touch nothing, so a worker can never hang the shutdown. The window procedure runs
// on the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window or a control. Handles stay valid (as inert values) for the whole run; calls on
// a destroyed window or control do nothing and fail.
struct Control;
using HWND = Control*;

// The window procedure: window, message, two parameters, result.
using WndProcFn = std::function<LRESULT(HWND, std::uint32_t, WPARAM, LPARAM)>;

// Messages delivered to the window procedure.
inline constexpr std::uint32_t WM_CREATE = 0x0001;         // children may be created now; -1 aborts creation
inline constexpr std::uint32_t WM_DESTROY = 0x0002;        // the window is going away
inline constexpr std::uint32_t WM_MOVE = 0x0003;           // lParam: client origin on screen (x low, y high)
inline constexpr std::uint32_t WM_SIZE = 0x0005;           // lParam: client width (low 16 bits), height (high)
inline constexpr std::uint32_t WM_CLOSE = 0x0010;          // close box; DefWindowProc destroys the window
inline constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;  // lParam: MINMAXINFO* to fill (outer sizes)
inline constexpr std::uint32_t WM_COMMAND = 0x0111;        // wParam: control or menu id (low 16), code (high 16)

// Notification codes in the high 16 bits of a WM_COMMAND's wParam; lParam is the control.
inline constexpr std::uint16_t BN_CLICKED = 0x0000;    // push button pressed (menus send 0 too)
inline constexpr std::uint16_t EN_SETFOCUS = 0x0100;   // a pane got the keyboard focus
inline constexpr std::uint16_t EN_KILLFOCUS = 0x0200;  // a pane lost the keyboard focus
inline constexpr std::uint16_t EN_CHANGE = 0x0300;     // a pane's text changed (typed or set)
inline constexpr std::uint16_t EN_CLICK = 0x0700;      // a pane was clicked with the mouse
inline constexpr std::uint16_t SPN_DRAG = 0x0900;      // a splitter is being dragged (SplitterDragY)
inline constexpr std::uint16_t SPN_RELEASED = 0x0901;  // the drag of a splitter ended

// WM_SIZE's wParam.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// A window position that leaves the choice to the desktop.
inline constexpr std::int32_t CW_USEDEFAULT = std::numeric_limits<std::int32_t>::min();

inline constexpr int IDOK = 1;

constexpr std::uint16_t LoWord(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t HiWord(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM MakeWParam(std::uint16_t lo, std::uint16_t hi) {
  return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}
constexpr LPARAM MakeLParam(std::uint16_t lo, std::uint16_t hi) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16));
}

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Right and bottom are exclusive.
struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// Filled by the window procedure on WM_GETMINMAXINFO: the outer (frame) size limits, pixels.
// Fields left at 0 mean no limit.
struct MINMAXINFO {
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

enum class ControlKind {
  StatusBar,  // one text part, docked at the bottom of the client area by itself
  Edit,       // multi-line text pane, wraps, scrolls as text is added; a vertical scroll bar
              // only while the text overflows. Tab and Shift+Tab move the keyboard focus
              // on through the panes and buttons in the order they were made
  ReadOnlyPane,  // a pane as Edit for the operator to read, select and copy (the mouse,
                 // Ctrl+A, Ctrl+C), not to type into; not in the Tab order (a click
                 // gives it the focus). The program writes it as an Edit's (SetWindowText,
                 // SendChar); it tells the same notifications
  Button,     // push button, text centred
  Splitter,   // a bar across the window that the operator drags up or down with the
              // mouse (a resize pointer over it); it moves nothing itself: it tells
              // the window procedure SPN_DRAG and SPN_RELEASED
};

// A menu item: a command (id != 0, no items), a popup (items not empty, or a `fill`),
// or a separator (empty text, id 0, no items). Texts are Windows-1251 and may carry '&'
// mnemonics ("&&" is a plain '&'); a tab separates a command's text from the shortcut
// shown at its right ("Архив\tCtrl+L"). A popup with `fill` gets its items from it each
// time it opens (on the GUI thread), so it can list what is there at that moment.
struct MenuItem {
  std::string text;
  std::uint16_t id = 0;
  bool checked = false;
  std::vector<MenuItem> items;
  std::function<std::vector<MenuItem>()> fill;
  bool IsPopup() const { return !items.empty() || static_cast<bool>(fill); }
};

inline MenuItem MenuCommand(std::string text, std::uint16_t id, bool checked = false) {
  return MenuItem{std::move(text), id, checked, {}, {}};
}
inline MenuItem MenuPopup(std::string text, std::vector<MenuItem> items) {
  return MenuItem{std::move(text), 0, false, std::move(items), {}};
}
inline MenuItem MenuFilledPopup(std::string text, std::function<std::vector<MenuItem>()> fill) {
  return MenuItem{std::move(text), 0, false, {}, std::move(fill)};
}
inline MenuItem MenuSeparator() { return MenuItem{}; }

struct WindowSpec {
  std::string title;                    // Windows-1251
  std::int32_t x = CW_USEDEFAULT;       // outer frame, screen coordinates
  std::int32_t y = CW_USEDEFAULT;
  bool centred = false;                 // instead of x, y: centred on the main screen's work area
  std::int32_t width = 400;             // outer frame size
  std::int32_t height = 200;
  std::vector<MenuItem> menu;           // the menu bar: popups of commands
  std::uint32_t background = 0xC0C0C0;  // client area colour, 0xRRGGBB (light grey)
  WndProcFn proc;
};

enum class MessageBoxIcon { None, Warning };

// True when a window can be shown: the display named by QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY answers, or a platform that needs no display (offscreen) was chosen.
bool DisplayAvailable();

// Sets up the window system once per process; false when no display is available (the
// caller reports that no window can be made). argc and argv must outlive the program.
bool InitUi(int& argc, char** argv);

// Creates and shows the main window. The window procedure gets WM_GETMINMAXINFO, then
// WM_CREATE (where it creates the controls and may move the window), then WM_SIZE and
// WM_MOVE once shown. Returns nullptr when the window system is not set up or WM_CREATE
// returned -1.
HWND CreateMainWindow(const WindowSpec& spec);

// Creates a child control of the main window at (x, y), width w, height h in client
// coordinates (the client area starts below the menu bar). A status bar ignores the
// geometry: it docks at the bottom of the client area, before every WM_SIZE.
HWND CreateControl(HWND parent, ControlKind kind, std::uint16_t id, int x, int y, int w, int h,
                   std::string_view text);

// What the window procedure returns for messages it leaves alone. WM_CLOSE destroys the
// window; everything else gives 0.
LRESULT DefWindowProc(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam);

// Destroys a window (WM_DESTROY reaches the window procedure first) or a control.
bool DestroyWindow(HWND hwnd);

// Ends the message loop with this exit code (also when called before the loop runs).
void PostQuitMessage(int exit_code);

// Runs the message loop until PostQuitMessage; returns its exit code. From then on calls
// from other threads fail at once.
int RunMessageLoop();

// From now on SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) close the
// program in order, as its exit command does: every main window is destroyed
// (WM_DESTROY reaches its window procedure) and the message loop ends; without a main
// window the loop is ended directly. The handlers only write to a pipe that the message
// loop watches. Call on the GUI thread after InitUi; false when it cannot be set up.
bool CloseOnSignals();

// When a close request of CloseOnSignals has not ended the message loop within
// `grace_ms` (the window system does not answer: a stopped X server holds the GUI thread
// in a call), `fallback` runs instead, on a thread of its own, and the process ends at
// once with its result (no destructors of statics run). Once the loop has ended it never
// runs. Call on the GUI thread; an empty function turns it off.
void SetCloseFallback(int grace_ms, std::function<int()> fallback);

// The work areas of the screens (without panels and docks), screen coordinates; empty
// without a window system.
std::vector<RECT> ScreenWorkAreas();

// Main window: outer frame rectangle, screen coordinates. Control: client coordinates.
// Any values are safe: sizes are cut to what the window system takes.
bool MoveWindow(HWND hwnd, int x, int y, int w, int h);
RECT GetWindowRect(HWND hwnd);  // outer rectangle in screen coordinates; zero when gone
RECT GetClientRect(HWND hwnd);  // (0, 0, client width, client height)

// A main window's outer frame rectangle as restoring it gives it back: while it is
// maximised or minimised, the frame it had before, else GetWindowRect's; screen
// coordinates, zero when gone.
RECT GetNormalWindowRect(HWND main);
// Whether a main window is maximised now.
bool IsWindowMaximised(HWND main);
// Maximises a main window, or gives it its normal frame back; false when it is gone.
bool ShowWindowMaximised(HWND main, bool maximised);

// The size of one line of `cp1251` in the control's font, in the pixels the window's
// geometry is given in (device pixels in the Win32 backend): the width of the text and
// the height of a line. Zero for a control that is gone.
struct TextSize {
  int w = 0;
  int h = 0;
};
TextSize MeasureText(HWND control, std::string_view cp1251);

// Device pixels per pixel of the program's layout in this window: the window's dots per
// inch over 96 (1.5 at 144 DPI), for the program to multiply its pixel sizes by. The
// Win32 backend works in device pixels and follows the monitor the window is on: when
// that changes, the fonts change and the window hears WM_SIZE again. Qt's sizes are
// device-independent already: 1.0 there. 1.0 for a window that is gone.
double PixelScale(HWND hwnd);

// Text of a pane, button, status bar or the window title. In a pane, line breaks read as
// CR LF; CR LF, a lone CR and a lone LF all set a line break; the caret goes to the start.
bool SetWindowText(HWND hwnd, std::string_view cp1251);
std::string GetWindowText(HWND hwnd);
// A pane's whole text as UTF-8, every character as it was typed or pasted (line breaks
// as CR LF): GetWindowText shows a character Windows-1251 lacks as '?', this keeps it.
// Empty for anything but a pane.
std::string GetPaneTextUtf8(HWND edit);

// Types one byte at a pane's caret as the keyboard would: a character is inserted
// (replacing any selection), 8 deletes backwards, 9 is a tab, 13 a line break, 10 a line
// break unless it follows a 13 (CR LF makes one break), other control bytes do nothing.
bool SendChar(HWND edit, unsigned char byte);
// Adds `cp1251` at the end of a pane's text, each byte meaning what it does to SendChar
// (as if typed with the caret at the end), in one go, and keeps the end in view when it
// was. The operator's caret and selection stay where they are.
bool AppendText(HWND edit, std::string_view cp1251);

bool SetStatusText(HWND status_bar, std::string_view cp1251);

// The status bar's permanent parts, right of its text, left to right: each as wide as its
// text, with `tip` (may be empty) shown while the pointer rests on it, and an `alert`
// part in white on red. An empty list leaves the text alone in the bar.
//
// The text has the room first. The bar tries, in this order, until the text fits: the
// parts as they are, beside one line of text; the parts' short texts; the text over two
// lines (the bar grows, and the window procedure hears WM_SIZE again with the same
// client size, so that it lays the controls out above the taller bar); the alert parts
// alone beside the two lines. A text longer than that ends its second line in "…" and
// shows whole while the pointer rests on it. A part showing its short text shows its
// whole text with its tip.
struct StatusPart {
  std::string text;  // Windows-1251
  std::string tip;   // Windows-1251; line breaks as LF
  bool alert = false;
  std::string short_text;  // Windows-1251: shown instead of `text` when the room is short; empty: `text`
  bool operator==(const StatusPart&) const = default;
};
bool SetStatusParts(HWND status_bar, const std::vector<StatusPart>& parts);
std::vector<StatusPart> GetStatusParts(HWND status_bar);

// How the status bar shows its text now: on how many lines, whether it is in view whole,
// and the parts' texts as shown (a short text where the room is short; a part that gave
// way is left out).
struct StatusView {
  int lines = 0;
  bool whole = false;
  std::vector<std::string> parts;  // Windows-1251
};
StatusView GetStatusView(HWND status_bar);

// Where a splitter is being dragged to: the y, in its main window's client coordinates,
// that its top edge would have; meaningful from SPN_DRAG to SPN_RELEASED.
int SplitterDragY(HWND splitter);

// Window icon (small and large) from SVG data, or from a file or resource path (":/...")
// holding SVG or a bitmap. Pictures are cached, so setting the same icon again is cheap.
bool SetWindowIconSvg(HWND hwnd, std::string_view svg);
bool SetWindowIconFile(HWND hwnd, std::string_view path);

bool SetFocus(HWND hwnd);
// The control that has the keyboard focus, when it is one of the program's; else nullptr.
HWND GetFocus();

// Runs `fn` on the GUI thread and returns when it has run (at once on the GUI thread);
// false, without running it, when it cannot run (no window system, loop ended).
bool RunOnUiThread(const std::function<void()>& fn);

// A keyboard shortcut of the main window: the key sequence, in the portable form
// "Ctrl+Return", "Esc", "Ctrl+Q", sends WM_COMMAND with `id` (through the message loop)
// whichever of the window's controls has the focus. False when the window is gone or
// the sequence is not understood.
bool AddShortcut(HWND main, std::string_view keys, std::uint16_t id);

// Shows a shortcut menu at the mouse cursor and waits until it closes. A chosen item
// reaches the owner's window procedure as WM_COMMAND after this returns (through the
// message loop). Returns the chosen id, 0 when the menu was dismissed.
int TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items);

// Checks or unchecks every item with this command id in the main window's menu bar;
// false when it has none.
bool CheckMenuItem(HWND main, std::uint16_t id, bool checked);

// A modal message box with one button, "ОК"; owner may be nullptr. The text is wrapped to
// the box's width where the window system chooses, except at its own line breaks. Without
// a window system the text goes to standard error. Returns IDOK.
int MessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon);

// A modal window with a long text (the program's description), for what a message box
// would show taller than the screen: the text wrapped to the window's width and
// scrolled inside it, selectable and copyable; the window as tall as the text needs but
// no taller (nor wider) than the work area of the owner's screen, centred on the owner
// (on the main screen without one); one OK button, which Enter and Esc press too; no
// maximise button. owner may be nullptr. The message box hook (SetMessageBoxHook) stands
// in for it too; without a window system the text goes to standard error. Returns IDOK.
int ShowTextWindow(HWND owner, std::string_view text, std::string_view caption);

// The texts of the OK and Cancel buttons of message boxes and forms (Windows-1251; "OK"
// and "Cancel" until set). Call on the GUI thread.
void SetDialogButtonTexts(std::string_view ok, std::string_view cancel);

// Test hooks (set on the GUI thread; an empty function restores the real thing). With a
// hook set, message boxes and shortcut menus are not shown: the hook is called instead,
// and a popup hook's result is the chosen id.
using MessageBoxHook = std::function<int(std::string_view text, std::string_view caption, MessageBoxIcon)>;
using PopupMenuHook = std::function<int(const std::vector<MenuItem>& items)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetPopupMenuHook(PopupMenuHook hook);

}  // namespace platform
