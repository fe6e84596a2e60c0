/*
 * Builds the sound-device submenus and device names from the server's current list, and translates
 * between menu ids and lasting device ids. ChosenPosition settles what a choice means: a position,
 * -1 for the default device, or nothing for a missing one; the menus, the names and the start-up
 * adjustment all follow its answer. The input and output functions are thin pairs over shared
 * helpers, differing in resource, direction and first id. The server is asked afresh on each call,
 * so a position holds only for the list it was found in.
 */
#include "app/device_menus.h"

#include <algorithm>

#include "app/resources/resources.h"
#include "text/cp1251.h"

namespace {

ChosenDevice Chosen(std::int32_t menu_id, const std::string& id, const std::string& name_utf8) {
  // The options keep names in UTF-8 while the menus show Windows-1251, so characters may be lost
  // in the shown name; the id, which does the matching, is left as it is.
  return ChosenDevice{menu_id, id, text::Utf8ToCp1251Lossy(name_utf8)};
}

// A device's item text: its description, "#k" for one the server gives none.
std::string DeviceText(const std::vector<platform::SoundDevice>& devices, std::size_t k) {
  return devices[k].description.empty() ? "#" + std::to_string(k + 1) : devices[k].description;
}

// What a missing device is called: the name it was chosen by, else its id, else its place.
std::string MissingText(const ChosenDevice& chosen, std::int32_t first_id) {
  std::string name = chosen.name;
  if (name.empty()) name = text::Utf8ToCp1251Lossy(chosen.id);
  // Places are counted from 1: with first id 402, menu id 404 is called "#3".
  if (name.empty()) name = "#" + std::to_string(std::int64_t{chosen.menu_id} - first_id + 1);
  return res::MissingDeviceItem(name);
}

}  // namespace

ChosenDevice ChosenInput(const SettingsValues& record, const StationOptions& options) {
  // The record holds the output's menu id first and the input's second, so input reads index 1.
  return Chosen(record[1], options.input_device, options.input_device_name);
}

ChosenDevice ChosenOutput(const SettingsValues& record, const StationOptions& options) {
  return Chosen(record[0], options.output_device, options.output_device_name);
}

std::optional<int> ChosenPosition(const std::vector<platform::SoundDevice>& devices, const ChosenDevice& chosen,
                                  std::int32_t first_id) {
  // When there is an id, it alone decides. Falling back to the menu id would silently pick
  // whichever device now stands at the old place.
  if (!chosen.id.empty()) {
    const auto at = std::find_if(devices.begin(), devices.end(),
                                 [&chosen](const platform::SoundDevice& d) { return d.id == chosen.id; });
    if (at == devices.end()) return std::nullopt;
    return static_cast<int>(at - devices.begin());
  }
  // The menu id comes from stored settings and may be any 32-bit value, so the subtraction is done
  // in 64 bits to avoid overflow. With first id 402, 401 gives -1, the default; 404 gives 2, which
  // is missing if the list has two devices.
  const std::int64_t k = std::int64_t{chosen.menu_id} - first_id;
  if (k < 0 || k >= kDeviceIdsPerDirection) return -1;
  if (k >= static_cast<std::int64_t>(devices.size())) return std::nullopt;
  return static_cast<int>(k);
}

std::vector<platform::MenuItem> DeviceMenuItems(const std::vector<platform::MenuItem>& popup_items,
                                                const std::vector<platform::SoundDevice>& devices,
                                                std::uint16_t first_id, const ChosenDevice& chosen) {
  std::vector<platform::MenuItem> items = popup_items;
  const std::optional<int> in_use = ChosenPosition(devices, chosen, first_id);
  for (std::size_t k = 0; k < devices.size(); ++k) {
    const std::size_t id = first_id + k;
    // Command ids have 16 bits; a larger one would wrap round to the id of some other command.
    if (id > 0xFFFF) break;  // no command id left for it
    std::string name;
    // A single '&' marks a mnemonic in menu text, so it is doubled: "R&D" becomes "R&&D" and is
    // shown as written.
    for (char c : DeviceText(devices, k)) name += c == '&' ? std::string("&&") : std::string(1, c);
    items.push_back(platform::MenuCommand(std::move(name), static_cast<std::uint16_t>(id),
                                          in_use && *in_use == static_cast<int>(k)));
  }
  if (!in_use) {
    std::string name;
    for (char c : MissingText(chosen, first_id)) name += c == '&' ? std::string("&&") : std::string(1, c);
    items.push_back(platform::MenuCommand(std::move(name), 0, true));
  } else if (*in_use < 0) {
    for (platform::MenuItem& item : items)
      if (!item.IsPopup() && item.id == first_id - 1) item.checked = true;
  }
  return items;
}

namespace {

// The resource's popup items, or nullptr.
const std::vector<platform::MenuItem>* PopupOf(const char* resource) {
  const std::vector<platform::MenuItem>* menu = res::LoadMenu(resource);
  if (menu == nullptr) return nullptr;
  const auto popup = std::find_if(menu->begin(), menu->end(), [](const platform::MenuItem& m) { return m.IsPopup(); });
  // The result points into the resource's own menu, so callers copy the items before adding
  // devices.
  return popup == menu->end() ? nullptr : &popup->items;
}

std::vector<platform::MenuItem> DeviceMenu(const char* resource, platform::SoundDirection direction,
                                           std::uint16_t first_id, const ChosenDevice& chosen) {
  const std::vector<platform::MenuItem>* popup = PopupOf(resource);
  if (popup == nullptr) return {};
  return DeviceMenuItems(*popup, platform::ListSoundDeviceIds(direction), first_id, chosen);
}

std::string DeviceName(const char* resource, platform::SoundDirection direction, std::uint16_t first_id,
                       const ChosenDevice& chosen) {
  const std::vector<platform::SoundDevice> devices = platform::ListSoundDeviceIds(direction);
  const std::optional<int> in_use = ChosenPosition(devices, chosen, first_id);
  if (!in_use) return MissingText(chosen, first_id);
  if (*in_use >= 0) return DeviceText(devices, static_cast<std::size_t>(*in_use));
  std::string fallback;
  // The default device's name is the text of the popup's first item, so that item must stay first
  // in the resource. Its '&' characters are dropped, as the name is shown outside a menu.
  if (const std::vector<platform::MenuItem>* popup = PopupOf(resource); popup != nullptr && !popup->empty())
    for (char c : popup->front().text)
      if (c != '&') fallback += c;
  return fallback;
}

DeviceIdentity DeviceAt(platform::SoundDirection direction, std::int32_t first_id, std::int32_t menu_id) {
  const std::int64_t k = std::int64_t{menu_id} - first_id;
  // An id outside the device range gives an empty identity, which leaves the choice to the menu id
  // alone.
  if (k < 0 || k >= kDeviceIdsPerDirection) return {};
  const std::vector<platform::SoundDevice> devices = platform::ListSoundDeviceIds(direction);
  if (k >= static_cast<std::int64_t>(devices.size())) return {};
  const platform::SoundDevice& d = devices[static_cast<std::size_t>(k)];
  return {d.id, text::Cp1251ToUtf8(d.description)};
}

// One direction of BringDeviceChoicesInStep.
bool InStep(platform::SoundDirection direction, std::int32_t first_id, std::int32_t& menu_id, std::string& id,
            std::string& name_utf8) {
  const std::int64_t k = std::int64_t{menu_id} - first_id;
  const bool by_place = k >= 0 && k < kDeviceIdsPerDirection;
  if (id.empty() && !by_place) return false;  // the default device: nothing to ask
  const std::vector<platform::SoundDevice> devices = platform::ListSoundDeviceIds(direction);
  if (id.empty()) {
    if (k >= static_cast<std::int64_t>(devices.size())) return false;  // missing, by its place
    // A choice made by place takes the id and name of the device standing there now; from then on
    // it follows that device wherever the list puts it.
    id = devices[static_cast<std::size_t>(k)].id;
    name_utf8 = text::Cp1251ToUtf8(devices[static_cast<std::size_t>(k)].description);
    return true;
  }
  // The name plays no part in finding a device, so it is left empty here.
  const std::optional<int> at = ChosenPosition(devices, ChosenDevice{menu_id, id, {}}, first_id);
  // A device found at position 3 with first id 402 gets menu id 405. A missing one keeps its old
  // menu id, so the choice is not lost.
  if (at && *at >= 0 && *at < kDeviceIdsPerDirection) menu_id = first_id + *at;
  // The result speaks only of the id and name in the options; a changed menu id alone is not
  // reported.
  return false;
}

}  // namespace

std::vector<platform::MenuItem> InputDeviceMenu(const ChosenDevice& chosen) {
  return DeviceMenu("MENU_WIn", platform::SoundDirection::Input, kCmdInputFirstDevice, chosen);
}

std::vector<platform::MenuItem> OutputDeviceMenu(const ChosenDevice& chosen) {
  return DeviceMenu("MENU_WOut", platform::SoundDirection::Output, kCmdOutputFirstDevice, chosen);
}

std::string InputDeviceName(const ChosenDevice& chosen) {
  return DeviceName("MENU_WIn", platform::SoundDirection::Input, kCmdInputFirstDevice, chosen);
}

std::string OutputDeviceName(const ChosenDevice& chosen) {
  return DeviceName("MENU_WOut", platform::SoundDirection::Output, kCmdOutputFirstDevice, chosen);
}

DeviceIdentity InputDeviceAt(std::int32_t menu_id) {
  return DeviceAt(platform::SoundDirection::Input, kCmdInputFirstDevice, menu_id);
}

DeviceIdentity OutputDeviceAt(std::int32_t menu_id) {
  return DeviceAt(platform::SoundDirection::Output, kCmdOutputFirstDevice, menu_id);
}

bool BringDeviceChoicesInStep(SettingsValues& record, StationOptions& options) {
  // Each direction is handled in its own statement, because calling both within || would skip the
  // output once the input had changed.
  const bool in = InStep(platform::SoundDirection::Input, kCmdInputFirstDevice, record[1], options.input_device,
                         options.input_device_name);
  const bool out = InStep(platform::SoundDirection::Output, kCmdOutputFirstDevice, record[0], options.output_device,
                          options.output_device_name);
  return in || out;
}
