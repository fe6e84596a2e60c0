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

TEST(DeviceMenu, DefaultItemThenEveryDeviceWithTheChosenOneCheckedOrSaidMissing) {
  const std::vector<MenuItem> popup = {MenuCommand(W("&Вход по умолчанию"), 401)};
  const std::vector<SoundDevice> two = {{"mic.id", "Mic"}, {"line.id", "Line"}};
  // The same two in the other order, as a later start may list them.
  const std::vector<SoundDevice> swapped = {two[1], two[0]};
  const std::string missing = W(" — не найдено");
  struct Case {
    const char* what;
    std::vector<SoundDevice> devices;
    ChosenDevice chosen;
    std::vector<Item> expected;
  };
  const Case cases[] = {
      {"second device by its place", two, {403, "", ""},
       {{W("&Вход по умолчанию"), 401, false}, {"Mic", 402, false}, {"Line", 403, true}}},
      {"default", two, {401, "", ""}, {{W("&Вход по умолчанию"), 401, true}, {"Mic", 402, false}, {"Line", 403, false}}},
      {"an id the menus never give is the default", two, {0, "", ""},
       {{W("&Вход по умолчанию"), 401, true}, {"Mic", 402, false}, {"Line", 403, false}}},
      // Chosen by its id: found wherever the list has it now, whatever the menu id says.
      {"by id, the list reordered", swapped, {403, "line.id", "Line"},
       {{W("&Вход по умолчанию"), 401, false}, {"Line", 402, true}, {"Mic", 403, false}}},
      // Missing: said so, checked, and no other device (nor the default) in its place.
      {"by id, gone", {{"usb.id", "USB Audio CODEC"}, two[0]}, {403, "line.id", "Line"},
       {{W("&Вход по умолчанию"), 401, false}, {"USB Audio CODEC", 402, false}, {"Mic", 403, false},
        {"Line" + missing, 0, true}}},
      {"by its place, beyond the list", two, {404, "", ""},
       {{W("&Вход по умолчанию"), 401, false}, {"Mic", 402, false}, {"Line", 403, false}, {"#3" + missing, 0, true}}},
      {"no devices, the default", {}, {401, "", ""}, {{W("&Вход по умолчанию"), 401, true}}},
      {"no devices, one chosen", {}, {402, "mic.id", "Mic"}, {{W("&Вход по умолчанию"), 401, false}, {"Mic" + missing, 0, true}}},
      {"unnamed device", {{"x", ""}}, {402, "", ""}, {{W("&Вход по умолчанию"), 401, false}, {"#1", 402, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Flat(DeviceMenuItems(popup, c.devices, 402, c.chosen)), c.expected);
  }
  // More than 16 devices: all listed; ids past 417 are there but do nothing when chosen.
  const std::vector<SoundDevice> many(20, SoundDevice{"dev", "dev"});
  const auto items = DeviceMenuItems(popup, many, 402, ChosenDevice{421, "", ""});
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items.back().id, 421);
  EXPECT_TRUE(items[0].checked);  // the window never takes 421: the default device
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
  f.window.options.input_device = "line.id";
  f.window.options.input_device_name = "Line";
  StationSettings chosen = *f.settings.Latest();
  chosen.input_device = 1;
  f.settings.Publish(chosen);
  // The device items of the menu bar are submenus filled as they open.
  const std::vector<MenuItem> bar = StationMenuBar(
      f.window.options, [&] { return InputDeviceMenu(ChosenInput(f.record, f.window.options)); },
      [&] { return OutputDeviceMenu(ChosenOutput(f.record, f.window.options)); });
  std::vector<std::vector<Item>> shown;
  for (const MenuItem& item : bar.at(0).items)
    if (item.fill) shown.push_back(Flat(item.fill()));
  EXPECT_EQ(f.Command(static_cast<std::uint16_t>(kCmdInputDefault)), 1);  // the default input chosen
  ASSERT_EQ(shown.size(), 2u);
  // The chosen device is not listed: it is said missing, the default is not checked.
  EXPECT_EQ(shown[0], (std::vector<Item>{{W("&Вход по умолчанию"), 401, false}, {W("Line — не найдено"), 0, true}}));
  EXPECT_EQ(shown[1], (std::vector<Item>{{W("&Выход по умолчанию"), 501, true}}));
  EXPECT_EQ(f.window.options.input_device, "");
  EXPECT_EQ(f.window.options.input_device_name, "");
  EXPECT_EQ(f.settings.Latest()->input_device, -1);
  EXPECT_EQ(f.record[1], 401);
  EXPECT_EQ(f.record[0], 501);
}

}  // namespace
