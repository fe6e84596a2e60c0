// Process services of the Win32 backend: folders and files by UTF-8 names (Cyrillic
// included), atomic replacement and durable appending.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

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

// The archive's two files under the lock: each entry then its record, a torn record cut
// off first, a folder in place of the index refused before anything is written, two
// writers at once each keeping its record with its entry; reading at offsets.
TEST_F(SystemWin32, ArchiveEntriesAndTheirRecordsUnderTheLock) {
  const std::string log = Utf8(dir_ / std::filesystem::path(u8"log \u0436.txt"));
  const std::string index = log + ".idx";
  constexpr std::size_t kRecord = 12;
  const auto record = [](std::uint64_t start) {
    std::string s = std::to_string(start);
    return std::string(kRecord - s.size(), '0') + s;
  };
  const auto append = [&](const std::string& entry) { return AppendWithIndex(log, entry, index, kRecord, record); };
  EXPECT_FALSE(append("first\r\n"));
  {
    std::ofstream torn(std::filesystem::path(std::u8string(index.begin(), index.end())), std::ios::binary | std::ios::app);
    torn << "000";
  }
  EXPECT_FALSE(append("second\r\n"));
  const std::filesystem::path log_path(std::u8string(log.begin(), log.end()));
  const std::filesystem::path index_path(std::u8string(index.begin(), index.end()));
  EXPECT_EQ(Read(log_path), "first\r\nsecond\r\n");
  EXPECT_EQ(Read(index_path), record(0) + record(7));

  std::unique_ptr<FileReader> reader = FileReader::Open(log);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->size(), 15u);
  char buf[6] = {};
  EXPECT_EQ(reader->ReadAt(7, buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "second");
  reader.reset();

  const std::string other = Utf8(dir_ / "other.txt");
  std::filesystem::create_directory(dir_ / "other.txt.idx");
  const FileProblem refused = AppendWithIndex(other, "x\r\n", other + ".idx", kRecord, record);
  EXPECT_EQ(refused.what, FileRefusal::NotRegular);
  EXPECT_EQ(refused.detail, "a directory");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.txt"));  // nothing made
  FileProblem problem;
  EXPECT_EQ(FileReader::Open(Utf8(dir_ / "other.txt.idx"), &problem), nullptr);
  EXPECT_EQ(problem.what, FileRefusal::NotRegular);

  std::filesystem::remove(log_path);
  std::filesystem::remove(index_path);
  const auto writer = [&](char mark) {
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(append(std::string(static_cast<std::size_t>(10 + i % 23), mark) + "\r\n"));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::string bytes = Read(log_path), records = Read(index_path);
  ASSERT_EQ(records.size(), 200 * kRecord);
  std::uint64_t expected = 0;
  for (std::size_t r = 0; r < 200; ++r) {
    const std::uint64_t start = std::stoull(records.substr(r * kRecord, kRecord));
    ASSERT_EQ(start, expected) << "record " << r;
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.find_first_not_of(bytes[start], start), end) << "an entry mixed with another";
    expected = end + 2;
  }
  EXPECT_EQ(expected, bytes.size());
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
  // The desktop's opener on a file that is not there: its error, in words.
  std::string failure = "not called";
  OpenWithDesktop(Utf8(dir_ / "none.txt"), [&](const std::string& what) { failure = what; });
  EXPECT_EQ(failure, "ShellExecute error 2: the file was not found");
}

}  // namespace

// Paths shown to the user (the "Автор" box) use the system's separator throughout.
TEST(SystemPathsWin32, NativePathsUseBackslashes) {
  EXPECT_EQ(platform::kPathSeparator, '\\');
  EXPECT_EQ(platform::NativePath("C:\\Users\\op\\AppData\\Roaming\\veskor/log.txt"),
            "C:\\Users\\op\\AppData\\Roaming\\veskor\\log.txt");
  EXPECT_EQ(platform::NativePath("//server/share/x"), "\\\\server\\share\\x");
}
