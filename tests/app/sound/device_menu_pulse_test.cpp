// The device menus against the private server of scripts/with-pulse.sh: two null sinks,
// "Loopback" and "Second", whose monitors are the two inputs.
#include <gtest/gtest.h>

#include "app/device_menus.h"
#include "app_test_util.h"
#include "platform/sound.h"

namespace {

using namespace platform;
using apptest::W;

struct Shown {
  std::vector<std::pair<int, bool>> items;  // id, checked
  std::vector<std::string> names;
};

// The device submenu as it fills when it opens (the window's fill: the server's devices
// now, the record's choice checked), then the item `choose` (0: dismissed).
Shown Open(apptest::WindowFixture& f, std::uint16_t command, int choose) {
  Shown s;
  const std::vector<MenuItem> items =
      command == kCmdInputMenu ? InputDeviceMenu(f.record[1]) : OutputDeviceMenu(f.record[0]);
  for (const MenuItem& m : items) {
    s.items.emplace_back(m.id, m.checked);
    s.names.push_back(m.text);
  }
  if (choose != 0) {
    EXPECT_EQ(f.Command(static_cast<std::uint16_t>(choose)), 1);
  }
  apptest::Pump(50);
  return s;
}

TEST(DeviceMenuPulse, EveryServerDeviceIsListedAndTheSavedOneChecked) {
  const std::vector<std::string> inputs = ListSoundDevices(SoundDirection::Input);
  const std::vector<std::string> outputs = ListSoundDevices(SoundDirection::Output);
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_EQ(outputs, (std::vector<std::string>{"Loopback", "Second"}));

  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);

  // Two inputs and a saved id 403: the second is checked. Choosing the first re-routes.
  f.record[1] = 403;
  Shown in = Open(f, kCmdInputMenu, 402);
  EXPECT_EQ(in.items, (std::vector<std::pair<int, bool>>{{401, false}, {402, false}, {403, true}}));
  EXPECT_EQ(in.names, (std::vector<std::string>{W("&Вход по умолчанию"), inputs[0], inputs[1]}));
  EXPECT_NE(in.names[1].find("Loopback"), std::string::npos);
  EXPECT_NE(in.names[2].find("Second"), std::string::npos);
  EXPECT_EQ(f.settings.Latest()->input_device, 0);
  EXPECT_EQ(f.record[1], 402);

  // A saved output id beyond the list: the default, opened in its place, is checked;
  // dismissing changes nothing.
  f.record[0] = 504;
  StationSettings chosen = *f.settings.Latest();
  chosen.output_device = 2;
  f.settings.Publish(chosen);
  Shown out = Open(f, kCmdOutputMenu, 0);
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, true}, {502, false}, {503, false}}));
  EXPECT_EQ(out.names, (std::vector<std::string>{W("&Выход по умолчанию"), "Loopback", "Second"}));
  EXPECT_EQ(f.record[0], 504);
  EXPECT_EQ(f.settings.Latest()->output_device, 2);

  // The default output, saved: the first item is checked.
  f.record[0] = 501;
  out = Open(f, kCmdOutputMenu, 503);
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, true}, {502, false}, {503, false}}));
  EXPECT_EQ(f.settings.Latest()->output_device, 1);
  EXPECT_EQ(f.record[0], 503);
}

}  // namespace
