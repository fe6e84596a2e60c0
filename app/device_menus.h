// The sound-device submenus: the default device, then every device of the sound server's
// list, the current choice checked; built afresh each time a submenu opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

// The popup's own items followed by one item per device, ids first_id, first_id + 1, ...,
// with the device in use checked: the item whose id equals current_id, or, when there is
// none (a device the list no longer holds, for which the default one is opened), the
// default item (id first_id - 1). A '&' of a device's name stays a plain '&'.
std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<std::string>& devices,
                                                std::uint16_t first_id, std::int32_t current_id);

// The input (ids 401, 402 + k) or output (501, 502 + k) submenu's items now, with the
// record's command id checked (settings record value 1 or 0); empty when the menu
// resource is missing.
std::vector<platform::MenuItem> InputDeviceMenu(std::int32_t current_id);
std::vector<platform::MenuItem> OutputDeviceMenu(std::int32_t current_id);

// The name of the device a record's command id chooses, as the menus show it; the
// default device's item text (without its mnemonic) for the default or a device the
// list does not hold. Windows-1251.
std::string InputDeviceName(std::int32_t current_id);
std::string OutputDeviceName(std::int32_t current_id);
