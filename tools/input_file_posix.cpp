/*
 * Opens input and output through POSIX calls and refuses what is not a regular file, except for
 * "-". The type is checked twice, with stat on the name and with fstat on the descriptor, because
 * the name may lead to something else by the time it is opened. A descriptor opened here is marked
 * owned straight after open, so each later refusal leaves the closing to the InputDescriptor
 * destructor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/input_file.h"

namespace cli {
namespace {

const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "это папка";
  if (S_ISFIFO(mode)) return "это FIFO, а не обычный файл";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "это устройство, а не обычный файл";
  if (S_ISSOCK(mode)) return "это сокет, а не обычный файл";
  return "это не обычный файл";
}

// Reads errno, so it must be called before anything else can change it.
std::string SystemWords() { return std::string(" (") + std::strerror(errno) + ")"; }

// Blocking again once the descriptor is known to be a regular file.
bool Blocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so they are read first and only O_NONBLOCK is
  // taken out.
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

InputDescriptor::~InputDescriptor() {
  if (owned) ::close(fd);
}

std::string OpenInput(const std::string& path, InputDescriptor& in) {
  struct stat st {};
  if (path == "-") {
    in.fd = STDIN_FILENO;
    if (::fstat(in.fd, &st) != 0) return "стандартный ввод не читается" + SystemWords();
    if (::isatty(in.fd) == 1) return "стандартный ввод — терминал, а не звук";
    // Only a redirected file can be known to be empty here; a pipe passes, whatever it will bring.
    if (S_ISREG(st.st_mode) && st.st_size == 0) return "пустой файл";
    return "";
  }
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "нет такого файла" : "не читается" + SystemWords();
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  // O_NONBLOCK makes the open return at once even if a FIFO has taken the file's place since stat.
  in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) return "не читается" + SystemWords();
  in.owned = true;
  if (::fstat(in.fd, &st) != 0) return "не читается" + SystemWords();
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  if (!Blocking(in.fd)) return "не читается" + SystemWords();
  if (st.st_size == 0) return "пустой файл";
  return "";
}

// Unlike plain dup this sets close-on-exec. Both descriptors share one file position.
int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

long ReadFileStart(int fd, void* buffer, std::size_t size) {
  return static_cast<long>(::pread(fd, buffer, size, 0));
}

bool ModificationTime(int fd, std::chrono::system_clock::time_point& when) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  when = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return true;
}

std::string OpenOutput(const std::string& path, InputDescriptor& out) {
  struct stat st {};
  if (path == "-") {
    out.fd = STDOUT_FILENO;
    if (::isatty(out.fd) == 1) return "стандартный вывод — терминал: звук направьте в файл или в канал";
    return "";
  }
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  // Not emptied before it is known to be a regular file; a FIFO put in its place
  // meanwhile fails to open (no reader) or is refused below, never waited on.
  out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (out.fd < 0) return "не записывается" + SystemWords();
  out.owned = true;
  if (::fstat(out.fd, &st) != 0) return "не записывается" + SystemWords();
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  // The old contents go only now, after all checks, which is why open has no O_TRUNC.
  if (!Blocking(out.fd) || ::ftruncate(out.fd, 0) != 0) return "не записывается" + SystemWords();
  return "";
}

std::string WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted before a byte was written, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "не записывается" + SystemWords();
    // A write may take less than asked: of 10 bytes it takes 6, and the next round offers the 4
    // from offset 6.
    done += static_cast<size_t>(n);
  }
  return "";
}

void Empty(int fd) {
  struct stat st {};
  // The file position does not move, so a later write through fd would start where the last one
  // ended.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd, 0);
}

}  // namespace cli
