// platform/ui.h over the Win32 API: the main window and its messages, the message loop,
// geometry, window texts, focus and message boxes. The main window is a plain
// overlapped window of our own class; its window procedure passes the messages of
// platform/ui.h on to the program's and keeps the status bars docked.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {

// The object is a function-local static, built on the first call, so it can be used from any
// initialiser without depending on the order of globals. Callers share the one instance and may
// hold the reference for the life of the program.
UiState& State() {
  static UiState state;
  return state;
}

// Falls back to 96, the DPI of unscaled Windows, when the screen gives no device context or no
// value. The result is therefore above zero, which matters because FontForDpi divides by it.
unsigned SystemDpi() {
  const ::HDC dc = ::GetDC(nullptr);
  const int dpi = dc != nullptr ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc != nullptr) ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

unsigned WindowDpi(::HWND native) {
  // Windows 10 and later; looked up so that the program still starts on older ones.
  using GetDpiForWindowFn = UINT(WINAPI*)(::HWND);
  // The lookup runs once, and a null result is remembered too, so older systems go straight to
  // SystemDpi. GetProcAddress returns a generic function pointer, which has to be cast to the real
  // signature before it is called.
  static const auto get = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get != nullptr && native != nullptr) {
    const UINT dpi = get(native);
    if (dpi != 0) return dpi;
  }
  return SystemDpi();
}

// The null check is needed for correct matching: a main window's record has a null native handle
// after WM_NCDESTROY, so a search for null could return a dead control.
Control* FromNative(::HWND native) {
  if (native == nullptr) return nullptr;
  // The newest first: a handle value of a destroyed window may come back for a new one.
  return State().controls.FindNewest([native](const Control& c) { return c.native == native; });
}

}  // namespace detail

using namespace detail;

namespace {

// The main window being made: it gets messages before CreateWindowExW returns.
Control* g_creating = nullptr;

// WM_SIZE carries width and height in 16 bits each. A width of 70000 is told as 65535; a bare cast
// would wrap it to 4464.
std::uint16_t Clamp16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// A native status bar works out its own place at the bottom of its parent when it gets WM_SIZE, so
// zeros are enough as arguments. The parts are laid out afterwards, when the bar has its new
// width.
void DockStatusBars(Control* main) {
  for (Control* sb : main->status_bars) {
    if (!Alive(sb)) continue;
    ::SendMessageW(sb->native, WM_SIZE, 0, 0);
    LayOutStatusParts(sb);
  }
}

// WM_SIZE with the client size, once per size (again after `sized_w` is cleared); asked
// while the window procedure lays out, told after it.
void TellSize(Control* main) {
  if (main->creating || !Alive(main) || ::IsIconic(main->native)) return;
  if (main->telling_size) {
    main->size_again = true;
    return;
  }
  main->telling_size = true;
  do {
    main->size_again = false;
    ::RECT r{};
    ::GetClientRect(main->native, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (!Alive(main) || (w == main->sized_w && h == main->sized_h)) break;
    main->sized_w = w;
    main->sized_h = h;
    const WPARAM kind = ::IsZoomed(main->native) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Deliver(main, WM_SIZE, kind, MakeLParam(Clamp16(w), Clamp16(h)));
  } while (main->size_again && Alive(main));
  main->telling_size = false;
}

void TellMove(Control* main) {
  if (main->creating || !Alive(main) || ::IsIconic(main->native)) return;
  ::POINT origin{0, 0};
  ::ClientToScreen(main->native, &origin);
  // Client origins may be negative on a monitor left of or above the main one, so they are cut to
  // 16 bits instead of clamped: -8 travels as 0xFFF8 and reads back as -8 through a signed 16-bit
  // cast.
  Deliver(main, WM_MOVE, 0,
          MakeLParam(static_cast<std::uint16_t>(origin.x), static_cast<std::uint16_t>(origin.y)));
}

// The program fills a structure of the layer's own, and only its positive fields are copied over.
// A limit left at zero or below keeps the value the system had put in the native structure.
void ApplyMinMax(Control* main, ::MINMAXINFO* native) {
  MINMAXINFO info;
  Deliver(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  if (info.ptMinTrackSize.x > 0) native->ptMinTrackSize.x = info.ptMinTrackSize.x;
  if (info.ptMinTrackSize.y > 0) native->ptMinTrackSize.y = info.ptMinTrackSize.y;
  if (info.ptMaxTrackSize.x > 0) native->ptMaxTrackSize.x = info.ptMaxTrackSize.x;
  if (info.ptMaxTrackSize.y > 0) native->ptMaxTrackSize.y = info.ptMaxTrackSize.y;
}

// What the main window's children tell it, passed on as platform/ui.h's notifications.
void ChildCommand(Control* main, ::WPARAM w, ::LPARAM l) {
  const auto code = static_cast<std::uint16_t>(HIWORD(w));
  // Menu commands arrive without a window handle. They are passed on with a notification code of
  // 0, whatever the high word held, so the program can tell them from control notifications.
  if (l == 0) {  // a menu command
    Deliver(main, WM_COMMAND, MakeWParam(static_cast<std::uint16_t>(LOWORD(w)), 0), 0);
    return;
  }
  Control* child = FromNative(reinterpret_cast<::HWND>(l));
  if (child == nullptr || child->main != main) return;
  if (child->kind == Control::Kind::Button && code == BN_CLICKED) Notify(child, code);
  if (child->kind == Control::Kind::Splitter && (code == SPN_DRAG || code == SPN_RELEASED)) Notify(child, code);
  // EN_CHANGE passes through both this test and the next. The scroll bar is fitted first, so it
  // already suits the new text when the program hears of the change.
  if (child->kind == Control::Kind::Edit && code == EN_CHANGE) FitPaneScrollBar(child);
  if (child->kind == Control::Kind::Edit && (code == EN_SETFOCUS || code == EN_KILLFOCUS || code == EN_CHANGE))
    Notify(child, code);
}

// The message font for `dpi` dots per inch, made once per DPI.
::HFONT FontForDpi(unsigned dpi) {
  UiState& s = State();
  // Only the current font is reused; the ones in old_fonts are not searched.
  if (s.font != nullptr && s.font_dpi == dpi) return s.font;
  ::LOGFONTW lf = s.message_font;
  // message_font was measured at the system DPI, so its height is scaled from there. A height of
  // -12 with a system DPI of 96 becomes -18 at 144; the minus sign, which asks for character
  // height, survives MulDiv.
  lf.lfHeight = ::MulDiv(lf.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  const ::HFONT font = ::CreateFontIndirectW(&lf);
  // On failure the font and its DPI stay as they were, so text can still be drawn and the next
  // call for this DPI tries again.
  if (font == nullptr) return s.font;
  // The replaced font is kept, not deleted: WM_SETFONT does not hand over ownership, and controls
  // go on using the old handle until ChangeDpi has sent them the new one.
  if (s.font != nullptr) s.old_fonts.push_back(s.font);
  s.font = font;
  s.font_dpi = dpi;
  return font;
}

// The window moved to a monitor of another DPI: its controls get the font for it, the
// window takes the size the system proposes, and the program lays it out again.
constexpr UINT kWmDpiChanged = 0x02E0;
// The controls get their font before the window is resized, because SetWindowPos can send WM_SIZE
// at once and the program may measure text while laying out.
void ChangeDpi(Control* main, unsigned dpi, const ::RECT& proposed) {
  const ::HFONT font = FontForDpi(dpi);
  State().controls.ForEach([&](const Control& child) {
    if (child.main == main && &child != main && Alive(&child))
      ::SendMessageW(child.native, WM_SETFONT, reinterpret_cast<::WPARAM>(font), TRUE);
  });
  ::SetWindowPos(main->native, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // No client width is negative, so the next TellSize finds a difference. If the window is
  // minimised now, that call returns early and the mark remains until the window is restored.
  main->sized_w = -1;  // told again even when the client size stayed
  DockStatusBars(main);
  TellSize(main);
}

void MarkDestroyed(Control* main) { State().controls.MarkDestroyed(main); }

LRESULT CALLBACK MainProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  Control* c = FromNative(hwnd);
  if (c == nullptr && g_creating != nullptr) {
    c = g_creating;
    c->native = hwnd;
  }
  if (c == nullptr) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_GETMINMAXINFO:
      ApplyMinMax(c, reinterpret_cast<::MINMAXINFO*>(l));
      return 0;
    case WM_CREATE:
      if (Deliver(c, WM_CREATE, 0, 0) == -1 || c->destroyed) {
        MarkDestroyed(c);
        return -1;
      }
      return 0;
    case WM_SIZE:
      if (w != SIZE_MINIMIZED) {
        DockStatusBars(c);
        TellSize(c);
      }
      return 0;
    case WM_MOVE:
      TellMove(c);
      return 0;
    case kWmDpiChanged:
      ChangeDpi(c, HIWORD(w), *reinterpret_cast<const ::RECT*>(l));
      return 0;
    case WM_TIMER:
      if (!c->destroyed) Deliver(c, WM_TIMER, w, 0);
      return 0;
    case WM_COMMAND:
      ChildCommand(c, w, l);
      return 0;
    case WM_INITMENUPOPUP:
      FillMenuOnOpen(reinterpret_cast<::HMENU>(w));
      return 0;
    case WM_MENUCHAR:
      if (const LRESULT chosen = MenuCharOfOtherLayout(reinterpret_cast<::HMENU>(l), LOWORD(w), HIWORD(w)))
        return chosen;
      break;
    case WM_CTLCOLORSTATIC: {
      // A read-only pane keeps a pane's colours (the system gives it the dialog's).
      const Control* pane = FromNative(reinterpret_cast<::HWND>(l));
      if (Alive(pane) && pane->kind == Control::Kind::Edit && pane->read_only) {
        ::SetBkColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_WINDOW));
        ::SetTextColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    }
    case WM_DRAWITEM:
      if (DrawStatusPart(*reinterpret_cast<const ::DRAWITEMSTRUCT*>(l))) return TRUE;
      break;
    case WM_CLOSE:
      if (!c->destroyed) Deliver(c, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      // Destroyed by the system (the session ends) rather than by DestroyWindow.
      if (!c->destroyed && !c->destroying) {
        c->destroying = true;
        Deliver(c, WM_DESTROY, 0, 0);
        MarkDestroyed(c);
      }
      ForgetMenu(c->menubar);  // about to be destroyed with the window
      return 0;
    case WM_NCDESTROY:
      MarkDestroyed(c);
      c->native = nullptr;
      break;
    case WM_ERASEBKGND: {
      ::RECT r{};
      ::GetClientRect(hwnd, &r);
      ::FillRect(reinterpret_cast<::HDC>(w), &r, c->background);
      return 1;
    }
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The program closes as with its exit command; the process may end soon after.
      if (w != FALSE) CloseInOrder(State().controls);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

// The work area of the main monitor (the screen less the task bar), screen coordinates.
::RECT PrimaryWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const ::HMONITOR primary = ::MonitorFromPoint(::POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary != nullptr && ::GetMonitorInfoW(primary, &info)) return info.rcWork;
  ::RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

// Window system coordinates and sizes stay far from the int limits.
constexpr int kCoordLimit = 1 << 24;
// With both limited to 2^24, a position plus a size is at most 2^25, so adding them cannot
// overflow an int.
int Coord(int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }
int Size(int v) { return std::clamp(v, 0, kCoordLimit); }

}  // namespace

namespace detail {
::RECT WorkAreaOf(::HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const ::HMONITOR monitor = window != nullptr ? ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                                               : ::MonitorFromPoint(::POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) return info.rcWork;
  return PrimaryWorkArea();
}

::POINT CentredOn(::HWND owner, int w, int h) {
  const ::RECT area = WorkAreaOf(owner);
  ::RECT over = area;
  if (owner != nullptr) ::GetWindowRect(owner, &over);
  const int left = static_cast<int>(area.left), top = static_cast<int>(area.top);
  const int x = (static_cast<int>(over.left) + static_cast<int>(over.right)) / 2 - w / 2;
  const int y = (static_cast<int>(over.top) + static_cast<int>(over.bottom)) / 2 - h / 2;
  return ::POINT{std::clamp(x, left, std::max(left, static_cast<int>(area.right) - w)),
                 std::clamp(y, top, std::max(top, static_cast<int>(area.bottom) - h))};
}

void StatusBarHeightChanged(Control* main) {
  if (!IsMainWindow(main)) return;
  main->sized_w = -1;
  TellSize(main);
}
}  // namespace detail

bool DisplayAvailable() { return ::GetDesktopWindow() != nullptr; }

bool InitUi(int&, char**) {
  UiState& s = State();
  if (s.instance != nullptr) return true;
  s.instance = ::GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES;
  ::InitCommonControlsEx(&icc);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = s.instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = ::LoadIconW(s.instance, MAKEINTRESOURCEW(101));  // the program's own, when it carries one
  wc.lpszClassName = kMainClass;
  if (::RegisterClassExW(&wc) == 0) return false;
  if (!RegisterWaterfallClass(s.instance) || !RegisterArchiveViewClass(s.instance) ||
      !RegisterBandViewClass(s.instance) || !RegisterFormClass(s.instance) || !RegisterSplitterClass(s.instance) ||
      !RegisterTextWindowClass(s.instance))
    return false;

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    s.message_font = metrics.lfMessageFont;
    s.font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    s.font_dpi = SystemDpi();
  }
  if (s.font == nullptr) s.font = static_cast<::HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  return StartGuiCalls(s.instance);
}

HWND CreateMainWindow(const WindowSpec& look) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    UiState& s = State();
    Control* c = State().controls.Add(Control::Kind::Main);
    // A main window is its own main, so code holding any control can reach the top window through
    // the same field, as ShowMessageBox does.
    c->main = c;
    c->proc = look.proc;
    const std::uint32_t rgb = look.background;
    // The colour comes as 0xRRGGBB, while a COLORREF keeps red in the lowest byte: 0x204060 turns
    // into 0x604020.
    c->background = ::CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    if (!look.menu.empty()) c->menubar = BuildMenu(look.menu, false);
    OpenGuiCalls();

    // Until the window is shown, the window procedure hears only WM_GETMINMAXINFO and
    // WM_CREATE; then WM_SIZE and WM_MOVE once, in that order.
    c->creating = true;
    // The size asked for is in layout pixels: device pixels at the system's DPI.
    const int dpi = static_cast<int>(SystemDpi());
    // At 144 DPI a width of 800 layout pixels becomes 1200 device pixels.
    const int width = Size(::MulDiv(look.width, dpi, 96));
    const int height = Size(::MulDiv(look.height, dpi, 96));
    // One default coordinate makes both default, so a half-given position is left to the system.
    bool place = look.x != CW_USEDEFAULT && look.y != CW_USEDEFAULT;
    int x = place ? Coord(look.x) : CW_USEDEFAULT;
    int y = place ? Coord(look.y) : CW_USEDEFAULT;
    if (look.centred) {
      const ::RECT area = PrimaryWorkArea();
      place = true;
      // A window 800 wide on a work area 1920 wide starts 560 from its left edge. One larger than
      // the area starts at the edge itself, which keeps the title bar within reach.
      x = static_cast<int>(area.left) + std::max(0, static_cast<int>(area.right - area.left) - width) / 2;
      y = static_cast<int>(area.top) + std::max(0, static_cast<int>(area.bottom - area.top) - height) / 2;
    }
    g_creating = c;
    const ::HWND native =
        ::CreateWindowExW(0, kMainClass, FromCp1251(look.title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, x, y,
                          width, height, nullptr, c->menubar, s.instance, nullptr);
    // Cleared as soon as the call returns, or MainProc would take a later unknown window for this
    // one.
    g_creating = nullptr;
    // The second test catches a program that destroyed the window from within WM_CREATE.
    if (native == nullptr || c->destroyed) {
      MarkDestroyed(c);
      c->native = nullptr;
      return nullptr;
    }
    ::ShowWindow(native, SW_SHOW);
    ::UpdateWindow(native);
    // Showing the window sends sizes and moves of its own, which TellSize and TellMove drop while
    // the flag is set. It is lowered only now, so the program hears of the final state once.
    c->creating = false;
    DockStatusBars(c);
    TellSize(c);
    TellMove(c);
    return c;
  });
}

HWND CreateControl(HWND parent, ControlKind kind, std::uint16_t id, int x, int y, int w, int h,
                   std::string_view text) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    if (!IsMainWindow(parent)) return nullptr;
    const ::HMENU child_id = reinterpret_cast<::HMENU>(static_cast<std::uintptr_t>(id));
    ::HINSTANCE inst = State().instance;
    ::HWND native = nullptr;
    Control* c = nullptr;
    switch (kind) {
      case ControlKind::StatusBar:
        c = State().controls.Add(Control::Kind::StatusBar);
        native = ::CreateWindowExW(0, STATUSCLASSNAMEW, FromCp1251(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, parent->native, child_id,
                                   inst, nullptr);
        break;
      case ControlKind::Edit:
      case ControlKind::ReadOnlyPane: {
        c = State().controls.Add(Control::Kind::Edit);
        c->read_only = kind == ControlKind::ReadOnlyPane;
        const DWORD typed = c->read_only ? ES_READONLY : WS_TABSTOP | ES_WANTRETURN;
        native = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", PaneTextFromCp1251(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | typed, Coord(x),
                                   Coord(y), Size(w), Size(h), parent->native, child_id, inst, nullptr);
        break;
      }
      case ControlKind::Button:
        c = State().controls.Add(Control::Kind::Button);
        native = ::CreateWindowExW(0, L"BUTTON", FromCp1251(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, Coord(x), Coord(y), Size(w),
                                   Size(h), parent->native, child_id, inst, nullptr);
        break;
      case ControlKind::Splitter:
        c = State().controls.Add(Control::Kind::Splitter);
        native = ::CreateWindowExW(0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE, Coord(x), Coord(y), Size(w), Size(h),
                                   parent->native, child_id, inst, nullptr);
        break;
    }
    c->id = id;
    c->main = parent;
    c->native = native;
    if (native == nullptr) {
      c->destroyed = true;
      return nullptr;
    }
    ::SendMessageW(native, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);
    if (kind == ControlKind::Edit || kind == ControlKind::ReadOnlyPane) {
      ::SendMessageW(native, EM_SETLIMITTEXT, 0, 0);
      SubclassPane(c);
      FitPaneScrollBar(c);
    }
    if (kind == ControlKind::StatusBar) {
      parent->status_bars.push_back(c);
      c->status_text = FromCp1251(text);
      DockStatusBars(parent);
    }
    return c;
  });
}

// Gives 1.5 for a window at 144 DPI. A control uses the DPI of its main window, and a dead handle
// gives 1.0.
double PixelScale(HWND hwnd) {
  return OnGui(1.0, [&] {
    if (!Alive(hwnd)) return 1.0;
    const Control* main = hwnd->main != nullptr ? hwnd->main : hwnd;
    return Alive(main) ? WindowDpi(main->native) / 96.0 : 1.0;
  });
}

bool DestroyWindow(HWND hwnd) {
  return OnGui(false, [&] {
    const ::HWND native = Alive(hwnd) ? hwnd->native : nullptr;
    if (!BeginDestroy(State().controls, hwnd) || native == nullptr) return false;
    // A status bar leaves its window's list before it is destroyed, so docking no longer visits
    // it. For other controls the removal finds nothing and changes nothing.
    if (hwnd->kind != Control::Kind::Main) {
      auto& bars = hwnd->main->status_bars;
      bars.erase(std::remove(bars.begin(), bars.end(), hwnd), bars.end());
    }
    if (hwnd->kind == Control::Kind::StatusBar) ForgetStatusBar(hwnd);
    ::DestroyWindow(native);
    return true;
  });
}

void PostQuitMessage(int exit_code) {
  CallOnGui([&] {
    UiState& s = State();
    // The flag is kept beside the posted WM_QUIT because an inner loop may take that message.
    // RunMessageLoop looks at the flag before waiting, so it ends either way.
    s.quit_pending = true;
    s.quit_code = exit_code;
    ::PostQuitMessage(exit_code);  // also ends a message box's or a menu's own loop
  });
}

int RunMessageLoop() {
  UiState& s = State();
  if (DispatchWindow() == nullptr) return 0;
  s.loop_running = true;
  MSG m{};
  int code = 0;
  for (;;) {
    if (s.quit_pending) {
      code = s.quit_code;
      // The WM_QUIT posted with it must not end the next loop.
      while (::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
      }
      break;
    }
    const BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(m.wParam);
      break;
    }
    if (got < 0) break;
    if (TakeShortcut(m) || ArchiveViewMessage(m) || BandViewMessage(m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  s.quit_pending = false;
  s.loop_running = false;
  CloseGuiCalls();
  LoopEnded();
  return code;
}

namespace {
// Called for each monitor before EnumDisplayMonitors returns, so the pointer to the caller's local
// vector stays valid. A monitor that cannot be queried is left out, and TRUE carries on to the
// next.
BOOL CALLBACK AddWorkArea(::HMONITOR monitor, ::HDC, ::LPRECT, ::LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (::GetMonitorInfoW(monitor, &info)) {
    const ::RECT& r = info.rcWork;
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(RECT{r.left, r.top, r.right, r.bottom});
  }
  return TRUE;
}
}  // namespace

std::vector<RECT> ScreenWorkAreas() {
  return OnGui(std::vector<RECT>{}, [] {
    std::vector<RECT> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<::LPARAM>(&areas));
    return areas;
  });
}

bool MoveWindow(HWND hwnd, int x, int y, int w, int h) {
  // Tested before the clamping below, which would change the default marker into an ordinary
  // coordinate. With a default position a main window is only resized; a status bar ignores the
  // call but still reports success, as it docks itself.
  const bool place = x != CW_USEDEFAULT && y != CW_USEDEFAULT;
  x = Coord(x);
  y = Coord(y);
  w = Size(w);
  h = Size(h);
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    if (hwnd->kind == Control::Kind::Main) {
      ::SetWindowPos(hwnd->native, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (place ? 0 : SWP_NOMOVE));
    } else if (hwnd->kind != Control::Kind::StatusBar) {
      ::MoveWindow(hwnd->native, x, y, w, h, TRUE);
    }
    return true;
  });
}

RECT GetWindowRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    ::RECT n{};
    if (!Alive(hwnd) || !::GetWindowRect(hwnd->native, &n)) return r;
    return RECT{n.left, n.top, n.right, n.bottom};
  });
}

RECT GetNormalWindowRect(HWND main) {
  return OnGui(RECT{}, [&] {
    if (!IsMainWindow(main)) return RECT{};
    if (!::IsZoomed(main->native) && !::IsIconic(main->native)) return GetWindowRect(main);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!::GetWindowPlacement(main->native, &placement)) return GetWindowRect(main);
    // The normal frame is in work-area coordinates: moved by where the work area lies.
    const ::RECT& n = placement.rcNormalPosition;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromRect(&n, MONITOR_DEFAULTTONEAREST), &info);
    const LONG dx = info.rcWork.left - info.rcMonitor.left;
    const LONG dy = info.rcWork.top - info.rcMonitor.top;
    return RECT{n.left + dx, n.top + dy, n.right + dx, n.bottom + dy};
  });
}

bool IsWindowMaximised(HWND main) {
  return OnGui(false, [&] { return IsMainWindow(main) && ::IsZoomed(main->native) != 0; });
}

bool ShowWindowMaximised(HWND main, bool maximised) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    ::ShowWindow(main->native, maximised ? SW_MAXIMIZE : SW_RESTORE);
    return true;
  });
}

RECT GetClientRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    ::RECT n{};
    if (!Alive(hwnd) || !::GetClientRect(hwnd->native, &n)) return r;
    r.right = n.right - n.left;
    r.bottom = n.bottom - n.top;
    return r;
  });
}

namespace {
// The length reported may be larger than the text, so the string is cut to the count actually
// copied. The extra element is for the terminating zero: "abc" needs a buffer of 4 and ends with
// size 3.
std::wstring NativeText(::HWND native) {
  const int n = ::GetWindowTextLengthW(native);
  std::wstring w(static_cast<std::size_t>(std::max(0, n)) + 1, L'\0');
  const int got = ::GetWindowTextW(native, w.data(), static_cast<int>(w.size()));
  w.resize(static_cast<std::size_t>(std::max(0, got)));
  return w;
}
}  // namespace

bool SetWindowText(HWND hwnd, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    if (hwnd->kind == Control::Kind::Edit) {
      hwnd->after_cr = false;
      ::SetWindowTextW(hwnd->native, PaneTextFromCp1251(cp1251).c_str());
      ::SendMessageW(hwnd->native, EM_SETSEL, 0, 0);
      ::SendMessageW(hwnd->native, EM_SCROLLCARET, 0, 0);
      FitPaneScrollBar(hwnd);  // a multi-line edit tells no EN_CHANGE for WM_SETTEXT
    } else if (hwnd->kind == Control::Kind::StatusBar) {
      return SetStatusText(hwnd, cp1251);
    } else {
      ::SetWindowTextW(hwnd->native, FromCp1251(cp1251).c_str());
    }
    return true;
  });
}

std::string GetWindowText(HWND hwnd) {
  return OnGui(std::string(), [&] {
    if (!Alive(hwnd)) return std::string();
    if (hwnd->kind == Control::Kind::StatusBar) return ToCp1251(hwnd->status_text);
    return ToCp1251(NativeText(hwnd->native));
  });
}

std::string GetPaneTextUtf8(HWND edit) {
  return OnGui(std::string(), [&] {
    if (!Alive(edit) || edit->kind != Control::Kind::Edit) return std::string();
    return ToUtf8(NativeText(edit->native));
  });
}

bool SendChar(HWND edit, unsigned char byte) {
  return OnGui(false, [&] {
    const std::optional<TypedKey> key = TypeIntoPane(edit, byte);
    if (!key) return false;
    if (*key == TypedKey::Ignored) return true;
    std::wstring insert;
    switch (*key) {
      case TypedKey::Ignored:
      case TypedKey::Nothing:
        break;
      case TypedKey::Backspace:
        // The edit control's own backspace: a selection goes, or the character (a line
        // break as a whole) before the caret; a read-only pane takes it for the moment.
        if (edit->read_only) ::SendMessageW(edit->native, EM_SETREADONLY, FALSE, 0);
        ::SendMessageW(edit->native, WM_CHAR, 8, 0);
        if (edit->read_only) ::SendMessageW(edit->native, EM_SETREADONLY, TRUE, 0);
        break;
      case TypedKey::Tab:
        insert = L"\t";
        break;
      case TypedKey::LineBreak:
        insert = L"\r\n";
        break;
      case TypedKey::Character:
        insert = FromCp1251(std::string_view(reinterpret_cast<const char*>(&byte), 1));
        break;
    }
    if (!insert.empty())
      ::SendMessageW(edit->native, EM_REPLACESEL, TRUE, reinterpret_cast<::LPARAM>(insert.c_str()));
    ::SendMessageW(edit->native, EM_SCROLLCARET, 0, 0);
    return true;
  });
}

bool AppendText(HWND edit, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(edit) || edit->kind != Control::Kind::Edit) return false;
    const ::HWND native = edit->native;
    ::DWORD sel_start = 0, sel_end = 0;
    ::SendMessageW(native, EM_GETSEL, reinterpret_cast<::WPARAM>(&sel_start), reinterpret_cast<::LPARAM>(&sel_end));
    const auto length = [native] { return static_cast<::DWORD>(::GetWindowTextLengthW(native)); };
    const bool caret_at_end = sel_start == sel_end && sel_end >= length();
    const auto replace_at_end = [&](const std::wstring& with, ::DWORD from) {
      ::SendMessageW(native, EM_SETSEL, from, length());
      ::SendMessageW(native, EM_REPLACESEL, FALSE, reinterpret_cast<::LPARAM>(with.c_str()));
    };
    std::wstring run;  // characters in a row go in at once
    const auto put_run = [&] {
      if (!run.empty()) replace_at_end(run, length());
      run.clear();
    };
    for (const char ch : cp1251) {
      const auto byte = static_cast<unsigned char>(ch);
      switch (TypeIntoPane(edit, byte).value_or(TypedKey::Ignored)) {
        case TypedKey::Ignored:
        case TypedKey::Nothing:
          break;
        case TypedKey::Backspace: {
          put_run();
          // The character before the end goes, a line break (CR LF) as a whole.
          const std::wstring all = NativeText(native);
          const std::size_t n = all.size();
          if (n == 0) break;
          const bool line_break = n >= 2 && all[n - 2] == L'\r' && all[n - 1] == L'\n';
          replace_at_end(std::wstring(), static_cast<::DWORD>(n - (line_break ? 2 : 1)));
          break;
        }
        case TypedKey::Tab:
          run += L'\t';
          break;
        case TypedKey::LineBreak:
          run += L"\r\n";
          break;
        case TypedKey::Character:
          run += FromCp1251(std::string_view(&ch, 1));
          break;
      }
    }
    put_run();
    if (caret_at_end) {
      const ::DWORD end = length();
      ::SendMessageW(native, EM_SETSEL, end, end);
      ::SendMessageW(native, EM_SCROLLCARET, 0, 0);
    } else {
      ::SendMessageW(native, EM_SETSEL, sel_start, sel_end);
    }
    return true;
  });
}

HWND GetFocus() {
  return OnGui<HWND>(nullptr, []() -> HWND {
    // Windows reports focus per thread, so the question is asked inside OnGui. A focused window
    // that has no record in this layer gives null.
    Control* c = FromNative(::GetFocus());
    return Alive(c) ? c : nullptr;
  });
}

TextSize MeasureText(HWND control, std::string_view cp1251) {
  return OnGui(TextSize{}, [&] {
    if (!Alive(control)) return TextSize{};
    const ::HWND native = control->native;
    auto font = reinterpret_cast<::HFONT>(::SendMessageW(native, WM_GETFONT, 0, 0));
    if (font == nullptr) font = State().font;
    const ::HDC dc = ::GetDC(native);
    if (dc == nullptr) return TextSize{};
    const ::HGDIOBJ old = ::SelectObject(dc, font);
    const int width = DrawnTextWidth(dc, FromCp1251(cp1251));
    ::TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::ReleaseDC(native, dc);
    return TextSize{width, static_cast<int>(tm.tmHeight)};
  });
}

int SplitterDragY(HWND splitter) {
  return OnGui(0, [&] { return Alive(splitter) && splitter->kind == Control::Kind::Splitter ? splitter->drag_y : 0; });
}

// True means the handle was alive and the request was made. Windows may still refuse to bring a
// main window to the front.
bool SetFocus(HWND hwnd) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    if (hwnd->kind == Control::Kind::Main) {
      ::SetForegroundWindow(hwnd->native);
    } else {
      ::SetFocus(hwnd->native);
    }
    return true;
  });
}

namespace detail {

namespace {

// The OK button's text, put on the message box as it becomes active: a hook of this
// thread's window events, set only around the call (a box shown from within another's
// loop has its own, and the outer one's is back after it).
thread_local const wchar_t* t_box_ok = nullptr;

LRESULT CALLBACK BoxButtonHook(int code, ::WPARAM w, ::LPARAM l) {
  if (code == HCBT_ACTIVATE && t_box_ok != nullptr) {
    const auto window = reinterpret_cast<::HWND>(w);
    wchar_t cls[16] = {};
    ::GetClassNameW(window, cls, 16);
    if (std::wstring_view(cls) == L"#32770") {  // the box, not a window activated before it
      ::SetDlgItemTextW(window, IDOK, t_box_ok);
      GiveProgramIcon(window, ::GetWindow(window, GW_OWNER));
      t_box_ok = nullptr;
    }
  }
  return ::CallNextHookEx(nullptr, code, w, l);
}

}  // namespace

void ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon) {
  // Without a live owner there is no window to disable, so MB_TASKMODAL disables the thread's
  // top-level windows while the box is open.
  const UINT style = MB_OK | (icon == MessageBoxIcon::Warning ? MB_ICONWARNING : 0) | (Alive(owner) ? 0 : MB_TASKMODAL);
  const std::wstring ok = FromCp1251(DialogButtons().ok);
  // t_box_ok points into the local string ok, which must therefore outlive the MessageBoxW call.
  // The outer box's pointer is saved here and put back at the end.
  const wchar_t* const outer_ok = std::exchange(t_box_ok, ok.c_str());
  const ::HHOOK hook = ::SetWindowsHookExW(WH_CBT, BoxButtonHook, nullptr, ::GetCurrentThreadId());
  ::MessageBoxW(Alive(owner) ? owner->main->native : nullptr, FromCp1251(text).c_str(), FromCp1251(caption).c_str(),
                style);
  // If the hook could not be set, the box still appears, with the system's own button text.
  if (hook != nullptr) ::UnhookWindowsHookEx(hook);
  t_box_ok = outer_ok;
}

}  // namespace detail

}  // namespace platform
