// Appending whole entries and replacing files atomically, against real failures:
// a file-size limit, a full file system and a read-only one (the tests run as
// root, which ignores permission bits, so a read-only mount stands for an
// unwritable directory).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/system.h"
#include "../support/small_mount.h"
#include "../support/test_files.h"

namespace {

using namespace platform;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SmallMount;
using testsupport::WriteFile;

std::string Entry(std::size_t n, char fill) { return std::string(n, fill); }

// Leftovers of a replacement: anything in the directory but the file itself.
int OtherFiles(const std::string& dir, const std::string& name) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().filename() != name;
  return n;
}

TEST(DurableFiles, AppendsWholeEntriesAndCreatesTheFile) {
  ScratchDir dir;
  const std::string path = dir / "log.txt";
  ASSERT_TRUE(AppendFileDurably(path, "first\r\n"));
  ASSERT_TRUE(AppendFileDurably(path, Entry(5000, 'x')));
  ASSERT_TRUE(AppendFileDurably(path, ""));
  EXPECT_EQ(ReadFile(path), "first\r\n" + Entry(5000, 'x'));
  EXPECT_FALSE(AppendFileDurably(dir / "missing/log.txt", "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// An entry larger than what the size limit leaves: the write stops part way
// (4096 bytes in, then EFBIG), and the file goes back to what it was.
TEST(DurableFiles, AnEntryCutByAFileSizeLimitLeavesNoPartBehind) {
  ScratchDir dir;
  const std::string path = dir / "log.txt";
  const std::string before = Entry(1000, 'a');
  WriteFile(path, before);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing
    const rlimit limit{1000 + 4096, 1000 + 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const bool big = AppendFileDurably(path, Entry(5000, 'b'));
    const bool small = AppendFileDurably(path, Entry(100, 'c'));  // fits: still taken whole
    ::_exit(big ? 1 : small ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the cut entry was reported stored, 2: the small one failed";
  EXPECT_EQ(ReadFile(path), before + Entry(100, 'c'));
}

TEST(DurableFiles, AFullDiskKeepsTheFileAsItWas) {
  SmallMount disk(64 * 1024, false);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system: " << disk.why();
  const std::string path = disk / "log.txt";
  ASSERT_TRUE(AppendFileDurably(path, "kept\r\n"));
  // Fill the rest of the file system with another file.
  while (AppendFileDurably(disk / "filler", Entry(4096, 'f'))) {
  }
  const std::string before = ReadFile(path);
  EXPECT_FALSE(AppendFileDurably(path, Entry(5000, 'm')));
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(std::filesystem::file_size(path), before.size());
  // Settings replaced atomically: on a full disk the old file stays, no temporary is left.
  WriteFile(disk / "init.ini", "");  // takes no block
  std::filesystem::remove(disk / "filler");
  ASSERT_TRUE(ReplaceFileAtomically(disk / "init.ini", Entry(32, 's')));
  while (AppendFileDurably(disk / "filler", Entry(1024, 'f'))) {
  }
  while (AppendFileDurably(disk / "filler", Entry(1, 'f'))) {
  }
  EXPECT_FALSE(ReplaceFileAtomically(disk / "init.ini", Entry(32, 't')));
  EXPECT_EQ(ReadFile(disk / "init.ini"), Entry(32, 's'));
  int temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(disk.path()))
    temporaries += e.path().filename().string().rfind("init.ini.", 0) == 0;
  EXPECT_EQ(temporaries, 0);
}

TEST(DurableFiles, AReadOnlyDirectoryRefusesWithoutLeavingAnything) {
  SmallMount ro(64 * 1024, true);
  if (!ro.mounted()) GTEST_SKIP() << "cannot mount a read-only file system: " << ro.why();
  EXPECT_FALSE(AppendFileDurably(ro / "log.txt", "entry\r\n"));
  EXPECT_FALSE(ReplaceFileAtomically(ro / "init.ini", Entry(32, 's')));
  EXPECT_EQ(OtherFiles(ro.path(), ""), 0);
}

TEST(DurableFiles, ReplacementLeavesOnlyTheNewFile) {
  ScratchDir dir;
  const std::string path = dir / "init.ini";
  WriteFile(path, Entry(40, 'o'));
  ASSERT_TRUE(ReplaceFileAtomically(path, Entry(32, 'n')));
  EXPECT_EQ(ReadFile(path), Entry(32, 'n'));
  EXPECT_EQ(OtherFiles(dir.path(), "init.ini"), 0);
  EXPECT_FALSE(ReplaceFileAtomically(dir / "missing/init.ini", "x"));
}

}  // namespace
