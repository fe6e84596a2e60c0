// The sound-device submenus: the default device, then every device of the sound server's
// list, the current choice checked; built afresh each time a submenu opens. A device is
// chosen by its id (platform::SoundDevice::id, kept in veskor.conf beside the menu id of
// init.ini), so it stays chosen wherever the server lists it, and a chosen device the
// server does not list is shown as missing, never replaced by another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/station_options.h"
#include "platform/sound.h"
#include "platform/ui.h"

// The device chosen for one direction.
struct ChosenDevice {
  std::int32_t menu_id = 0;  // the settings record's value: the default item's id, or first + k
  std::string id;            // platform::SoundDevice::id; empty: chosen by the menu id alone
  std::string name;          // its description as it was chosen (Windows-1251), to name it when missing
};

// The choices of the settings record and veskor.conf.
ChosenDevice ChosenInput(const SettingsValues& record, const StationOptions& options);
ChosenDevice ChosenOutput(const SettingsValues& record, const StationOptions& options);

// Where `chosen` is in `devices`, whose first device has the menu id `first_id`: its
// position, -1 for the default device, nothing when the list does not hold it (missing):
// by its id when it has one, else by the menu id (one the menus never give is the
// default device).
std::optional<int> ChosenPosition(const std::vector<platform::SoundDevice>& devices, const ChosenDevice& chosen,
                                  std::int32_t first_id);

// The popup's own items followed by one item per device, ids first_id, first_id + 1, ...,
// with the chosen device checked; a chosen device the list does not hold gets an item of
// its own after them ("NAME — не найдено", id 0: choosing it does nothing), checked, and
// the default item is not. A '&' of a device's name stays a plain '&'.
std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<platform::SoundDevice>& devices,
                                                std::uint16_t first_id, const ChosenDevice& chosen);

// The input (ids 401, 402 + k) or output (501, 502 + k) submenu's items now; empty when
// the menu resource is missing.
std::vector<platform::MenuItem> InputDeviceMenu(const ChosenDevice& chosen);
std::vector<platform::MenuItem> OutputDeviceMenu(const ChosenDevice& chosen);

// The name of the chosen device as the menus show it: the default device's item text
// (without its mnemonic) for the default, the missing item's text for one the list does
// not hold. Windows-1251.
std::string InputDeviceName(const ChosenDevice& chosen);
std::string OutputDeviceName(const ChosenDevice& chosen);

// The device with menu id `menu_id` in the server's list now, as a choice for veskor.conf
// (id and name, UTF-8): the default item's id, one beyond the list or no server give
// empty ones.
struct DeviceIdentity {
  std::string id;
  std::string name_utf8;
};
DeviceIdentity InputDeviceAt(std::int32_t menu_id);
DeviceIdentity OutputDeviceAt(std::int32_t menu_id);

// At start-up: a device chosen by its menu id alone (a veskor.conf of an earlier version)
// gets the id and name of the device at that place now, and a device chosen by its id
// that the server lists gets its menu id brought in step with its place (for init.ini's
// readers). True when `options` changed.
bool BringDeviceChoicesInStep(SettingsValues& record, StationOptions& options);
