// The text window over the Win32 API (ShowTextWindow): a read-only multi-line edit that
// wraps and scrolls above an OK button, in a window of our own class sized to the text
// and to the work area of the owner's monitor. Modal as the form: the owner is disabled
// while its own message loop runs (calls from other threads still run in it).
#include <algorithm>
#include <string>
#include <utility>

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

constexpr int kTextId = 10;
constexpr int kTextWidth = 540;      // of the text, at 96 DPI
constexpr int kGap = 8;              // around and between the parts, at 96 DPI
constexpr int kButtonW = 90;
constexpr int kButtonH = 26;
constexpr double kScreenShare = 0.85;  // of the work area, at most, each way

struct TextWindow {
  ::HWND window = nullptr;
  ::HWND text = nullptr;
  ::HWND ok = nullptr;
  bool done = false;
};

TextWindow* g_text_window = nullptr;

int Scaled(int v) { return ::MulDiv(v, static_cast<int>(State().font_dpi), 96); }

LRESULT CALLBACK TextWindowProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  TextWindow* t = g_text_window;
  if (t == nullptr || hwnd != t->window) return ::DefWindowProcW(hwnd, msg, w, l);
  switch (msg) {
    case WM_COMMAND:
      if ((LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) && HIWORD(w) == BN_CLICKED) t->done = true;
      return 0;
    case WM_CLOSE:
      t->done = true;
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only text on the window's colour for text, as a document.
      if (reinterpret_cast<::HWND>(l) == t->text) {
        ::SetBkColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_WINDOW));
        ::SetTextColor(reinterpret_cast<::HDC>(w), ::GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

// The height the text takes at this width in the window's font.
int TextHeight(::HWND window, const std::wstring& text, int width) {
  const ::HDC dc = ::GetDC(window);
  const ::HGDIOBJ old = ::SelectObject(dc, State().font);
  ::RECT r{0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  ::TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return static_cast<int>(r.bottom - r.top) + static_cast<int>(tm.tmHeight);
}

}  // namespace

void ShowNativeTextWindow(HWND owner, std::string_view text, std::string_view caption) {
  const ::HWND owner_native = Alive(owner) ? owner->main->native : nullptr;
  TextWindow t;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  t.window = ::CreateWindowExW(WS_EX_DLGMODALFRAME, kTextWindowClass, FromCp1251(caption).c_str(), style, 0, 0, 0, 0,
                               owner_native, nullptr, State().instance, nullptr);
  if (t.window == nullptr) return;
  TextWindow* outer = std::exchange(g_text_window, &t);
  GiveProgramIcon(t.window, owner_native);
  const std::wstring shown = PaneTextFromCp1251(text);
  t.text = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", shown.c_str(),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                 ES_AUTOVSCROLL,
                             0, 0, 0, 0, t.window, reinterpret_cast<::HMENU>(static_cast<std::intptr_t>(kTextId)),
                             State().instance, nullptr);
  t.ok = ::CreateWindowExW(0, L"BUTTON", FromCp1251(DialogButtons().ok).c_str(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, t.window,
                           reinterpret_cast<::HMENU>(static_cast<std::intptr_t>(IDOK)), State().instance, nullptr);
  for (::HWND c : {t.text, t.ok}) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<::WPARAM>(State().font), FALSE);

  // As wide as a comfortable line and as tall as the text needs, within the work area of
  // the owner's monitor, centred on the owner.
  const ::RECT area = WorkAreaOf(owner_native);
  const int area_w = static_cast<int>(area.right - area.left);
  const int area_h = static_cast<int>(area.bottom - area.top);
  const int gap = Scaled(kGap);
  const int scroll_w = ::GetSystemMetrics(SM_CXVSCROLL);
  const int edge = 2 * ::GetSystemMetrics(SM_CXEDGE) + Scaled(8);  // the edit's border and margins
  ::RECT chrome{0, 0, 0, 0};
  ::AdjustWindowRectEx(&chrome, style, FALSE, WS_EX_DLGMODALFRAME);
  const int frame_w = static_cast<int>(chrome.right - chrome.left);
  const int frame_h = static_cast<int>(chrome.bottom - chrome.top);
  const int max_client_w = static_cast<int>(area_w * kScreenShare) - frame_w;
  const int max_client_h = static_cast<int>(area_h * kScreenShare) - frame_h;
  const int text_w = std::min(Scaled(kTextWidth), max_client_w - 2 * gap - scroll_w - edge);
  const int button_h = Scaled(kButtonH);
  const int client_w = text_w + 2 * gap + scroll_w + edge;
  const int text_h = std::min(TextHeight(t.window, shown, text_w) + edge, max_client_h - 3 * gap - button_h);
  const int client_h = text_h + 3 * gap + button_h;
  ::MoveWindow(t.text, gap, gap, client_w - 2 * gap, text_h, FALSE);
  ::MoveWindow(t.ok, (client_w - Scaled(kButtonW)) / 2, gap + text_h + gap, Scaled(kButtonW), button_h, FALSE);
  const int fw = client_w + frame_w;
  const int fh = client_h + frame_h;
  const ::POINT at = CentredOn(owner_native, fw, fh);
  ::SetWindowPos(t.window, nullptr, at.x, at.y, fw, fh, SWP_NOZORDER);

  if (owner_native != nullptr) ::EnableWindow(owner_native, FALSE);
  ::ShowWindow(t.window, SW_SHOW);
  ::SetFocus(t.ok);
  MSG m{};
  while (!t.done) {
    const BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(m.wParam));  // for the outer loop
      break;
    }
    // Enter (the default button) and Escape close it, wherever the focus is in it.
    if (m.message == WM_KEYDOWN && (m.wParam == VK_RETURN || m.wParam == VK_ESCAPE) &&
        (m.hwnd == t.window || ::IsChild(t.window, m.hwnd))) {
      t.done = true;
      continue;
    }
    if (::IsDialogMessageW(t.window, &m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  if (owner_native != nullptr) ::EnableWindow(owner_native, TRUE);
  ::DestroyWindow(t.window);
  g_text_window = outer;
  if (owner_native != nullptr) ::SetForegroundWindow(owner_native);
}

bool RegisterTextWindowClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kTextWindowClass, TextWindowProc, IDC_ARROW,
                              reinterpret_cast<::HBRUSH>(COLOR_BTNFACE + 1));
}

}  // namespace detail
}  // namespace platform
