// devices: the sound inputs and outputs, numbered as the device menus number them.
#include <cstdio>

#include "platform/sound.h"
#include "station/device_numbers.h"
#include "tools/commands.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

// default_name is UTF-8, as printed; the device names come as Windows-1251.
void List(const char* title, const char* default_name, int first_id, platform::SoundDirection direction) {
  std::printf("%s\n  %d  %s\n", title, first_id - 1, default_name);
  const std::vector<std::string> names = platform::ListSoundDevices(direction);
  for (size_t k = 0; k < names.size(); ++k) {
    const int id = first_id + static_cast<int>(k);
    std::printf("  %d  %s%s\n", id, Cp1251ToUtf8(names[k]).c_str(), id > first_id + 15 ? "  (не выбрать: в меню только 16)" : "");
  }
}

}  // namespace

int RunDevices(const CliOptions&) {
  // The menus' default items, without the accelerator.
  List("входы", "Вход по умолчанию", kCmdInputFirstDevice, platform::SoundDirection::Input);
  List("выходы", "Выход по умолчанию", kCmdOutputFirstDevice, platform::SoundDirection::Output);
  return kExitOk;
}

}  // namespace cli
