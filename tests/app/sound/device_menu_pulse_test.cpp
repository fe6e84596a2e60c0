// The device menus against the private server of scripts/with-pulse.sh: two null sinks,
// "Loopback" and "Second", whose monitors are the two inputs; a third sink loaded and
// unloaded here stands for a rig's sound card plugged in and out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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
// now, the window's choice checked), then the item `choose` (0: dismissed).
Shown Open(apptest::WindowFixture& f, std::uint16_t command, int choose) {
  Shown s;
  const std::vector<MenuItem> items = command == kCmdInputMenu
                                          ? InputDeviceMenu(ChosenInput(f.record, f.window.options))
                                          : OutputDeviceMenu(ChosenOutput(f.record, f.window.options));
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

// Runs a pactl command; its first line of output.
std::string Pactl(const std::string& args) {
  std::string out;
  if (std::FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p) != nullptr) out = line;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Loads a null sink `name` described `description`; the module's number.
std::string LoadSink(const std::string& name, const std::string& description) {
  return Pactl("load-module module-null-sink sink_name=" + name +
               " rate=8000 channels=1 format=s16le sink_properties=device.description=" + description);
}

TEST(DeviceMenuPulse, EveryServerDeviceIsListedAndTheChosenOneChecked) {
  const std::vector<std::string> inputs = ListSoundDevices(SoundDirection::Input);
  const std::vector<std::string> outputs = ListSoundDevices(SoundDirection::Output);
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_EQ(outputs, (std::vector<std::string>{"Loopback", "Second"}));

  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);

  // Two inputs and a saved id 403: the second is checked. Choosing the first re-routes,
  // and keeps the device by its id from now on.
  f.record[1] = 403;
  Shown in = Open(f, kCmdInputMenu, 402);
  EXPECT_EQ(in.items, (std::vector<std::pair<int, bool>>{{401, false}, {402, false}, {403, true}}));
  EXPECT_EQ(in.names, (std::vector<std::string>{W("&Вход по умолчанию"), inputs[0], inputs[1]}));
  EXPECT_NE(in.names[1].find("Loopback"), std::string::npos);
  EXPECT_NE(in.names[2].find("Second"), std::string::npos);
  EXPECT_EQ(f.settings.Latest()->input_device, 0);
  EXPECT_EQ(f.settings.Latest()->input_device_id, "loop.monitor");
  EXPECT_EQ(f.window.options.input_device, "loop.monitor");
  EXPECT_EQ(f.record[1], 402);

  // A saved output id beyond the list, with no id: said missing, nothing else checked;
  // dismissing changes nothing.
  f.record[0] = 504;
  Shown out = Open(f, kCmdOutputMenu, 0);
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, false}, {502, false}, {503, false}, {0, true}}));
  EXPECT_EQ(out.names, (std::vector<std::string>{W("&Выход по умолчанию"), "Loopback", "Second", W("#3 — не найдено")}));
  EXPECT_EQ(f.record[0], 504);

  // The default output, saved: the first item is checked; "Second" chosen.
  f.record[0] = 501;
  out = Open(f, kCmdOutputMenu, 503);
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, true}, {502, false}, {503, false}}));
  EXPECT_EQ(f.settings.Latest()->output_device, 1);
  EXPECT_EQ(f.settings.Latest()->output_device_id, "loop2");
  EXPECT_EQ(f.settings.Latest()->output_device_name, "Second");
  EXPECT_EQ(f.record[0], 503);
}

// The rig's card chosen, then gone and another card added: the menu says the rig's card
// is missing and checks nothing else; back at another place in the list, it is checked
// there.
TEST(DeviceMenuPulse, AChosenDeviceThatIsGoneIsSaidMissingAndFoundAgainAnywhere) {
  const std::string rig = LoadSink("rig", "Rig_Codec");
  ASSERT_FALSE(rig.empty());
  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  f.record[0] = 501;
  Shown out = Open(f, kCmdOutputMenu, 504);
  ASSERT_EQ(out.names.size(), 4u);
  EXPECT_EQ(out.names[3], "Rig_Codec");
  EXPECT_EQ(f.window.options.output_device, "rig");

  Pactl("unload-module " + rig);
  const std::string speakers = LoadSink("speakers", "Speakers");
  out = Open(f, kCmdOutputMenu, 0);
  EXPECT_EQ(out.names, (std::vector<std::string>{W("&Выход по умолчанию"), "Loopback", "Second", "Speakers",
                                                 W("Rig_Codec — не найдено")}));
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, false}, {502, false}, {503, false}, {504, false}, {0, true}}));
  EXPECT_EQ(OutputDeviceName(ChosenOutput(f.record, f.window.options)), W("Rig_Codec — не найдено"));

  const std::string back = LoadSink("rig", "Rig_Codec");
  out = Open(f, kCmdOutputMenu, 0);
  EXPECT_EQ(out.names, (std::vector<std::string>{W("&Выход по умолчанию"), "Loopback", "Second", "Speakers", "Rig_Codec"}));
  EXPECT_EQ(out.items, (std::vector<std::pair<int, bool>>{{501, false}, {502, false}, {503, false}, {504, false}, {505, true}}));
  Pactl("unload-module " + back);
  Pactl("unload-module " + speakers);
}

// At start-up: a device chosen by its place alone (init.ini of an earlier version) is
// kept by its id from then on; one chosen by its id has its menu id brought in step with
// its place now; one the server does not list is left as it is.
TEST(DeviceMenuPulse, StartUpKeepsChoicesByTheirIdsAndTheMenuIdsInStep) {
  SettingsValues record = kDefaultSettings;
  StationOptions options;
  record[0] = 503;  // "Second", by its place
  record[1] = 402;
  EXPECT_TRUE(BringDeviceChoicesInStep(record, options));
  EXPECT_EQ(options.output_device, "loop2");
  EXPECT_EQ(options.output_device_name, "Second");
  EXPECT_EQ(options.input_device, "loop.monitor");

  // Chosen by id, the menu id says another place: brought in step.
  record[0] = 502;
  EXPECT_FALSE(BringDeviceChoicesInStep(record, options));
  EXPECT_EQ(record[0], 503);

  // Not listed: nothing changes, and the default is not taken in its place.
  options.output_device = "rig";
  options.output_device_name = "Rig";
  EXPECT_FALSE(BringDeviceChoicesInStep(record, options));
  EXPECT_EQ(record[0], 503);
  EXPECT_EQ(options.output_device, "rig");
  EXPECT_EQ(SettingsOf(options, -1, 1).output_device_id, "rig");
  EXPECT_EQ(SettingsOf(options, -1, 1).output_device_name, "Rig");
}

}  // namespace
