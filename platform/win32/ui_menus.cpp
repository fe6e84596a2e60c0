// Menus and icons over the Win32 API: menu bars and shortcut menus built from MenuItem
// lists, their commands posted to the window procedure; window icons from the program's
// icon resources. Win32 draws no SVG: the build renders the program's SVG pictures into
// .ico resources and a table of their hashes (icon_table.inc, cmake/WindowsIcons.cmake),
// and an SVG string given here is found by its hash.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/icon_hash.h"
#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {

namespace {

// The popups that are filled as they open, with what fills them.
std::map<::HMENU, std::function<std::vector<MenuItem>()>>& FilledPopups() {
  static std::map<::HMENU, std::function<std::vector<MenuItem>()>> popups;
  return popups;
}

void AppendItems(::HMENU menu, const std::vector<MenuItem>& items, bool popup) {
  for (const MenuItem& item : items) {
    // A tab in the text puts the shortcut after it at the menu's right, natively.
    const std::wstring text = FromCp1251(item.text);
    if (item.IsPopup()) {
      ::HMENU sub = ::CreatePopupMenu();
      if (item.fill) {
        FilledPopups()[sub] = item.fill;
      } else {
        AppendItems(sub, item.items, true);
      }
      ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if (item.text.empty() && item.id == 0) {
      if (popup) ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      ::AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED), item.id, text.c_str());
    }
  }
}

}  // namespace

::HMENU BuildMenu(const std::vector<MenuItem>& items, bool popup) {
  ::HMENU menu = popup ? ::CreatePopupMenu() : ::CreateMenu();
  AppendItems(menu, items, popup);
  return menu;
}

void ForgetMenu(::HMENU menu) {
  if (menu == nullptr || !::IsMenu(menu)) return;
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) ForgetMenu(::GetSubMenu(menu, i));
  FilledPopups().erase(menu);
}

void FillMenuOnOpen(::HMENU popup) {
  const auto it = FilledPopups().find(popup);
  if (it == FilledPopups().end()) return;
  const auto fill = it->second;  // a copy: the fill may change the map
  for (int i = ::GetMenuItemCount(popup); i-- > 0;) {
    ForgetMenu(::GetSubMenu(popup, i));
    ::DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);  // destroys a submenu too
  }
  AppendItems(popup, fill(), true);
}

}  // namespace detail

using namespace detail;

namespace {

struct IconResource {
  std::uint64_t svg_hash;  // Fnv1a64 of the SVG document
  int id;                  // its ICON resource
};

constexpr IconResource kIconResources[] = {
#include "icon_table.inc"
};

int ResourceOfSvg(std::string_view svg) {
  const std::uint64_t h = Fnv1a64(svg);
  for (const IconResource& r : kIconResources)
    if (r.svg_hash == h) return r.id;
  return 0;
}

using IconPair = std::pair<::HICON, ::HICON>;  // small, large

IconPair LoadIconPair(::HINSTANCE from, const wchar_t* name, UINT flags) {
  const int small = ::GetSystemMetrics(SM_CXSMICON);
  const int large = ::GetSystemMetrics(SM_CXICON);
  return {static_cast<::HICON>(::LoadImageW(from, name, IMAGE_ICON, small, small, flags)),
          static_cast<::HICON>(::LoadImageW(from, name, IMAGE_ICON, large, large, flags))};
}

IconPair IconOfResource(int id) {
  return LoadIconPair(State().instance, MAKEINTRESOURCEW(id), LR_DEFAULTCOLOR);
}

bool ApplyIcon(Control* c, const std::string& key, const std::function<IconPair()>& load) {
  if (!Alive(c)) return false;
  auto& cache = State().icons;
  auto it = cache.find(key);
  if (it == cache.end()) {
    const IconPair icons = load();
    if (icons.first == nullptr || icons.second == nullptr) return false;
    it = cache.emplace(key, icons).first;
  }
  ::SendMessageW(c->main->native, WM_SETICON, ICON_SMALL, reinterpret_cast<::LPARAM>(it->second.first));
  ::SendMessageW(c->main->native, WM_SETICON, ICON_BIG, reinterpret_cast<::LPARAM>(it->second.second));
  return true;
}

}  // namespace

namespace detail {

LRESULT MenuCharOfOtherLayout(::HMENU menu, wchar_t typed, UINT flags) {
  if (menu == nullptr || (flags & MF_SYSMENU) != 0) return 0;
  std::vector<std::u32string> texts;
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    wchar_t text[256] = {};
    const int len = ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    texts.emplace_back(text, text + std::max(0, len));
  }
  const int item = ItemOfMnemonic(texts, static_cast<char32_t>(typed));
  return item >= 0 ? MAKELRESULT(item, MNC_EXECUTE) : 0;
}

void GiveProgramIcon(::HWND window, ::HWND owner) {
  if (window == nullptr) return;
  auto& cache = State().icons;
  auto it = cache.find("program");
  if (it == cache.end()) {
    const IconPair icons = IconOfResource(101);  // the globe, the program's own
    if (icons.first != nullptr && icons.second != nullptr) it = cache.emplace("program", icons).first;
  }
  ::HICON small = it != cache.end() ? it->second.first : nullptr;
  ::HICON large = it != cache.end() ? it->second.second : nullptr;
  if (small == nullptr && owner != nullptr) {
    small = reinterpret_cast<::HICON>(::SendMessageW(owner, WM_GETICON, ICON_SMALL, 0));
    large = reinterpret_cast<::HICON>(::SendMessageW(owner, WM_GETICON, ICON_BIG, 0));
  }
  if (small != nullptr) ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<::LPARAM>(small));
  if (large != nullptr) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<::LPARAM>(large));
}

}  // namespace detail

namespace detail {

void GiveSvgIcon(::HWND window, std::string_view svg, ::HWND owner) {
  if (window == nullptr) return;
  auto& cache = State().icons;
  const std::string key = "svg:" + std::string(svg);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const int id = ResourceOfSvg(svg);
    const IconPair icons = id != 0 ? IconOfResource(id) : IconPair{};
    if (icons.first != nullptr && icons.second != nullptr) it = cache.emplace(key, icons).first;
  }
  if (it == cache.end()) {
    GiveProgramIcon(window, owner);
    return;
  }
  ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<::LPARAM>(it->second.first));
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<::LPARAM>(it->second.second));
}

}  // namespace detail

bool SetWindowIconSvg(HWND hwnd, std::string_view svg) {
  return OnGui(false, [&] {
    return ApplyIcon(hwnd, "svg:" + std::string(svg), [&]() -> IconPair {
      const int id = ResourceOfSvg(svg);
      return id != 0 ? IconOfResource(id) : IconPair{};
    });
  });
}

bool SetWindowIconFile(HWND hwnd, std::string_view path) {
  return OnGui(false, [&] {
    return ApplyIcon(hwnd, "file:" + std::string(path), [&]() -> IconPair {
      // One of the program's own SVG pictures as a file: its resource; else an .ico file.
      std::ifstream file(FromUtf8(path).c_str(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (const int id = ResourceOfSvg(bytes); id != 0) return IconOfResource(id);
      return LoadIconPair(nullptr, FromUtf8(path).c_str(), LR_LOADFROMFILE);
    });
  });
}

namespace detail {

int ShowPopupMenu(HWND owner, const std::vector<MenuItem>& items) {
  ::HMENU menu = BuildMenu(items, true);
  const ::HWND window = Alive(owner) ? owner->main->native : DispatchWindow();
  ::POINT at{};
  ::GetCursorPos(&at);
  // The owner comes to the front, or the menu would not close on a click elsewhere. The
  // owner hears WM_INITMENUPOPUP (filled popups); the choice is returned, not posted.
  ::SetForegroundWindow(window);
  const int chosen =
      static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
  ::PostMessageW(window, WM_NULL, 0, 0);
  ForgetMenu(menu);
  ::DestroyMenu(menu);
  return chosen;
}

void PostMenuCommand(HWND owner, std::uint16_t id) {
  if (Alive(owner)) ::PostMessageW(owner->main->native, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

}  // namespace detail
}  // namespace platform
