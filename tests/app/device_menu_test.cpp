// The device menus' items, and the menus with no sound server at all.
#include <gtest/gtest.h>

#include "app/device_menus.h"
#include "app/station_menus.h"
#include "app/resources/resources.h"
#include "app_test_util.h"

namespace {

using namespace platform;
using apptest::W;

struct Item {
  std::string text;
  int id;
  bool checked;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Flat(const std::vector<MenuItem>& items) {
  std::vector<Item> out;
  for (const MenuItem& m : items) out.push_back({m.text, m.id, m.checked});
  return out;
}

TEST(DeviceMenu, DefaultItemThenEveryDeviceWithTheSavedChoiceChecked) {
  const std::vector<MenuItem> popup = {MenuCommand(W("&Вход по умолчанию"), 401)};
  const std::vector<std::string> two = {"Mic", "Line"};
  struct Case {
    const char* what;
    std::vector<std::string> devices;
    int32_t current;
    std::vector<Item> expected;
  };
  const Case cases[] = {
      {"second device", two, 403, {{W("&Вход по умолчанию"), 401, false}, {"Mic", 402, false}, {"Line", 403, true}}},
      {"default", two, 401, {{W("&Вход по умолчанию"), 401, true}, {"Mic", 402, false}, {"Line", 403, false}}},
      // The default device is opened in place of one the list no longer holds.
      {"beyond the list", two, 404, {{W("&Вход по умолчанию"), 401, true}, {"Mic", 402, false}, {"Line", 403, false}}},
      {"no devices", {}, 401, {{W("&Вход по умолчанию"), 401, true}}},
      {"unnamed device", {""}, 402, {{W("&Вход по умолчанию"), 401, false}, {"#1", 402, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Flat(DeviceMenuItems(popup, c.devices, 402, c.current)), c.expected);
  }
  // More than 16 devices: all listed; ids past 417 are there but do nothing when chosen.
  const std::vector<std::string> many(20, "dev");
  const auto items = DeviceMenuItems(popup, many, 402, 421);
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items.back().id, 421);
  EXPECT_TRUE(items.back().checked);
}

TEST(DeviceMenu, ResourcesAreFoundWhateverTheCaseOfTheName) {
  for (const char* name : {"MENU_WIn", "MENU_WIN", "menu_win"}) {
    const std::vector<MenuItem>* m = res::LoadMenu(name);
    ASSERT_NE(m, nullptr) << name;
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0].text, W("&Режимы"));
    EXPECT_EQ(Flat((*m)[0].items), (std::vector<Item>{{W("&Вход по умолчанию"), 401, false}}));
  }
  const std::vector<MenuItem>* out = res::LoadMenu("MENU_WOut");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Flat((*out)[0].items), (std::vector<Item>{{W("&Выход по умолчанию"), 501, false}}));
  EXPECT_EQ(res::LoadMenu("MENU_2"), nullptr);
}

TEST(DeviceMenu, WithoutASoundServerOnlyTheDefaultItemIsOffered) {
  apptest::ScopedEnv no_server("PULSE_SERVER", "unix:/nonexistent/veskor-no-server");
  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  f.record[1] = 403;
  StationSettings chosen = *f.settings.Latest();
  chosen.input_device = 1;
  f.settings.Publish(chosen);
  // The device items of the menu bar are submenus filled as they open.
  const std::vector<MenuItem> bar = StationMenuBar(
      f.window.options, [&] { return InputDeviceMenu(f.record[1]); }, [&] { return OutputDeviceMenu(f.record[0]); });
  std::vector<std::vector<Item>> shown;
  for (const MenuItem& item : bar.at(0).items)
    if (item.fill) shown.push_back(Flat(item.fill()));
  EXPECT_EQ(f.Command(static_cast<std::uint16_t>(kCmdInputDefault)), 1);  // the default input chosen
  ASSERT_EQ(shown.size(), 2u);
  // The saved device is not listed: the default one, opened in its place, is checked.
  EXPECT_EQ(shown[0], (std::vector<Item>{{W("&Вход по умолчанию"), 401, true}}));
  EXPECT_EQ(shown[1], (std::vector<Item>{{W("&Выход по умолчанию"), 501, true}}));
  EXPECT_EQ(f.settings.Latest()->input_device, -1);
  EXPECT_EQ(f.record[1], 401);
  EXPECT_EQ(f.record[0], 501);
}

}  // namespace
