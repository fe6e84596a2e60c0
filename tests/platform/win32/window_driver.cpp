// The window driver over the Win32 API: messages sent and posted as the system would
// (keys with the keyboard state of their modifiers), the message loop's own handling of
// shortcuts, and pictures printed from the windows (WM_PRINTCLIENT).
#include <chrono>
#include <cstring>
#include <string>

#include "platform/win32/ui_internal.h"
#include "window_driver.h"

namespace window_driver {
namespace {

::HWND Native(platform::HWND h) { return h != nullptr ? h->native : nullptr; }

// Empties the calling thread's queue without waiting for new messages; the input helpers below end
// with it so that whatever a handler posted is handled before they return.
void PumpOnce() {
  ::MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW has already removed the quit message, so it is posted again. Returning at once
    // matters: going on would fetch the new one and loop forever.
    if (m.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(m.wParam));  // left for the test's message loop
      return;
    }
    // The tests stand in for the program's message loop, so these hooks run first, in this order;
    // a message one of them takes is neither translated nor dispatched.
    if (platform::detail::TakeShortcut(m) || platform::detail::ArchiveViewMessage(m) ||
        platform::detail::BandViewMessage(m))
      continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

// A default Key has no modifiers held, which is how the key helpers let them go again. A name
// ParseKey does not know, such as "Left", leaves vk at 0.
struct Key {
  UINT vk = 0;
  bool ctrl = false, shift = false, alt = false;
};

Key ParseKey(std::string_view keys) {
  Key k;
  // Each pass strips one modifier: "Shift+Tab" sets shift and leaves "Tab", where no plus is found
  // and the loop ends.
  for (;;) {
    const std::size_t plus = keys.find('+');
    if (plus == std::string_view::npos || plus + 1 == keys.size()) break;
    const std::string_view mod = keys.substr(0, plus);
    if (mod == "Ctrl") k.ctrl = true;
    if (mod == "Shift") k.shift = true;
    if (mod == "Alt") k.alt = true;
    keys.remove_prefix(plus + 1);
  }
  if (keys == "Return" || keys == "Enter") k.vk = VK_RETURN;
  if (keys == "Esc" || keys == "Escape") k.vk = VK_ESCAPE;
  if (keys == "Tab") k.vk = VK_TAB;
  if (keys == "Down") k.vk = VK_DOWN;
  if (keys == "Up") k.vk = VK_UP;
  if (keys == "Home") k.vk = VK_HOME;
  // "F5" gives VK_F1 + 5 - 1, which is VK_F5. The length test leaves a plain "F" to the letter
  // case below.
  if (keys.size() >= 2 && keys[0] == 'F') k.vk = VK_F1 + static_cast<UINT>(std::stoi(std::string(keys.substr(1)))) - 1;
  // The virtual-key codes of letters and digits are their upper-case ASCII codes, so "q" and "Q"
  // both give 0x51.
  if (keys.size() == 1) k.vk = static_cast<UINT>(keys[0] >= 'a' && keys[0] <= 'z' ? keys[0] - 'a' + 'A' : keys[0]);
  return k;
}

// A posted key message carries no modifiers; handlers look them up in the thread's key state. The
// state is read first so that the other keys keep theirs.
void HoldModifiers(const Key& k) {
  BYTE state[256] = {};
  ::GetKeyboardState(state);
  state[VK_CONTROL] = state[VK_LCONTROL] = k.ctrl ? 0x80 : 0;
  state[VK_SHIFT] = state[VK_LSHIFT] = k.shift ? 0x80 : 0;
  state[VK_MENU] = state[VK_LMENU] = k.alt ? 0x80 : 0;
  ::SetKeyboardState(state);
}

}  // namespace

bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the deadline, so one that already holds succeeds without
  // handling a message, even with ms at 0. A slow handler can overrun the limit, as time is
  // checked only between pumps.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    PumpOnce();
    ::Sleep(1);
  }
  return true;
}

void ProcessEvents() { PumpOnce(); }

void Click(platform::HWND control, int x, int y) {
  const ::HWND native = Native(control);
  ::SendMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  ::SendMessageW(native, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  PumpOnce();
}

void MoveMouse(platform::HWND control, int x, int y) {
  ::SendMessageW(Native(control), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  PumpOnce();
}

void MouseLeaves(platform::HWND control) {
  // What the system sends once the pointer leaves a window that tracks it.
  ::SendMessageW(Native(control), WM_MOUSELEAVE, 0, 0);
  PumpOnce();
}

// The move comes in two steps with the button held: from 10 to 50 the control sees 30, then 50.
void DragVertically(platform::HWND control, int x, int from_y, int to_y) {
  const ::HWND native = Native(control);
  ::SendMessageW(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, from_y));
  ::SendMessageW(native, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, (from_y + to_y) / 2));
  ::SendMessageW(native, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, to_y));
  ::SendMessageW(native, WM_LBUTTONUP, 0, MAKELPARAM(x, to_y));
  PumpOnce();
}

std::vector<std::string> OpenMenuBarPopup(platform::HWND main, int index) {
  const ::HMENU popup = ::GetSubMenu(::GetMenu(Native(main)), index);
  // What the system tells the owner as the popup opens.
  ::SendMessageW(Native(main), WM_INITMENUPOPUP, reinterpret_cast<::WPARAM>(popup), MAKELPARAM(index, FALSE));
  std::vector<std::string> texts;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    // Zeroed so that an item without text reads as an empty string.
    wchar_t text[256] = {};
    ::GetMenuStringW(popup, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    texts.push_back(platform::detail::ToCp1251(text));
  }
  return texts;
}

void PressKey(platform::HWND focus, std::string_view keys) {
  const Key k = ParseKey(keys);
  ::SetFocus(Native(focus));
  // Must precede the pump, where the shortcut is matched. The key is posted, not sent, because
  // only queued messages pass through the loop's shortcut handling and TranslateMessage.
  HoldModifiers(k);
  ::PostMessageW(Native(focus), WM_KEYDOWN, k.vk, 1);
  PumpOnce();
  ::PostMessageW(Native(focus), WM_KEYUP, k.vk, 0xC0000001);
  PumpOnce();
  HoldModifiers(Key{});
}

void Activate(platform::HWND main) {
  ::SetForegroundWindow(Native(main));
  ::SetActiveWindow(Native(main));
  PumpOnce();
}

bool HasFocus(platform::HWND control) { return ::GetFocus() == Native(control); }

void ClickCloseBox(platform::HWND main) {
  ::SendMessageW(Native(main), WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpOnce();
}

bool PaneScrollBarShown(platform::HWND pane) { return (::GetWindowLongW(Native(pane), GWL_STYLE) & WS_VSCROLL) != 0; }

bool MenuItemChecked(platform::HWND main, std::uint16_t id) {
  const UINT state = ::GetMenuState(::GetMenu(Native(main)), id, MF_BYCOMMAND);
  // GetMenuState returns -1 for an unknown id, and that value has the MF_CHECKED bit set, so it is
  // ruled out first.
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

namespace {

// The list of the band view owned by `main`.
::HWND BandList(platform::HWND main) {
  // Walks the top-level windows of this class and picks by owner, since another main window may
  // have a band view too.
  for (::HWND view = ::FindWindowExW(nullptr, nullptr, platform::detail::kBandViewClass, nullptr); view != nullptr;
       view = ::FindWindowExW(nullptr, view, platform::detail::kBandViewClass, nullptr))
    if (::GetWindow(view, GW_OWNER) == Native(main)) return ::GetDlgItem(view, 10);
  return nullptr;
}

}  // namespace

void ClickBandViewRow(platform::HWND main, std::size_t row) {
  const ::HWND list = BandList(main);
  ::RECT r{};
  // LVM_GETITEMRECT reads from left which rectangle is wanted, then overwrites the structure with
  // it.
  r.left = LVIR_BOUNDS;
  // Without a band view or such a row the click is silently dropped.
  if (list == nullptr || !::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<::LPARAM>(&r))) return;
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // The release waits in the queue, where the list looks for it while it checks for a drag.
  ::PostMessageW(list, WM_LBUTTONUP, 0, at);
  ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PumpOnce();
}

void PressBandViewKey(platform::HWND main, std::string_view keys) {
  const ::HWND list = BandList(main);
  if (list == nullptr) return;
  const Key k = ParseKey(keys);
  ::SetFocus(list);
  HoldModifiers(k);
  ::PostMessageW(list, WM_KEYDOWN, k.vk, 1);
  PumpOnce();
  ::PostMessageW(list, WM_KEYUP, k.vk, 0xC0000001);
  PumpOnce();
  HoldModifiers(Key{});
}

std::string ClipboardText() {
  std::string text;
  if (!::OpenClipboard(nullptr)) return text;
  // The clipboard keeps ownership of this handle, so it is unlocked after copying but never freed.
  if (const ::HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* w = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = platform::detail::ToCp1251(w);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

Picture Paint(platform::HWND control) {
  const ::HWND native = Native(control);
  ::RECT r{};
  ::GetClientRect(native, &r);
  Picture p;
  p.width = r.right;
  p.height = r.bottom;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = p.width;
  // A negative height makes the bitmap top-down, so the first pixel in memory is the top left one,
  // as Picture::At expects.
  bmi.bmiHeader.biHeight = -p.height;
  bmi.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel, rows need no padding and each pixel is one 0xRRGGBB value, its top byte
  // masked off by At.
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const ::HDC screen = ::GetDC(nullptr);
  const ::HBITMAP bitmap = ::CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const ::HDC dc = ::CreateCompatibleDC(screen);
  const ::HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(native, WM_PRINTCLIENT, reinterpret_cast<::WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  // GDI may batch its drawing, so the flush has to come before the bitmap's memory is read
  // directly.
  const auto* px = static_cast<const std::uint32_t*>(bits);
  // Copied here because the memory belongs to the bitmap and goes with DeleteObject; the bitmap is
  // first deselected, as one still selected into a context cannot be deleted.
  p.pixels.assign(px, px + static_cast<std::size_t>(p.width) * p.height);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::DeleteObject(bitmap);
  ::ReleaseDC(nullptr, screen);
  return p;
}

}  // namespace window_driver
