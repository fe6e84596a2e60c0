// The text pane's own handling on top of the system's edit control: pasted text goes in
// as plain text, as it is, a mouse click is
// told to the window procedure as EN_CLICK, and the vertical scroll bar shows only while
// the text overflows (the edit control with WS_VSCROLL would show it always). And the
// splitter: a bar of our own class that tells its parent where it is being dragged to.
#include <cstdint>
#include <string>

#include "platform/win32/ui_internal.h"

namespace platform::detail {
namespace {

std::wstring ClipboardText(::HWND owner) {
  std::wstring text;
  if (!::OpenClipboard(owner)) return text;
  if (::HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

LRESULT CALLBACK PaneProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l, UINT_PTR, DWORD_PTR data) {
  auto* c = reinterpret_cast<Control*>(data);
  switch (msg) {
    case WM_PASTE: {
      // Plain text only, as it is: whether it can be sent is checked when sending is
      // asked for, where the operator is told which character cannot. Nothing goes into
      // a read-only pane.
      if (c->read_only) return 0;
      const std::wstring text = ClipboardText(hwnd);
      ::SendMessageW(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<::LPARAM>(text.c_str()));
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const LRESULT r = ::DefSubclassProc(hwnd, msg, w, l);
      Notify(c, EN_CLICK);
      return r;
    }
    case WM_SIZE:
    case WM_SETFONT: {
      const LRESULT r = ::DefSubclassProc(hwnd, msg, w, l);
      FitPaneScrollBar(c);
      return r;
    }
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(hwnd, PaneProc, 1);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(hwnd, msg, w, l);
}

// Lines the pane's client area holds whole.
int VisibleLines(::HWND hwnd) {
  ::RECT r{};
  ::SendMessageW(hwnd, EM_GETRECT, 0, reinterpret_cast<::LPARAM>(&r));
  const ::HDC dc = ::GetDC(hwnd);
  const auto font = reinterpret_cast<::HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0));
  const ::HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(SYSTEM_FONT));
  ::TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return tm.tmHeight > 0 ? (r.bottom - r.top) / tm.tmHeight : 0;
}

bool Overflows(::HWND hwnd) {
  return static_cast<int>(::SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0)) > VisibleLines(hwnd);
}

// The splitter's top edge for the pointer at `y` of its own client area, in its parent's
// client coordinates.
int DragTop(::HWND bar, int y, int grab) {
  ::POINT p{0, y};
  ::MapWindowPoints(bar, ::GetParent(bar), &p, 1);
  return p.y - grab;
}

void TellParent(::HWND bar, std::uint16_t code) {
  ::SendMessageW(::GetParent(bar), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(bar), code), reinterpret_cast<::LPARAM>(bar));
}

LRESULT CALLBACK SplitterProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  Control* c = FromNative(hwnd);
  const int y = static_cast<short>(HIWORD(l));
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (c == nullptr) break;
      c->drag_grab = y;
      ::SetCapture(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      if (c == nullptr || c->drag_grab < 0) break;
      c->drag_y = DragTop(hwnd, y, c->drag_grab);
      TellParent(hwnd, SPN_DRAG);
      return 0;
    case WM_LBUTTONUP:
      if (c == nullptr || c->drag_grab < 0) break;
      c->drag_y = DragTop(hwnd, y, c->drag_grab);
      c->drag_grab = -1;
      TellParent(hwnd, SPN_DRAG);
      ::ReleaseCapture();  // WM_CAPTURECHANGED finds the drag over
      TellParent(hwnd, SPN_RELEASED);
      return 0;
    case WM_CAPTURECHANGED:
      // The capture taken away mid-drag (another window, a menu): the drag ends where it is.
      if (c != nullptr && c->drag_grab >= 0) {
        c->drag_grab = -1;
        TellParent(hwnd, SPN_RELEASED);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      ::PAINTSTRUCT ps{};
      const ::HDC dc = msg == WM_PAINT ? ::BeginPaint(hwnd, &ps) : reinterpret_cast<::HDC>(w);
      ::RECT r{};
      ::GetClientRect(hwnd, &r);
      ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
      // A raised grip line across the middle of the bar.
      const int mid = r.bottom / 2;
      ::RECT light{0, mid - 1, r.right, mid};
      ::RECT dark{0, mid, r.right, mid + 1};
      ::FillRect(dc, &light, ::GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      ::FillRect(dc, &dark, ::GetSysColorBrush(COLOR_BTNSHADOW));
      if (msg == WM_PAINT) ::EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

bool RegisterControlClass(::HINSTANCE instance, const wchar_t* name, ::WNDPROC proc, const wchar_t* cursor,
                          ::HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, cursor);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return ::RegisterClassExW(&wc) != 0;
}

bool RegisterSplitterClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kSplitterClass, SplitterProc, IDC_SIZENS);
}

void FitPaneScrollBar(Control* c) {
  if (!Alive(c) || c->kind != Control::Kind::Edit) return;
  const ::HWND hwnd = c->native;
  const bool shown = (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
  const bool want = Overflows(hwnd);
  if (want != shown) ::ShowScrollBar(hwnd, SB_VERT, want);
}

void SubclassPane(Control* c) { ::SetWindowSubclass(c->native, PaneProc, 1, reinterpret_cast<DWORD_PTR>(c)); }

}  // namespace platform::detail
