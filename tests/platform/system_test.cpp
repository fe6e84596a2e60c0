#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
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

TEST(System, LocalTimeMatchesTheClock) {
  const std::time_t before = std::time(nullptr);
  const LocalTime t = GetLocalTime();
  std::tm tm{};
  localtime_r(&before, &tm);
  EXPECT_EQ(t.year, tm.tm_year + 1900);
  EXPECT_EQ(t.month, tm.tm_mon + 1);
  EXPECT_EQ(t.day, tm.tm_mday);
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
}

TEST(System, ProgramsGetTheirArgumentsUntouchedByAnyShell) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "veskor spawn";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "log $HOME;*.txt";
  std::filesystem::remove(file);
  ASSERT_TRUE(StartProgram("touch", {file.string()}));
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) SleepMs(10);
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(StartProgram("veskor-no-such-program", {"x"}));
}

}  // namespace
