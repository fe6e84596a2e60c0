// The shortcut menus of sound devices: the default device, then every device of the
// sound server's list, the current choice checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"


// The popup's own items followed by one item per device, ids first_id, first_id + 1, ...,
// with the device in use checked: the item whose id equals current_id, or, when there is
// none (a device the list no longer holds, for which the default one is opened), the
// default item (id first_id - 1).
std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<std::string>& devices,
                                                std::uint16_t first_id, std::int32_t current_id);

// Show the input (ids 401, 402 + k) or output (501, 502 + k) menu at the mouse cursor,
// owned by hwnd, with the record's command id checked (settings record value 1 or 0).
// A choice reaches the window procedure as a command. 0 when the menu resource is
// missing, else 1.
std::int32_t ShowPopupMenuIn(platform::HWND hwnd, std::int32_t current_id);
std::int32_t ShowPopupMenuOut(platform::HWND hwnd, std::int32_t current_id);
