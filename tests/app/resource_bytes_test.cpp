// The window's fixed texts and menus as the program showed them before they were written
// as readable UTF-8 in the source: the exact Windows-1251 bytes, copied from the old
// hex-escaped literals. Any change in the conversion or a typo in a text shows here.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/resources/resources.h"

namespace {

struct RecordedText {
  const char* name;
  std::string_view now;
  std::string_view before;
};

TEST(ResourceBytes, FixedTextsAreTheBytesTheyWere) {
  const RecordedText texts[] = {
      {"kWindowTitle", res::kWindowTitle, "Veskor"},
      {"kTransmitButton", res::kTransmitButton, "\xCF\xE5\xF0\xE5\xE4\xE0\xF2\xFC"},
      {"kArchiveButton", res::kArchiveButton, "\xC0\xF0\xF5\xE8\xE2"},
      {"kHelpTitle", res::kHelpTitle, "\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5"},
      {"kAuthorTitle", res::kAuthorTitle, "\xC0\xE2\xF2\xEE\xF0"},
      {"kErrorTitle", res::kErrorTitle, "Error!"},
      {"kWindowCreationFailed", res::kWindowCreationFailed, "Window Creation Failed!"},
      // "Описание" and "Автор" were rewritten for today's program: their content is
      // checked by the window's tests (HelpAndAuthorBoxes).
  };
  for (const RecordedText& t : texts) EXPECT_EQ(t.now, t.before) << t.name;
}

// Every item of a menu, depth first: its text and command id (0 for a popup).
void Flatten(const std::vector<platform::MenuItem>& items, std::vector<std::pair<std::string, int>>& out) {
  for (const platform::MenuItem& item : items) {
    out.emplace_back(item.text, item.id);
    Flatten(item.items, out);
  }
}

TEST(ResourceBytes, MenuTextsAreTheBytesTheyWere) {
  struct RecordedMenu {
    const char* name;
    std::vector<std::pair<std::string, int>> items;
  };
  const RecordedMenu menus[] = {
      {"MENU_1",
       {
           {"&\xD0\xE5\xE6\xE8\xEC\xFB", 0},
           {"\xC2\xF5&\xEE\xE4 \xE7\xE2\xF3\xEA\xE0", 101},  // "Вх&од звука": each mnemonic its own
           {"\xC2\xFB&\xF5\xEE\xE4 \xE7\xE2\xF3\xEA\xE0", 102},  // "Вы&ход звука"
           {"&\xD0\xE0\xF6\xE8\xFF\x85", 130},  // "&Рация…", the keying form
           {"&\xC2\xFB\xF5\xEE\xE4\tCtrl+Q", 108},
           {"&\xCE \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5", 0},
           {"&\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5", 201},
           {"&\xC0\xE2\xF2\xEE\xF0", 202},
       }},
      {"MENU_WIN",
       {
           {"&\xD0\xE5\xE6\xE8\xEC\xFB", 0},
           {"&\xC2\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", 401},
       }},
      {"MENU_WOUT",
       {
           {"&\xD0\xE5\xE6\xE8\xEC\xFB", 0},
           {"&\xC2\xFB\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", 501},
       }},
  };
  for (const RecordedMenu& m : menus) {
    const std::vector<platform::MenuItem>* items = res::LoadMenu(m.name);
    ASSERT_NE(items, nullptr) << m.name;
    std::vector<std::pair<std::string, int>> now;
    Flatten(*items, now);
    EXPECT_EQ(now, m.items) << m.name;
  }
}

}  // namespace
