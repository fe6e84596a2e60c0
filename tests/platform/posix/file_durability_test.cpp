// Appending whole entries and replacing files atomically, against real failures:
// a file-size limit, a full file system and a read-only one (the tests run as
// root, which ignores permission bits, so a read-only mount stands for an
// unwritable directory).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/system.h"
#include "../../support/small_mount.h"
#include "../../support/test_files.h"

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

// A symbolic link is replaced through to its target, which keeps its permissions.
TEST(DurableFiles, ReplacementFollowsALinkAndKeepsTheFilesPermissions) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "real/veskor.conf", "old\n");
  ::chmod((dir / "real/veskor.conf").c_str(), 0600);
  std::filesystem::create_symlink("real/veskor.conf", dir / "link1");
  std::filesystem::create_symlink(dir / "link1", dir / "veskor.conf");  // a chain of two
  ASSERT_TRUE(ReplaceFileAtomically(dir / "veskor.conf", "new\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "veskor.conf"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link1"));
  EXPECT_EQ(ReadFile(dir / "real/veskor.conf"), "new\n");
  struct stat sb {};
  ASSERT_EQ(::stat((dir / "real/veskor.conf").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 0600u);
  EXPECT_EQ(OtherFiles(dir / "real", "veskor.conf"), 0);
  // A loop of links is refused, not followed for ever.
  std::filesystem::create_symlink("loop2", dir / "loop1");
  std::filesystem::create_symlink("loop1", dir / "loop2");
  EXPECT_FALSE(ReplaceFileAtomically(dir / "loop1", "x"));
}

// A FIFO, a socket, a device or a folder in place of a file is neither read (a FIFO
// would block the reader for ever) nor replaced; a missing file is told apart.
TEST(HostileFiles, AreRefusedAtOnceAndLeftAsTheyAre) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink("/dev/null", dir / "device");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir / "socket";
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const char* name : {"fifo", "folder", "device", "socket"}) {
    SCOPED_TRACE(name);
    std::string bytes = "untouched";
    EXPECT_EQ(ReadRegularFile(dir / name, 64, bytes), FileRead::NotRegular);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ReplaceFileAtomically(dir / name, "x"));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_socket(dir / "socket"));
  ::close(sock);
  std::string bytes;
  EXPECT_EQ(ReadRegularFile(dir / "absent", 64, bytes), FileRead::Missing);
  WriteFile(dir / "file", std::string(100, 'f'));
  EXPECT_EQ(ReadRegularFile(dir / "file", 64, bytes), FileRead::Ok);
  EXPECT_EQ(bytes, std::string(64, 'f'));
}

// One process at a time holds a folder; the system frees it when the holder dies, even
// by SIGKILL.
TEST(FolderLock, OneHolderAtATimeAndFreedWhenTheHolderIsKilled) {
  ScratchDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FolderLock::Result r{};
    auto lock = FolderLock::Take(dir.path(), &r);
    const char c = r == FolderLock::Result::Taken ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  FolderLock::Result r{};
  EXPECT_EQ(FolderLock::Take(dir.path(), &r), nullptr);
  EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  auto lock = FolderLock::Take(dir.path(), &r);
  EXPECT_NE(lock, nullptr);
  EXPECT_EQ(r, FolderLock::Result::Taken);
  // Held here now: a second taker is refused until this one lets go.
  EXPECT_EQ(FolderLock::Take(dir.path(), &r), nullptr);
  EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
  lock.reset();
  EXPECT_NE(FolderLock::Take(dir.path(), &r), nullptr);
  EXPECT_EQ(FolderLock::Take(dir / "no such folder", &r), nullptr);
  EXPECT_EQ(r, FolderLock::Result::Unavailable);
  ::close(ready[0]);
  ::close(ready[1]);
}

// Whatever stands at "veskor.lock", or is taken from there while a station holds the
// folder, a second holder is refused: the folder itself is locked. The odd thing at the
// path is left as it is.
TEST(FolderLock, OneHolderWhateverTheLockFileIs) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> before;  // made before the first holder
    std::function<void(const std::filesystem::path&)> after;   // done while it holds the folder
  };
  const auto lock_file = [](const std::filesystem::path& dir) { return dir / "veskor.lock"; };
  const Case cases[] = {
      {"a folder", [&](const std::filesystem::path& d) { std::filesystem::create_directory(lock_file(d)); }, {}},
      {"a FIFO", [&](const std::filesystem::path& d) { ASSERT_EQ(::mkfifo(lock_file(d).c_str(), 0600), 0); }, {}},
      {"a link to a file elsewhere",
       [&](const std::filesystem::path& d) {
         WriteFile(d / "elsewhere", "x");
         std::filesystem::create_symlink(d / "elsewhere", lock_file(d));
       },
       {}},
      {"a dangling link", [&](const std::filesystem::path& d) { std::filesystem::create_symlink(d / "nowhere", lock_file(d)); }, {}},
      {"deleted while held", {}, [&](const std::filesystem::path& d) { std::filesystem::remove(lock_file(d)); }},
      {"replaced by a new file while held", {},
       [&](const std::filesystem::path& d) {
         std::filesystem::remove(lock_file(d));
         WriteFile(lock_file(d), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.before) c.before(dir.path());
    const auto kind = std::filesystem::symlink_status(lock_file(dir.path())).type();
    FolderLock::Result r{};
    auto first = FolderLock::Take(dir.path(), &r);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r, FolderLock::Result::Taken);
    if (c.after) c.after(dir.path());
    EXPECT_EQ(FolderLock::Take(dir.path(), &r), nullptr);
    EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
    if (c.before) {
      EXPECT_EQ(std::filesystem::symlink_status(lock_file(dir.path())).type(), kind);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    first.reset();
    EXPECT_NE(FolderLock::Take(dir.path(), &r), nullptr);
  }
}

// An earlier version locks only the file "veskor.lock": while it runs, the folder is
// refused, and while this one runs, the earlier version finds the file locked.
TEST(FolderLock, EarlierVersionsLockFileIsHeldBothWays) {
  ScratchDir dir;
  const std::string path = dir / "veskor.lock";
  const int earlier = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(earlier, 0);
  ASSERT_EQ(::flock(earlier, LOCK_EX | LOCK_NB), 0);
  FolderLock::Result r{};
  EXPECT_EQ(FolderLock::Take(dir.path(), &r), nullptr);
  EXPECT_EQ(r, FolderLock::Result::HeldElsewhere);
  ::close(earlier);
  auto lock = FolderLock::Take(dir.path(), &r);
  ASSERT_NE(lock, nullptr);
  const int later = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(later, 0);
  EXPECT_NE(::flock(later, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(later);
}

}  // namespace
