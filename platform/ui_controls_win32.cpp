// The text pane's own handling on top of the system's edit control: pasted text goes in
// as plain text, as it is, a mouse click is
// told to the window procedure as EN_CLICK, and the vertical scroll bar shows only while
// the text overflows (the edit control with WS_VSCROLL would show it always).
#include <string>

#include "platform/ui_win32_internal.h"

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
      // asked for, where the operator is told which character cannot.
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

}  // namespace

void FitPaneScrollBar(Control* c) {
  if (!Alive(c) || c->kind != Control::Kind::Edit) return;
  const ::HWND hwnd = c->native;
  const bool shown = (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
  const bool want = Overflows(hwnd);
  if (want != shown) ::ShowScrollBar(hwnd, SB_VERT, want);
}

void SubclassPane(Control* c) { ::SetWindowSubclass(c->native, PaneProc, 1, reinterpret_cast<DWORD_PTR>(c)); }

}  // namespace platform::detail
