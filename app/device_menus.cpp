/*
 * Builds the device submenus and the names shown for the chosen devices from the sound server's
 * list, asked for again on every call. A device is known only by its place: command id = first id
 * + index, so menu and name must count the same way. The default item sits one id below the first
 * device and stands in for a choice the list does not hold.
 */
#include "app/device_menus.h"

#include <algorithm>

#include "app/resources/resources.h"
#include "app/settings.h"
#include "platform/sound.h"

std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<std::string>& devices,
                                                std::uint16_t first_id, std::int32_t current_id) {
  std::vector<platform::MenuItem> items = popup_items;
  for (std::size_t k = 0; k < devices.size(); ++k) {
    // Summed as size_t, so an id past 0xFFFF is seen by the check below instead of wrapping round
    // to another command's id.
    const std::size_t id = first_id + k;
    if (id > 0xFFFF) break;  // no command id left for it
    // A device the server gives no description for still gets a readable item.
    std::string name;
    // A single '&' in a menu text marks the mnemonic, so it is doubled: "A&B" becomes "A&&B".
    for (char c : devices[k]) name += c == '&' ? std::string("&&") : std::string(1, c);
    if (name.empty()) name = "#" + std::to_string(k + 1);
    items.push_back(platform::MenuCommand(std::move(name), static_cast<std::uint16_t>(id)));
  }
  // The device in use is checked: the saved one, or the default device that is opened
  // in its place when the list no longer holds it.
  const auto check = [&items](std::int32_t id) {
    // Stops at the first match. Items with id 0 are passed over, so a current_id of 0 checks
    // nothing here and falls to the default.
    for (platform::MenuItem& item : items)
      if (!item.IsPopup() && item.id != 0 && item.id == id) return item.checked = true;
    return false;
  };
  // With first_id 402 and three devices the ids are 402 to 404; a saved 409 matches none, so 401
  // is checked.
  if (!check(current_id)) check(static_cast<std::int32_t>(first_id) - 1);
  return items;
}

namespace {

// The resource's popup items, or nullptr.
const std::vector<platform::MenuItem>* PopupOf(const char* resource) {
  // The result points into the menu LoadMenu returned; callers read it and copy what they change.
  const std::vector<platform::MenuItem>* menu = res::LoadMenu(resource);
  if (menu == nullptr) return nullptr;
  const auto popup = std::find_if(menu->begin(), menu->end(), [](const platform::MenuItem& m) { return m.IsPopup(); });
  return popup == menu->end() ? nullptr : &popup->items;
}

std::vector<platform::MenuItem> DeviceMenu(const char* resource, platform::SoundDirection direction,
                                           std::uint16_t first_id, std::int32_t current_id) {
  const std::vector<platform::MenuItem>* popup = PopupOf(resource);
  if (popup == nullptr) return {};
  return DeviceMenuItems(*popup, platform::ListSoundDevices(direction), first_id, current_id);
}

std::string DeviceName(const char* resource, platform::SoundDirection direction, std::uint16_t first_id,
                       std::int32_t current_id) {
  const std::vector<std::string> devices = platform::ListSoundDevices(direction);
  // Widened to 64 bits so that no saved value can overflow the subtraction. With first_id 402, 404
  // gives 2, the third device, and the default 401 gives -1, which fails the range check.
  const std::int64_t k = std::int64_t{current_id} - first_id;
  if (k >= 0 && k < static_cast<std::int64_t>(devices.size())) {
    const std::string& name = devices[static_cast<std::size_t>(k)];
    // The same "#3" style as in the menu, but '&' stays single because this is not menu text.
    return name.empty() ? "#" + std::to_string(k + 1) : name;
  }
  std::string fallback;
  // The default is taken by position here and by id in DeviceMenuItems, so the resource must keep
  // it first in the popup. Without a popup the name is empty.
  if (const std::vector<platform::MenuItem>* popup = PopupOf(resource); popup != nullptr && !popup->empty())
    for (char c : popup->front().text)
      if (c != '&') fallback += c;
  return fallback;
}

}  // namespace

std::vector<platform::MenuItem> InputDeviceMenu(std::int32_t current_id) {
  return DeviceMenu("MENU_WIn", platform::SoundDirection::Input, kCmdInputFirstDevice, current_id);
}

std::vector<platform::MenuItem> OutputDeviceMenu(std::int32_t current_id) {
  return DeviceMenu("MENU_WOut", platform::SoundDirection::Output, kCmdOutputFirstDevice, current_id);
}

// Resource, direction and first id must match those of InputDeviceMenu, or the name would differ
// from the checked item.
std::string InputDeviceName(std::int32_t current_id) {
  return DeviceName("MENU_WIn", platform::SoundDirection::Input, kCmdInputFirstDevice, current_id);
}

std::string OutputDeviceName(std::int32_t current_id) {
  return DeviceName("MENU_WOut", platform::SoundDirection::Output, kCmdOutputFirstDevice, current_id);
}
