/*
 * Picks the folder for the station's files: GatherHomeFacts asks the platform, and
 * ChooseHomeDirectory decides from those facts alone, without touching the disk.
 */
#include "home/home_directory.h"

#include "platform/system.h"

std::string ChooseHomeDirectory(const HomeFacts& facts) {
  // With "." standing in for an unnamed directory, and the user folder returned only when it is
  // not empty, the result is never empty.
  const std::string working = facts.working_dir.empty() ? std::string(1, '.') : facts.working_dir;
  if (facts.working_dir_has_settings || !facts.installed || facts.user_data_dir.empty()) return working;
  return facts.user_data_dir;
}

HomeFacts GatherHomeFacts() {
  HomeFacts f;
  f.working_dir = platform::CurrentDirectory();
  f.working_dir_has_settings = !f.working_dir.empty() && platform::FileExists(f.working_dir + platform::kPathSeparator + kSettingsFileName);
  const std::string exe = platform::ExecutableDirectory();
  f.installed = !exe.empty() && platform::FileExists(platform::InstalledProgramMark(exe, VESKOR_DESKTOP_ID));
  // The user's folder is made only when it is going to be used.
  if (f.installed && !f.working_dir_has_settings) f.user_data_dir = platform::UserDataDirectory();
  return f;
}
