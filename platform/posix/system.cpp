#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace platform {

std::string NativePath(std::string path) { return path; }

std::string CurrentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      while (buf.size() > 1 && buf.back() == kPathSeparator) buf.pop_back();
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

std::string ExecutableDirectory() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  buf.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buf.rfind(kPathSeparator);
  if (slash == std::string::npos) return std::string();
  buf.resize(slash == 0 ? 1 : slash);
  return buf;
}

namespace {
// Makes `dir` (one level) unless it is there already as a folder.
bool MakeFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat sb {};
  return errno == EEXIST && ::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}
}  // namespace

std::string UserDataDirectory() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == kPathSeparator) {
    base = xdg;
    if (!MakeFolder(base)) return std::string();
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != kPathSeparator) return std::string();
    base = std::string(home) + "/.local";
    if (!MakeFolder(base) || !MakeFolder(base + "/share")) return std::string();
    base += "/share";
  }
  while (base.size() > 1 && base.back() == kPathSeparator) base.pop_back();
  const std::string dir = base + "/veskor";
  return MakeFolder(dir) ? dir : std::string();
}

bool FileExists(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

std::string InstalledProgramMark(const std::string& exe_dir, std::string_view desktop_id) {
  return exe_dir + "/../share/applications/" + std::string(desktop_id) + ".desktop";
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Collect its exit status whenever it ends, so that no zombie is left behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool OpenWithDesktop(const std::string& path) { return StartProgram("xdg-open", {path}); }

void OpenWithDesktop(const std::string& path, std::function<void(const OpenFailure&)> failed) {
  const std::string program = "xdg-open";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (const int err = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0) {
    if (failed) failed(OpenFailure{OpenFailure::Why::NotStarted, err});
    return;
  }
  // The opener's end is awaited in the background: it may run as long as the program
  // it opened the file with.
  std::thread([pid, failed = std::move(failed)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!failed) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      // xdg-open's own codes: 2 a file that is not there, 3 no tool for it.
      const int code = WEXITSTATUS(status);
      const OpenFailure::Why why = code == 2   ? OpenFailure::Why::NotFound
                                   : code == 3 ? OpenFailure::Why::NoProgram
                                               : OpenFailure::Why::ExitStatus;
      failed(OpenFailure{why, code});
    } else if (WIFSIGNALED(status)) {
      failed(OpenFailure{OpenFailure::Why::Signal, WTERMSIG(status)});
    }
  }).detach();
}

bool RaiseThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, -10) == 0;
}

namespace {

// Writes every byte, going on after short writes and interruptions; false on an error
// (EFBIG past a size limit, ENOSPC on a full disk, EIO).
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int CloseKeepingErrno(int fd) {
  const int saved = errno;
  const int r = ::close(fd);
  errno = saved;
  return r;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string(1, kPathSeparator) : path.substr(0, slash);
}

}  // namespace

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

void Refuse(FileProblem* problem, FileRefusal what, const std::string& path, std::string detail) {
  if (problem != nullptr) *problem = FileProblem{what, path, std::move(detail)};
}

// Opens a regular file with `flags`, never anything else: what stands at the path is
// looked at first, so a FIFO, device, socket or directory is not even opened (opening a
// device can act on it), and once more after a non-blocking open, in case it was
// swapped meanwhile. -1 with `problem` filled on failure.
int OpenRegular(const std::string& path, int flags, FileProblem* problem) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
    Refuse(problem, FileRefusal::NotRegular, path, KindOf(sb.st_mode));
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    if (::stat(path.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) {
      Refuse(problem, FileRefusal::NotRegular, path, KindOf(sb.st_mode));
    } else {
      Refuse(problem, FileRefusal::CannotOpen, path, std::strerror(err));
    }
    return -1;
  }
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    Refuse(problem, FileRefusal::NotRegular, path, KindOf(sb.st_mode));
    ::close(fd);
    return -1;
  }
  // A regular file never blocks; the flag goes so that nothing else sees it.
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

// Takes the exclusive lock of `fd`, waiting at most `ms`.
bool LockWithin(int fd, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

FileReader::~FileReader() { ::close(static_cast<int>(handle_)); }

std::unique_ptr<FileReader> FileReader::Open(const std::string& path, FileProblem* problem) {
  const int fd = OpenRegular(path, O_RDONLY, problem);
  if (fd < 0) return nullptr;
  struct stat sb {};
  ::fstat(fd, &sb);
  return std::unique_ptr<FileReader>(new FileReader(fd, static_cast<std::uint64_t>(sb.st_size)));
}

std::size_t FileReader::ReadAt(std::uint64_t offset, char* out, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(static_cast<int>(handle_), out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

FileProblem AppendWithIndex(const std::string& log_path, std::string_view entry, const std::string& index_path,
                            std::size_t record_size, const std::function<std::string(std::uint64_t start)>& index_record) {
  FileProblem problem;
  // Neither file is made while the other is refused.
  for (const std::string* path : {&log_path, &index_path}) {
    struct stat sb {};
    if (::stat(path->c_str(), &sb) == 0 && !S_ISREG(sb.st_mode)) return FileProblem{FileRefusal::NotRegular, *path, KindOf(sb.st_mode)};
  }
  const int log = OpenRegular(log_path, O_WRONLY | O_APPEND | O_CREAT, &problem);
  if (log < 0) return problem;
  const int index = OpenRegular(index_path, O_RDWR | O_APPEND | O_CREAT, &problem);
  if (index < 0) {
    ::close(log);
    return problem;
  }
  const auto fail = [&](FileRefusal what, const std::string& path) {
    problem = FileProblem{what, path, what == FileRefusal::Busy ? "locked by another process" : std::strerror(errno)};
  };
  struct stat log_before {}, index_before {};
  if (!LockWithin(log, kArchiveLockWaitMs)) {
    fail(errno == EWOULDBLOCK || errno == EINTR ? FileRefusal::Busy : FileRefusal::CannotOpen, log_path);
  } else if (::fstat(log, &log_before) != 0 || ::fstat(index, &index_before) != 0) {
    fail(FileRefusal::CannotOpen, log_path);
  } else if (!entry.empty()) {
    const off_t whole = index_before.st_size - index_before.st_size % static_cast<off_t>(record_size);
    if (whole != index_before.st_size && ::ftruncate(index, whole) != 0) {
      fail(FileRefusal::WriteFailed, index_path);
    } else if (!WriteAll(log, entry) || ::fsync(log) != 0) {
      fail(FileRefusal::WriteFailed, log_path);
    } else if (!WriteAll(index, index_record(static_cast<std::uint64_t>(log_before.st_size))) || ::fsync(index) != 0) {
      fail(FileRefusal::WriteFailed, index_path);
    }
    if (problem) {
      // Whatever got in goes again (shrinking needs no space, so this works on a full
      // disk too), and the cut reaches the disk.
      if (::ftruncate(index, whole) == 0) ::fsync(index);
      if (::ftruncate(log, log_before.st_size) == 0) ::fsync(log);
    }
  }
  ::close(index);
  ::close(log);  // and the lock goes with it
  return problem;
}

bool AppendFileDurably(const std::string& path, std::string_view bytes) {
  const int fd = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, nullptr);
  if (fd < 0) return false;
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    CloseKeepingErrno(fd);
    return false;
  }
  if (WriteAll(fd, bytes) && ::fsync(fd) == 0) return ::close(fd) == 0;
  // Whatever part of the bytes got in goes again, and that cut reaches the disk too.
  // Shrinking needs no space, so this works on a full disk as well.
  if (::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
  CloseKeepingErrno(fd);
  return false;
}

namespace {

// The file a chain of symbolic links at `path` ends in (`path` itself when it is not a
// link); empty when the chain is too long or cannot be read.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::string();
    target.resize(static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    path = target[0] == kPathSeparator ? target : DirectoryOf(path) + kPathSeparator + target;
  }
  return std::string();
}

}  // namespace

bool FileIsReadOnly(const std::string& path) {
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  // The mode is looked at too: a superuser may write whatever the mode says.
  return (sb.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool ReplaceFileAtomically(const std::string& link_or_path, std::string_view bytes) {
  const std::string path = FollowLinks(link_or_path);
  if (path.empty()) return false;
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    // Renaming over it needs only the folder's permission: a read-only file is left.
    if (!S_ISREG(old.st_mode) || FileIsReadOnly(path)) return false;
    mode = old.st_mode & 07777;  // the file keeps its permissions
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is on disk once the directory is flushed; best effort.
  const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

FileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, bool whole) {
  bytes.clear();
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  if (!S_ISREG(sb.st_mode)) return FileRead::NotRegular;
  // Swapped for a FIFO meanwhile, the open still returns at once, and fstat tells.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return FileRead::NotRegular;
  }
  // For the whole file, one byte beyond the limit tells a file that holds more.
  const std::size_t want = whole ? limit + 1 : limit;
  bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      bytes.clear();
      return FileRead::Failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > limit) {
    bytes.clear();
    return FileRead::TooLarge;
  }
  bytes.resize(got);
  return FileRead::Ok;
}

std::unique_ptr<FolderLock> FolderLock::Take(const std::string& folder, Result* result) {
  const auto refuse = [result](Result why, int dir, int file) {
    if (file >= 0) ::close(file);
    if (dir >= 0) ::close(dir);
    if (result) *result = why;
    return std::unique_ptr<FolderLock>();
  };
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (dir < 0) return refuse(Result::Unavailable, -1, -1);
  if (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return refuse(Result::HeldElsewhere, dir, -1);
    // A file system that locks no folders (some network ones): the lock file alone.
    ::close(dir);
    dir = -1;
  }
  // The lock file of earlier versions: made when missing, never through a link, never
  // waited on (a FIFO); anything but a regular file there is left alone.
  const std::string path = folder + kPathSeparator + "veskor.lock";
  int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct stat sb {};
  if (file >= 0 && (::fstat(file, &sb) != 0 || !S_ISREG(sb.st_mode))) {
    ::close(file);
    file = -1;
  }
  if (file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return refuse(Result::HeldElsewhere, dir, file);
    ::close(file);
    file = -1;
  }
  if (dir < 0 && file < 0) return refuse(Result::NoLocks, -1, -1);
  std::unique_ptr<FolderLock> lock(new FolderLock());
  lock->handle_ = dir;
  lock->file_handle_ = file;
  if (result) *result = Result::Taken;
  return lock;
}

FolderLock::~FolderLock() {
  if (file_handle_ >= 0) ::close(static_cast<int>(file_handle_));
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace platform
