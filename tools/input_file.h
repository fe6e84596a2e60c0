#pragma once
// The files of veskor-cli as the system opens them (input_file_posix.cpp,
// input_file_win32.cpp): names are UTF-8 on every system, descriptors are the C
// runtime's, which libsndfile takes.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace cli {

// The input's (or output's) descriptor, closed at the end when it was opened
// here (standard input and output are not).
struct InputDescriptor {
  int fd = -1;
  bool owned = false;
  InputDescriptor() = default;
  InputDescriptor(const InputDescriptor&) = delete;
  InputDescriptor& operator=(const InputDescriptor&) = delete;
  ~InputDescriptor();
};

// Opens a regular file for reading, or takes standard input for "-". Anything else
// (a FIFO, which would wait for a writer in open, a device, a socket, a directory)
// is refused by its type before it is opened, and checked again on the open
// descriptor. An empty file is refused too. Returns an empty string, or the problem
// in Russian (the system's words in brackets).
std::string OpenInput(const std::string& path, InputDescriptor& in);

// A second descriptor of the same open file, for libsndfile; -1 on failure.
int DuplicateDescriptor(int fd);

// Whether libsndfile is to close the descriptors it is given. On POSIX it closes
// them (even when told not to, if it cannot read the file); on Windows it would
// close only the system handle beneath the runtime's descriptor, so it is told
// not to, and the descriptor is closed here after sf_close.
#ifdef _WIN32
inline constexpr bool kSndfileClosesDescriptors = false;
#else
inline constexpr bool kSndfileClosesDescriptors = true;
#endif

// Reads up to `size` bytes from the start of the file without moving its position:
// the count read, or -1 where that cannot be done (a pipe).
long ReadFileStart(int fd, void* buffer, std::size_t size);

// When the regular file open on `fd` was last written; false for anything else
// (a pipe, a terminal) or when the system does not say.
bool ModificationTime(int fd, std::chrono::system_clock::time_point& when);

// The output of send: a regular file, created or emptied, or standard output for
// "-" (not owned; refused when it is a terminal). Anything else at the path (a
// FIFO, which would wait for a reader, a device, a socket, a directory) is
// refused by its type before it is opened, and checked again on the open
// descriptor. Returns an empty string, or the problem in Russian.
std::string OpenOutput(const std::string& path, InputDescriptor& out);

// Writes all of `bytes` to `fd`; an empty string, or the problem.
std::string WriteAll(int fd, const std::string& bytes);

// Cuts the regular file open on `fd` back to nothing (a write that failed
// leaves no half of a file).
void Empty(int fd);

// A UTF-8 name as the path type of the standard library (wide on Windows).
inline std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace cli
