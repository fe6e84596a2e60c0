// The contract of platform/system.h on every backend: folders and files by UTF-8 names
// (Cyrillic included), atomic replacement, durable appending, the archive's two files
// under their lock, reading at offsets, and programs that are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/system.h"
#include "../../support/test_files.h"

namespace {

using namespace platform;

std::string Read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class System : public testing::Test {
 protected:
  // A Cyrillic folder inside a scratch folder of this test's own (tests run side by side).
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    dir_ = std::filesystem::path(scratch_.path()) / std::filesystem::path(u8"veskor \u0430\u0440\u0445\u0438\u0432");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Utf8(const std::filesystem::path& p) const {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  testsupport::ScratchDir scratch_;
  std::filesystem::path dir_;
};

TEST_F(System, FilesByUtf8NamesAreReplacedWholeAndAppendedDurably) {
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
TEST_F(System, ArchiveEntriesAndTheirRecordsUnderTheLock) {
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
  // Two threads of one process, each with its own opens of the files, as two programs
  // would have: every record names where its own entry starts.
  const auto writer = [&](char mark) {
    for (int i = 0; i < 150; ++i) ASSERT_FALSE(append(std::string(static_cast<std::size_t>(20 + i % 37), mark) + "\r\n"));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::string bytes = Read(log_path), records = Read(index_path);
  ASSERT_EQ(records.size(), 300 * kRecord);
  std::uint64_t expected = 0;
  for (std::size_t r = 0; r < 300; ++r) {
    const std::uint64_t start = std::stoull(records.substr(r * kRecord, kRecord));
    ASSERT_EQ(start, expected) << "record " << r;
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.find_first_not_of(bytes[start], start), end) << "an entry mixed with another";
    expected = end + 2;
  }
  EXPECT_EQ(expected, bytes.size());
}

// A file read whole only when it fits the limit; a read-only file is never replaced.
TEST_F(System, SmallFilesReadWholeAndReadOnlyFilesLeftAlone) {
  const std::filesystem::path file = dir_ / std::filesystem::path(u8"veskor \u043d.conf");
  const std::string name = Utf8(file);
  std::ofstream(file, std::ios::binary) << std::string(100, 'c');
  std::string bytes;
  EXPECT_EQ(ReadRegularFile(name, 100, bytes, true), FileRead::Ok);
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(ReadRegularFile(name, 99, bytes, true), FileRead::TooLarge);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadRegularFile(name, 99, bytes), FileRead::Ok);  // its start, when asked for no more
  EXPECT_EQ(bytes.size(), 99u);

  EXPECT_FALSE(FileIsReadOnly(name));
  EXPECT_FALSE(FileIsReadOnly(Utf8(dir_ / "none")));
  using std::filesystem::perms;
  std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
  EXPECT_TRUE(FileIsReadOnly(name));
  EXPECT_FALSE(ReplaceFileAtomically(name, "new"));
  EXPECT_EQ(Read(file), std::string(100, 'c'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  std::filesystem::permissions(file, perms::owner_read | perms::owner_write);
  EXPECT_FALSE(FileIsReadOnly(name));
  EXPECT_TRUE(ReplaceFileAtomically(name, "new"));
  EXPECT_EQ(Read(file), "new");
}

// One holder of a folder at a time, whatever stands at veskor.lock or becomes of it.
TEST_F(System, AFolderHasOneHolderWhateverItsLockFileIs) {
  const std::string folder = Utf8(dir_);
  const std::filesystem::path lock_file = dir_ / "veskor.lock";
  FolderLock::Result r{};
  {
    auto first = FolderLock::Take(folder, &r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r, FolderLock::Result::Taken);
    EXPECT_EQ(FolderLock::Take(folder, &r), nullptr);
    EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
    // Deleted while held (where the system lets it be): still held.
    std::error_code ignored;
    std::filesystem::remove(lock_file, ignored);
    EXPECT_EQ(FolderLock::Take(folder, &r), nullptr);
    EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
  }
  std::filesystem::remove(lock_file);
  std::filesystem::create_directory(lock_file);  // a folder in its place
  {
    auto first = FolderLock::Take(folder, &r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FolderLock::Take(folder, &r), nullptr);
    EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
  }
  EXPECT_TRUE(std::filesystem::is_directory(lock_file));
  EXPECT_NE(FolderLock::Take(folder, &r), nullptr);
  EXPECT_EQ(FolderLock::Take(Utf8(dir_ / "none"), &r), nullptr);
  EXPECT_EQ(r, FolderLock::Result::Unavailable);
}

TEST_F(System, FoldersAreUtf8WithoutTrailingSeparator) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string cwd = CurrentDirectory();
  std::filesystem::current_path(saved);
  EXPECT_EQ(cwd, Utf8(dir_));
  ASSERT_FALSE(CurrentDirectory().empty());
  EXPECT_EQ(std::filesystem::path(CurrentDirectory()), std::filesystem::current_path());
  const std::string exe = ExecutableDirectory();
  ASSERT_FALSE(exe.empty());
  EXPECT_NE(exe.back(), kPathSeparator);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u8string(exe.begin(), exe.end()))));
  const std::string data = UserDataDirectory();
  ASSERT_FALSE(data.empty());
  EXPECT_TRUE(data.ends_with(std::string(1, kPathSeparator) + "veskor")) << data;
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u8string(data.begin(), data.end()))));
}

TEST(SystemPrograms, AProgramThatIsNotThereIsNotStarted) {
  EXPECT_FALSE(StartProgram("veskor-no-such-program", {"x"}));
}

}  // namespace
