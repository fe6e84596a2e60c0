// Process services of the Win32 backend: folders and files by UTF-8 names (Cyrillic
// included), atomic replacement and durable appending.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.h"

namespace {

using namespace platform;

std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class SystemWin32 : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / std::filesystem::path(u8"veskor \u0430\u0440\u0445\u0438\u0432");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Utf8(const std::filesystem::path& p) const {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  std::filesystem::path dir_;
};

TEST_F(SystemWin32, FilesByUtf8NamesAreReplacedWholeAndAppendedDurably) {
  const std::filesystem::path file = dir_ / std::filesystem::path(u8"log \u0436\u0443\u0440\u043d\u0430\u043b.txt");
  const std::string name = Utf8(file);
  EXPECT_FALSE(FileExists(name));
  ASSERT_TRUE(ReplaceFileAtomically(name, "first"));
  ASSERT_TRUE(ReplaceFileAtomically(name, "second\r\n"));
  EXPECT_TRUE(FileExists(name));
  EXPECT_FALSE(FileExists(Utf8(dir_)));  // a folder is not a file
  ASSERT_TRUE(AppendFileDurably(name, "\xD3\xF1\xEF\xE5\xF8\xED\xEE\r\n"));
  EXPECT_EQ(Read(file), "second\r\n\xD3\xF1\xEF\xE5\xF8\xED\xEE\r\n");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  // A file in a folder that does not exist: refused, nothing made.
  EXPECT_FALSE(ReplaceFileAtomically(Utf8(dir_ / "none" / "x.txt"), "x"));
  EXPECT_FALSE(AppendFileDurably(Utf8(dir_ / "none" / "x.txt"), "x"));
}

TEST_F(SystemWin32, FoldersAreUtf8WithoutTrailingSeparator) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string cwd = CurrentDirectory();
  std::filesystem::current_path(saved);
  EXPECT_EQ(cwd, Utf8(dir_));
  const std::string exe = ExecutableDirectory();
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(exe.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u8string(exe.begin(), exe.end()))));
  const std::string data = UserDataDirectory();
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(data.ends_with("\\veskor"));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u8string(data.begin(), data.end()))));
}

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
  EXPECT_FALSE(StartProgram("veskor-no-such-program", {"x"}));
}

}  // namespace

// Paths shown to the user (the "Автор" box) use the system's separator throughout.
TEST(SystemPathsWin32, NativePathsUseBackslashes) {
  EXPECT_EQ(platform::kPathSeparator, '\\');
  EXPECT_EQ(platform::NativePath("C:\\Users\\op\\AppData\\Roaming\\veskor/log.txt"),
            "C:\\Users\\op\\AppData\\Roaming\\veskor\\log.txt");
  EXPECT_EQ(platform::NativePath("//server/share/x"), "\\\\server\\share\\x");
}
