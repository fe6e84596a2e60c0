// The menus: the menu bar and the two device menus' fixed parts, written as UTF-8 and
// kept as Windows-1251 bytes. Within each menu every mnemonic is a letter of its own.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "app/resources/resources.h"
#include "app/settings.h"
#include "text/cp1251_literal.h"

namespace res {
namespace {

using platform::MenuCommand;
using platform::MenuItem;
using platform::MenuPopup;
using namespace text::literals;

struct NamedMenu {
  std::string_view name;
  std::vector<MenuItem> items;
};

const std::vector<NamedMenu>& Menus() {
  static const std::vector<NamedMenu> menus = {
      {"MENU_1",
       {MenuPopup("&Режимы"_cp1251,
                  {MenuCommand("Вх&од звука"_cp1251, 101),
                   MenuCommand("Вы&ход звука"_cp1251, 102),
                   MenuCommand("&Рация…"_cp1251, 130),
                   MenuCommand("&Выход\tCtrl+Q"_cp1251, 108)}),
        MenuPopup("&О программе"_cp1251,
                  {MenuCommand("&Описание"_cp1251, 201),
                   MenuCommand("&Автор"_cp1251, 202)})}},
      {"MENU_WIN",
       {MenuPopup("&Режимы"_cp1251, {MenuCommand("&Вход по умолчанию"_cp1251, kCmdInputDefault)})}},
      {"MENU_WOUT",
       {MenuPopup("&Режимы"_cp1251, {MenuCommand("&Выход по умолчанию"_cp1251, kCmdOutputDefault)})}},
  };
  return menus;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

const std::vector<MenuItem>* LoadMenu(std::string_view name) {
  for (const NamedMenu& menu : Menus()) {
    if (SameName(menu.name, name)) return &menu.items;
  }
  return nullptr;
}

}  // namespace res
