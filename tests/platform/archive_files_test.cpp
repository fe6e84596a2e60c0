// The archive's two files: an entry and then its index record appended under the log's
// advisory lock (a torn record cut off first; both cut back when a write fails); a
// FIFO, socket, device or directory in place of either refused without ever waiting on
// it; a writer that holds the lock too long, and one killed while holding it; two
// writers at once; reading at offsets from a snapshot of the size.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "../support/test_files.h"

namespace {

using namespace platform;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

constexpr std::size_t kRecord = 12;

// A record of the test's own: where the entry starts, as 12 decimal digits.
std::string RecordAt(std::uint64_t start) {
  char s[32];
  std::snprintf(s, sizeof s, "%012llu", static_cast<unsigned long long>(start));
  return s;
}

FileProblem Append(const std::string& log, const std::string& entry) {
  return AppendWithIndex(log, entry, log + ".idx", kRecord, RecordAt);
}

TEST(ArchiveFiles, EachEntryThenItsRecordAndATornRecordCutOffFirst) {
  ScratchDir dir;
  const std::string log = dir / "log.txt", index = log + ".idx";
  EXPECT_FALSE(Append(log, ""));  // only a check: both files made, nothing in them
  EXPECT_EQ(ReadFile(log), "");
  EXPECT_EQ(ReadFile(index), "");
  EXPECT_FALSE(Append(log, "first\r\n"));
  EXPECT_FALSE(Append(log, "second\r\n"));
  EXPECT_EQ(ReadFile(log), "first\r\nsecond\r\n");
  EXPECT_EQ(ReadFile(index), RecordAt(0) + RecordAt(7));
  // A writer died halfway through its record.
  WriteFile(index, RecordAt(0) + RecordAt(7) + "00000");
  EXPECT_FALSE(Append(log, "third\r\n"));
  EXPECT_EQ(ReadFile(index), RecordAt(0) + RecordAt(7) + RecordAt(15));
  const FileProblem missing = Append(dir / "missing/log.txt", "x");
  EXPECT_EQ(missing.what, FileRefusal::CannotOpen);
  EXPECT_EQ(missing.path, dir / "missing/log.txt");
  EXPECT_EQ(missing.detail, "No such file or directory");
}

// Runs `fn` in a child process that must be done within `seconds`: a blocking open would
// otherwise hang the test program itself. The child's exit code, or -1 when it hung.
int InChildWithin(int seconds, const std::function<int()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(fn());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArchiveFiles, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  struct Case {
    const char* what;
    bool at_index;  // else at the log
    std::function<void(const std::string&)> make;
    const char* detail;
  };
  const auto fifo = [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); };
  const auto folder = [](const std::string& p) { std::filesystem::create_directory(p); };
  const auto device = [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); };
  const auto socket = [](const std::string& p) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(s);
  };
  const Case cases[] = {
      {"a FIFO as the log", false, fifo, "a FIFO"},
      {"a FIFO as the index", true, fifo, "a FIFO"},
      {"a folder as the log", false, folder, "a directory"},
      {"a folder as the index", true, folder, "a directory"},
      {"a device as the log", false, device, "a character device"},
      {"a socket as the index", true, socket, "a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string log = dir / "log.txt", index = log + ".idx";
    const std::string hostile = c.at_index ? index : log;
    if (c.at_index) WriteFile(log, "kept\r\n");
    c.make(hostile);
    const int code = InChildWithin(5, [&] {
      const FileProblem p = Append(log, "entry\r\n");
      if (p.what != FileRefusal::NotRegular || p.path != hostile || p.detail != c.detail) return 1;
      FileProblem read_problem;
      if (FileReader::Open(hostile, &read_problem) != nullptr) return 2;
      return read_problem.what == FileRefusal::NotRegular && read_problem.detail == c.detail ? 0 : 3;
    });
    EXPECT_EQ(code, 0) << "-1: it waited; 1: append, 2/3: reader";
    // The entry went nowhere, and the other file was not made.
    if (c.at_index) {
      EXPECT_EQ(ReadFile(log), "kept\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(index));
    }
    ScratchDir empty;
    const std::string fresh_log = empty / "log.txt";
    c.make(c.at_index ? fresh_log + ".idx" : fresh_log);
    EXPECT_EQ(InChildWithin(5, [&] { return Append(fresh_log, "entry\r\n").what == FileRefusal::NotRegular ? 0 : 1; }), 0);
    EXPECT_FALSE(std::filesystem::exists(c.at_index ? fresh_log : fresh_log + ".idx"));
  }
}

TEST(ArchiveFiles, AHeldLockIsWaitedForBrieflyAndAKilledHolderLeavesNone) {
  ScratchDir dir;
  const std::string log = dir / "log.txt";
  WriteFile(log, "");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A holder that lets go after 300 ms, then one that never does (stopped).
  for (const bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "lets go" : "holds on");
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(log.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      if (lets_go) {
        ::usleep(300 * 1000);
        ::_exit(0);
      }
      ::raise(SIGSTOP);
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto started = std::chrono::steady_clock::now();
    const FileProblem p = Append(log, lets_go ? "after the wait\r\n" : "refused\r\n");
    const auto waited = std::chrono::steady_clock::now() - started;
    if (lets_go) {
      EXPECT_FALSE(p) << p.detail;
      EXPECT_GE(waited, std::chrono::milliseconds(200));
      ::waitpid(holder, nullptr, 0);
    } else {
      EXPECT_EQ(p.what, FileRefusal::Busy);
      EXPECT_GE(waited, std::chrono::milliseconds(kArchiveLockWaitMs));
      EXPECT_LT(waited, std::chrono::milliseconds(kArchiveLockWaitMs + 1500));
      // Killed while holding it: the kernel lets it go, the next writer needs no wait.
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
      const auto again = std::chrono::steady_clock::now();
      EXPECT_FALSE(Append(log, "after the kill\r\n"));
      EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
    }
  }
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadFile(log), "after the wait\r\nafter the kill\r\n");
  EXPECT_EQ(ReadFile(log + ".idx"), RecordAt(0) + RecordAt(16));
}

// A size limit that the entry fits under but the index record does not (the index is
// already large), and one the entry itself crosses: both files as they were.
TEST(ArchiveFiles, AFailedWriteCutsBothFilesBack) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::size_t log_size, index_size;
  };
  const Case cases[] = {{"the record fails", 100, 5 * 4096 + 5}, {"the entry fails", 5 * 4096, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = dir / (std::string(c.what) + ".log"), index = log + ".idx";
    WriteFile(log, std::string(c.log_size, 'l'));
    WriteFile(index, std::string(c.index_size, 'i'));
    const int code = InChildWithin(10, [&] {
      std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing
      const rlimit limit{4 * 4096, 4 * 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      const FileProblem p = Append(log, std::string(200, 'e'));
      const std::string failed = c.log_size > 4096 ? log : index;
      return p.what == FileRefusal::WriteFailed && p.path == failed ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(log), std::string(c.log_size, 'l'));
    // The torn tail of the index (5 bytes over whole records) was cut first; the rest stays.
    const std::size_t whole = c.index_size - c.index_size % kRecord;
    EXPECT_EQ(ReadFile(index), std::string(whole, 'i'));
  }
}

// Two threads of one process, each with its own opens of the files, as two programs
// would have: every record names where its own entry starts.
TEST(ArchiveFiles, TwoWritersAtOnceKeepEachRecordWithItsEntry) {
  ScratchDir dir;
  const std::string log = dir / "log.txt";
  const auto writer = [&](char mark) {
    for (int i = 0; i < 150; ++i)
      ASSERT_FALSE(Append(log, std::string(static_cast<std::size_t>(20 + i % 37), mark) + "\r\n"));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::string bytes = ReadFile(log), index = ReadFile(log + ".idx");
  ASSERT_EQ(index.size(), 300 * kRecord);
  std::uint64_t expected = 0;
  for (std::size_t r = 0; r < 300; ++r) {
    const std::uint64_t start = std::stoull(index.substr(r * kRecord, kRecord));
    ASSERT_EQ(start, expected) << "record " << r;
    const std::size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.find_first_not_of(bytes[start], start), end) << "an entry mixed with another";
    expected = end + 2;
  }
  EXPECT_EQ(expected, bytes.size());
}

TEST(ArchiveFiles, AReaderReadsAtOffsetsWithinTheSizeItOpenedAt) {
  ScratchDir dir;
  const std::string path = dir / "log.txt";
  WriteFile(path, "0123456789");
  std::unique_ptr<FileReader> r = FileReader::Open(path);
  ASSERT_NE(r, nullptr);
  { std::ofstream(path, std::ios::app | std::ios::binary) << "later"; }
  EXPECT_EQ(r->size(), 10u);
  char buf[8] = {};
  EXPECT_EQ(r->ReadAt(7, buf, 8), 8u);  // the file has grown meanwhile
  EXPECT_EQ(std::string(buf, 8), "789later");
  EXPECT_EQ(r->ReadAt(100, buf, 8), 0u);
  FileProblem p;
  EXPECT_EQ(FileReader::Open(dir / "none", &p), nullptr);
  EXPECT_EQ(p.what, FileRefusal::CannotOpen);
}

}  // namespace
