// Where the station keeps init.ini, veskor.conf and log.txt: the program and veskor-cli
// (which finds a running station there) choose it alike.
#pragma once

#include <string>

// The settings record whose presence marks a portable folder.
inline constexpr const char* kSettingsFileName = "init.ini";

// What the choice depends on, gathered once at start-up.
struct HomeFacts {
  std::string working_dir;     // the working directory, empty when it cannot be named
  bool working_dir_has_settings = false;  // an init.ini lies there
  bool installed = false;      // the executable is an installed one (see below)
  std::string user_data_dir;   // the user's data folder for the program, empty when none
};

// The working directory when it holds an init.ini (the portable way) or when the
// program runs from where it was built or unpacked; the user's data folder for an
// installed program, whose working directory is whatever the desktop gave it (often
// the home directory); the working directory again when there is no user folder, and
// "." when even that cannot be named. Pure.
std::string ChooseHomeDirectory(const HomeFacts& facts);

// The facts of this run: an installed executable is one with the system's mark of an
// installed program near it (platform::InstalledProgramMark): its desktop entry in
// <prefix>/share/applications beside <prefix>/bin on Linux, the installer's
// uninstall.exe beside veskor.exe on Windows, whose user folder is %APPDATA%\veskor.
HomeFacts GatherHomeFacts();
