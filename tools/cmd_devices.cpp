// devices: the sound inputs and outputs, numbered as the device menus number them.
#include <cstdio>

#include "platform/sound.h"
#include "station/station.h"
#include "tools/commands.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

void List(const char* title, const char* default_name, int first_id, platform::SoundDirection direction) {
  std::printf("%s\n  %d  %s\n", title, first_id - 1, Cp1251ToUtf8(default_name).c_str());
  const std::vector<std::string> names = platform::ListSoundDevices(direction);
  for (size_t k = 0; k < names.size(); ++k) {
    const int id = first_id + static_cast<int>(k);
    std::printf("  %d  %s%s\n", id, Cp1251ToUtf8(names[k]).c_str(), id > first_id + 15 ? "  (not selectable: past 16)" : "");
  }
}

}  // namespace

int RunDevices(const CliOptions&) {
  // The menus' default items: "&Вход по умолчанию" and "&Выход по умолчанию", without the accelerator.
  List("input", "\xC2\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", kCmdInputFirstDevice, platform::SoundDirection::Input);
  List("output", "\xC2\xFB\xF5\xEE\xE4 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE", kCmdOutputFirstDevice,
       platform::SoundDirection::Output);
  return kExitOk;
}

}  // namespace cli
