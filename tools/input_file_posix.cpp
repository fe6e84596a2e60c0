/*
 * Opens inputs and outputs through POSIX calls and turns each failure into a short phrase for the
 * user. OpenInput judges a path by its type before and after opening it, and notes in the caller's
 * InputDescriptor whether the destructor has to close it.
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
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "not a regular file";
}

}  // namespace

InputDescriptor::~InputDescriptor() {
  if (owned) ::close(fd);
}

std::string OpenInput(const std::string& path, InputDescriptor& in) {
  struct stat st {};
  if (path == "-") {
    in.fd = STDIN_FILENO;
    if (::fstat(in.fd, &st) != 0) return std::string("cannot read standard input: ") + std::strerror(errno);
    if (::isatty(in.fd) == 1) return "standard input is a terminal, not audio";
    // Only a regular file's size says that there is nothing to read; a pipe reports no useful size
    // and passes.
    if (S_ISREG(st.st_mode) && st.st_size == 0) return "empty file";
    return "";
  }
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  // O_NONBLOCK keeps open from waiting if the name has become a FIFO since the stat above; it is
  // cleared again below, so later reads block as usual.
  in.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) return std::string("cannot read: ") + std::strerror(errno);
  // Set before the remaining checks, so their early returns leave the closing to the destructor.
  in.owned = true;
  if (::fstat(in.fd, &st) != 0) return std::string("cannot read: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  const int flags = ::fcntl(in.fd, F_GETFL);
  if (flags < 0 || ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return std::string("cannot read: ") + std::strerror(errno);
  if (st.st_size == 0) return "empty file";
  return "";
}

int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

long ReadFileStart(int fd, void* buffer, std::size_t size) {
  return static_cast<long>(::pread(fd, buffer, size, 0));
}

int CreateOutput(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) problem = std::strerror(errno);
  return fd;
}

}  // namespace cli
