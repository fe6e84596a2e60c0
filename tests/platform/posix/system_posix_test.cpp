/*
 * Checks the current directory at the file system root and the launching of a program with an
 * argument full of shell characters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/system.h"

namespace {

using namespace platform;

// The root folder keeps its separator.
TEST(SystemPosix, TheRootFolderKeepsItsSeparator) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path("/");
  const std::string dir = CurrentDirectory();
  std::filesystem::current_path(saved);
  EXPECT_EQ(dir, "/");
}

TEST(SystemPosix, ProgramsGetTheirArgumentsUntouchedByAnyShell) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "veskor spawn";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "log $HOME;*.txt";
  // A leftover from an earlier run would satisfy the check below without touch running.
  std::filesystem::remove(file);
  ASSERT_TRUE(StartProgram("touch", {file.string()}));
  // The file may appear after StartProgram returns, so poll for up to 500 x 10 ms, 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) SleepMs(10);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove_all(dir);
}

}  // namespace
