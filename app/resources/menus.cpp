// The menus: the menu bar and the two device menus' fixed parts.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "app/resources/resources.h"

namespace res {
namespace {

using platform::MenuCommand;
using platform::MenuItem;
using platform::MenuPopup;

struct NamedMenu {
  std::string_view name;
  std::vector<MenuItem> items;
};

const std::vector<NamedMenu>& Menus() {
  static const std::vector<NamedMenu> menus = {
      {"MENU_1",
       {MenuPopup("&\xD0\xE5\xE6\xE8\xEC\xFB",  // &Режимы
                  {MenuCommand("&\xC2\xF5\xEE\xE4 \xE7\xE2\xF3\xEA\xE0", 101),  // &Вход звука
                   MenuCommand("&\xC2\xFB\xF5\xEE\xE4 \xE7\xE2\xF3\xEA\xE0", 102),  // &Выход звука
                   MenuCommand("&\xC2\xFB\xF5\xEE\xE4", 108)}),  // &Выход
        MenuPopup("&\xCE \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5",  // &О программе
                  {MenuCommand("&\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5", 201),  // &Описание
                   MenuCommand("&\xC0\xE2\xF2\xEE\xF0", 202)})}},  // &Автор
      {"MENU_WIN",
       {MenuPopup("&\xD0\xE5\xE6\xE8\xEC\xFB",  // &Режимы
                  {MenuCommand("&\xC2\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", 401)})}},  // &Вход по умолчанию
      {"MENU_WOUT",
       {MenuPopup("&\xD0\xE5\xE6\xE8\xEC\xFB",  // &Режимы
                  {MenuCommand("&\xC2\xFB\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", 501)})}},  // &Выход по умолчанию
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
