// Keyboard shortcuts and menu check marks of the main window over the Win32 API. A
// shortcut is a key with its modifiers, looked for by the message loop in every key
// press meant for the main window or one of its children: a match posts the command as
// a menu would and the key goes no further.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The virtual key of a key name in the portable form ("Return", "Esc", "Q", "F5"); 0
// when unknown.
UINT KeyOfName(std::string_view name) {
  if (name.size() == 1) {
    const auto ch = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (std::isalnum(ch)) return ch;
    return 0;
  }
  const std::string n = Lower(name);
  struct Named {
    const char* name;
    UINT vk;
  };
  static constexpr Named kNames[] = {
      {"return", VK_RETURN}, {"enter", VK_RETURN}, {"esc", VK_ESCAPE},     {"escape", VK_ESCAPE},
      {"tab", VK_TAB},       {"space", VK_SPACE},  {"backspace", VK_BACK}, {"del", VK_DELETE},
      {"delete", VK_DELETE}, {"ins", VK_INSERT},   {"insert", VK_INSERT},  {"home", VK_HOME},
      {"end", VK_END},       {"pgup", VK_PRIOR},   {"pgdown", VK_NEXT},    {"left", VK_LEFT},
      {"right", VK_RIGHT},   {"up", VK_UP},        {"down", VK_DOWN},
  };
  for (const Named& k : kNames)
    if (n == k.name) return k.vk;
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
    int f = 0;
    for (std::size_t i = 1; i < n.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(n[i]))) return 0;
      f = f * 10 + (n[i] - '0');
    }
    if (f >= 1 && f <= 24) return static_cast<UINT>(VK_F1 + f - 1);
  }
  return 0;
}

// "Ctrl+Shift+Q" and the like; false when not understood.
bool ParseKeys(std::string_view keys, Control::Shortcut& out) {
  out = Control::Shortcut{0, false, false, false, 0};
  while (!keys.empty()) {
    // A '+' as the key itself ("Ctrl++") is not taken: the program uses none.
    const std::size_t plus = keys.find('+');
    const std::string_view part = keys.substr(0, plus);
    keys = plus == std::string_view::npos ? std::string_view() : keys.substr(plus + 1);
    const std::string p = Lower(part);
    if (plus != std::string_view::npos) {
      if (p == "ctrl") out.ctrl = true;
      else if (p == "shift") out.shift = true;
      else if (p == "alt") out.alt = true;
      else return false;
      if (keys.empty()) return false;
    } else {
      out.vk = KeyOfName(part);
    }
  }
  return out.vk != 0;
}

bool Down(int vk) { return (::GetKeyState(vk) & 0x8000) != 0; }

// The main window a native window belongs to.
Control* MainOf(::HWND native) {
  while (native != nullptr) {
    if (Control* c = FromNative(native); c != nullptr && c->kind == Control::Kind::Main) return c;
    if ((::GetWindowLongW(native, GWL_STYLE) & WS_CHILD) == 0) return nullptr;
    native = ::GetParent(native);
  }
  return nullptr;
}

// A main window's shortcut: its command posted.
bool TakeCommandKey(const ::MSG& m) {
  if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
  Control* main = MainOf(m.hwnd);
  if (!Alive(main) || main->shortcuts.empty()) return false;
  const bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT), alt = Down(VK_MENU);
  for (const Control::Shortcut& s : main->shortcuts) {
    if (s.vk == m.wParam && s.ctrl == ctrl && s.shift == shift && s.alt == alt) {
      ::PostMessageW(main->native, WM_COMMAND, MAKEWPARAM(s.id, 0), 0);
      return true;
    }
  }
  return false;
}

// Tab and Shift+Tab in a pane or button go on to the next / previous control that takes
// the focus (WS_TABSTOP, in the order they were made), instead of typing a tab.
bool TakeTabKey(const ::MSG& m) {
  if (m.message != WM_KEYDOWN || m.wParam != VK_TAB || Down(VK_CONTROL) || Down(VK_MENU)) return false;
  const Control* c = FromNative(m.hwnd);
  if (!Alive(c) || (c->kind != Control::Kind::Edit && c->kind != Control::Kind::Button) || !Alive(c->main)) return false;
  const ::HWND next = ::GetNextDlgTabItem(c->main->native, m.hwnd, Down(VK_SHIFT) ? TRUE : FALSE);
  if (next != nullptr) ::SetFocus(next);
  return true;
}

// F10 alone puts the menu bar into its keyboard mode (its first menu highlighted), as
// Alt alone does, wherever the focus is in the main window.
bool TakeMenuKey(const ::MSG& m) {
  if ((m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) || m.wParam != VK_F10) return false;
  if (Down(VK_CONTROL) || Down(VK_SHIFT) || Down(VK_MENU)) return false;
  Control* main = MainOf(m.hwnd);
  if (!Alive(main) || main->menubar == nullptr) return false;
  ::PostMessageW(main->native, WM_SYSCOMMAND, SC_KEYMENU, 0);
  return true;
}

}  // namespace

bool TakeShortcut(const ::MSG& m) { return TakeCommandKey(m) || TakeMenuKey(m) || TakeTabKey(m); }

}  // namespace detail

using namespace detail;

bool AddShortcut(HWND main, std::string_view keys, std::uint16_t id) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    Control::Shortcut s{};
    if (!ParseKeys(keys, s)) return false;
    s.id = id;
    main->shortcuts.push_back(s);
    return true;
  });
}

namespace {

bool CheckIn(::HMENU menu, std::uint16_t id, bool checked) {
  bool found = false;
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (::HMENU sub = ::GetSubMenu(menu, i)) {
      found = CheckIn(sub, id, checked) || found;
    } else if (::GetMenuItemID(menu, i) == id) {
      ::CheckMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
      found = true;
    }
  }
  return found;
}

}  // namespace

bool CheckMenuItem(HWND main, std::uint16_t id, bool checked) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main) || main->menubar == nullptr) return false;
    return CheckIn(main->menubar, id, checked);
  });
}

}  // namespace platform
