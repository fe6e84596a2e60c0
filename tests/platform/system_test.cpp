/*
 * Checks the working directory's form and the starting of programs against the real file system,
 * using a file made by a child process as evidence of the arguments it received.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/system.h"

namespace {

using namespace platform;

TEST(System, WorkingDirectoryHasNoTrailingSeparator) {
  const std::string dir = CurrentDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(std::filesystem::path(dir), std::filesystem::current_path());
  if (dir != "/") {
    EXPECT_NE(dir.back(), kPathSeparator);
  }
}

TEST(System, ProgramsGetTheirArgumentsUntouchedByAnyShell) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "veskor spawn";
  std::filesystem::create_directories(dir);
  // A shell would split or expand this name.
  const std::filesystem::path file = dir / "log $HOME;*.txt";
  std::filesystem::remove(file);
  ASSERT_TRUE(StartProgram("touch", {file.string()}));
  // StartProgram does not wait for the child, so the file is polled for up to 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) SleepMs(10);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(StartProgram("veskor-no-such-program", {"x"}));
}

}  // namespace
