#include "app/device_menus.h"

#include <algorithm>

#include "app/resources/resources.h"
#include "platform/sound.h"
#include "app/settings.h"

std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<std::string>& devices,
                                                std::uint16_t first_id, std::int32_t current_id) {
  std::vector<platform::MenuItem> items = popup_items;
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const std::size_t id = first_id + k;
    if (id > 0xFFFF) break;  // no command id left for it
    // A device the server gives no description for still gets a readable item.
    std::string name = devices[k].empty() ? "#" + std::to_string(k + 1) : devices[k];
    items.push_back(platform::MenuCommand(std::move(name), static_cast<std::uint16_t>(id)));
  }
  // The device in use is checked: the saved one, or the default device that is opened
  // in its place when the list no longer holds it.
  const auto check = [&items](std::int32_t id) {
    for (platform::MenuItem& item : items)
      if (item.items.empty() && item.id != 0 && item.id == id) return item.checked = true;
    return false;
  };
  if (!check(current_id)) check(static_cast<std::int32_t>(first_id) - 1);
  return items;
}

namespace {

std::int32_t ShowDeviceMenu(platform::HWND hwnd, const char* resource, platform::SoundDirection direction,
                            std::uint16_t first_id, std::int32_t current_id) {
  const std::vector<platform::MenuItem>* menu = res::LoadMenu(resource);
  if (menu == nullptr) return 0;
  const auto popup = std::find_if(menu->begin(), menu->end(), [](const platform::MenuItem& m) { return !m.items.empty(); });
  if (popup == menu->end()) return 0;
  const std::vector<std::string> devices = platform::ListSoundDevices(direction);
  platform::TrackPopupMenu(hwnd, DeviceMenuItems(popup->items, devices, first_id, current_id));
  return 1;
}

}  // namespace

std::int32_t ShowPopupMenuIn(platform::HWND hwnd, std::int32_t current_id) {
  return ShowDeviceMenu(hwnd, "MENU_WIn", platform::SoundDirection::Input, kCmdInputFirstDevice, current_id);
}

std::int32_t ShowPopupMenuOut(platform::HWND hwnd, std::int32_t current_id) {
  return ShowDeviceMenu(hwnd, "MENU_WOut", platform::SoundDirection::Output, kCmdOutputFirstDevice, current_id);
}
