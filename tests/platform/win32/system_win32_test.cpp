// What the Win32 backend of platform/system.h has beyond the contract: the installed
// program's mark, arguments through the system's command line, the desktop opener's
// error in words, and paths with the system's separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"
#include "../../support/test_files.h"

namespace {

using namespace platform;

class SystemWin32 : public testing::Test {
 protected:
  // A Cyrillic folder inside a scratch folder of this test's own (tests run side by side).
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = std::filesystem::path(scratch_.path()) / std::filesystem::path(u8"veskor \u0430\u0440\u0445\u0438\u0432 w");
    std::filesystem::create_directories(dir_);
  }
  // A program started by a test may still hold what it made for a moment.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Utf8(const std::filesystem::path& p) const {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  testsupport::ScratchDir scratch_;
  std::filesystem::path dir_;
};

// The installer puts uninstall.exe beside veskor.exe; a program unpacked from the
// zip or run from the build tree has none.
TEST_F(SystemWin32, AnInstalledProgramHasTheUninstallerBesideIt) {
  const std::string folder = Utf8(dir_);
  const std::string mark = InstalledProgramMark(folder, "org.veskor.Veskor");
  EXPECT_EQ(mark, folder + "\\uninstall.exe");
  EXPECT_FALSE(FileExists(mark));
  std::ofstream(dir_ / "uninstall.exe") << "MZ";
  EXPECT_TRUE(FileExists(mark));
  EXPECT_EQ(InstalledProgramMark("C:\\", "org.veskor.Veskor"), "C:\\uninstall.exe");
  EXPECT_FALSE(FileExists(InstalledProgramMark(ExecutableDirectory(), "org.veskor.Veskor")));
}

TEST_F(SystemWin32, ProgramsGetTheirArgumentsWhole) {
  // cmd.exe makes a folder whose name has a space and Cyrillic letters.
  const std::filesystem::path made = dir_ / std::filesystem::path(u8"\u0432\u044b\u0445\u043e\u0434 1");
  ASSERT_TRUE(StartProgram("cmd", {"/c", "mkdir", Utf8(made)}));
  for (int i = 0; i < 500 && !std::filesystem::exists(made); ++i) SleepMs(10);
  EXPECT_TRUE(std::filesystem::is_directory(made));
  // The desktop's opener on a file that is not there: its error, in words.
  OpenFailure failure{OpenFailure::Why::Other, -1};
  OpenWithDesktop(Utf8(dir_ / "none.txt"), [&](const OpenFailure& f) { failure = f; });
  EXPECT_EQ(failure, (OpenFailure{OpenFailure::Why::NotFound, 2}));
}

// Paths shown to the user (the "Автор" box) use the system's separator throughout.
TEST(SystemPathsWin32, NativePathsUseBackslashes) {
  EXPECT_EQ(platform::kPathSeparator, '\\');
  EXPECT_EQ(platform::NativePath("C:\\Users\\op\\AppData\\Roaming\\veskor/log.txt"),
            "C:\\Users\\op\\AppData\\Roaming\\veskor\\log.txt");
  EXPECT_EQ(platform::NativePath("//server/share/x"), "\\\\server\\share\\x");
}

}  // namespace
