// Where the station keeps its files: the working directory for a portable or
// built-in-place program, the user's data folder for an installed one; and the
// "Автор" box that says which.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "home/home_directory.h"
#include "app/resources/resources.h"
#include "app_test_util.h"
#include "platform/system.h"

namespace {

// The choice depends only on the facts passed in, so the paths in the table need not exist.
TEST(HomeDirectory, InstalledProgramsUseTheUserFolderUnlessTheWorkingDirectoryHasSettings) {
  struct Case {
    const char* what;
    // In order: the working directory, whether it holds init.ini, whether the program is
    // installed, the user's folder.
    HomeFacts facts;
    const char* expected;
  };
  // Rows two and three differ only in the init.ini flag, which turns "/u" back into "/w". An empty
  // user folder falls back to the working directory, and an empty working directory to ".".
  const Case cases[] = {
      {"built or unpacked: the working directory", {"/w", false, false, "/u"}, "/w"},
      {"installed: the user's folder", {"/w", false, true, "/u"}, "/u"},
      {"installed, init.ini in the working directory: portable", {"/w", true, true, "/u"}, "/w"},
      {"installed without a user folder", {"/w", false, true, ""}, "/w"},
      {"a working directory that cannot be named", {"", false, false, ""}, "."},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseHomeDirectory(c.facts), c.expected) << c.what;
}

TEST(HomeDirectory, TheUserFolderFollowsXdgDataHomeAndIsMadeWhenMissing) {
  apptest::ScratchDir dir;
  const std::string home = (dir.path / "home").string();
  const char* old_home = std::getenv("HOME");
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  // Copied before the first setenv, which may invalidate what getenv returned. Afterwards the old
  // pointers serve only to tell unset from set.
  const std::string saved_home = old_home ? old_home : "";
  const std::string saved_xdg = old_xdg ? old_xdg : "";

  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::UserDataDirectory(), "") << "a home that is not there is not made";
  std::filesystem::create_directory(home);
  // Only the home folder exists at this point; the call itself has to make the levels below it.
  EXPECT_EQ(platform::UserDataDirectory(), home + "/.local/share/veskor");
  EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/veskor"));
  ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
  // An absolute XDG_DATA_HOME wins over HOME, and its "data" folder need not exist beforehand,
  // unlike a missing home.
  EXPECT_EQ(platform::UserDataDirectory(), (dir.path / "data" / "veskor").string());
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(platform::UserDataDirectory(), home + "/.local/share/veskor");

  // The test program lies in the build tree: not an installed one.
  EXPECT_FALSE(GatherHomeFacts().installed);

  // Later tests share this process's environment. A variable that was unset is removed again,
  // since an empty value is not the same as none.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

TEST(HomeDirectory, AnInstalledProgramHasItsDesktopEntryBesideItsBinFolder) {
  apptest::ScratchDir dir;
  // Both layouts get the same folders, so the desktop file alone makes the difference.
  for (const bool packaged : {true, false}) {
    const std::filesystem::path prefix = dir.path / (packaged ? "installed" : "unpacked");
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "applications");
    // The temporary stream creates an empty file and closes it within this statement, before the
    // check below.
    if (packaged) std::ofstream(prefix / "share" / "applications" / (std::string(VESKOR_DESKTOP_ID) + ".desktop"));
    const std::string mark = platform::InstalledProgramMark((prefix / "bin").string(), VESKOR_DESKTOP_ID);
    EXPECT_EQ(platform::FileExists(mark), packaged) << mark;
  }
}

TEST(HomeDirectory, TheAuthorBoxGivesTheVersionAndTheArchivePath) {
  const std::string text = res::AuthorBoxText("/home/оператор/.local/share/veskor/log.txt");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(res::kAuthorText, 0), 0u);
  EXPECT_NE(text.find(apptest::W("Версия ") + VESKOR_VERSION), std::string::npos) << text;
  // The path goes in as UTF-8 and is expected in Windows-1251, like the rest of the box.
  EXPECT_NE(text.find(apptest::W("Архив: /home/оператор/.local/share/veskor/log.txt")), std::string::npos);
}

}  // namespace
