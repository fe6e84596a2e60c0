/*
 * Does the same work through the Windows API and wraps the resulting handles in C runtime
 * descriptors. Names go from UTF-8 to wide characters before each call, and error codes come back
 * as text. OpenInput looks at the attributes first and at the open handle second. Once a handle is
 * wrapped, the descriptor owns it and the handle must not be closed separately.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "tools/input_file.h"

namespace cli {
namespace {

// Converts in two passes, the first only measuring. The explicit length means no terminating zero
// is counted, so n is exactly the string's size. A failed conversion gives an empty name.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The system's words for an error code, without the line break.
std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  DWORD n = ::FormatMessageA(flags, nullptr, code, english, reinterpret_cast<char*>(&buffer), 0, nullptr);
  // The English text may not be installed; language 0 lets the system pick one that is.
  if (n == 0) n = ::FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
  ::LocalFree(buffer);
  // System messages end in a full stop and a line break, which would spoil the one-line complaint
  // they are put into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // With no text at all the number is shown, so code 5 would read "error 5".
  return text.empty() ? "error " + std::to_string(code) : text;
}

const char* NotRegular(DWORD type) {
  if (type == FILE_TYPE_PIPE) return "is a pipe, not a regular file";
  if (type == FILE_TYPE_CHAR) return "is a device, not a regular file";
  return "not a regular file";
}

}  // namespace

InputDescriptor::~InputDescriptor() {
  if (owned) _close(fd);
}

std::string OpenInput(const std::string& path, InputDescriptor& in) {
  if (path == "-") {
    in.fd = _fileno(stdin);
    if (_isatty(in.fd) != 0) return "standard input is a terminal, not audio";
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(in.fd));
    LARGE_INTEGER size{};
    if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileSizeEx(h, &size) && size.QuadPart == 0) return "empty file";
    return "";
  }
  const std::wstring name = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "no such file";
    // These three codes do not settle the matter: the open below is still tried, and if it fails
    // too, its own error is reported with "cannot read: " in front.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_INVALID_PARAMETER) {
      return SystemText(code);
    }
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "is a directory";
  }
  // Opening a pipe or a device by name does not wait on Windows: the type is told
  // from the open handle, before anything is read.
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot read: " + SystemText(::GetLastError());
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return NotRegular(type);
  }
  LARGE_INTEGER size{};
  const bool sized = ::GetFileSizeEx(h, &size) != 0;
  // From here on _close also closes the handle, so CloseHandle is right only in the failure
  // branch. _O_BINARY stops the runtime from translating line ends and Ctrl-Z in audio data.
  in.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (in.fd < 0) {
    ::CloseHandle(h);
    return "cannot read: no descriptor for the file";
  }
  // Ownership is recorded before the size is judged, so an empty file is still closed by the
  // destructor.
  in.owned = true;
  if (!sized) return "cannot read: " + SystemText(::GetLastError());
  if (size.QuadPart == 0) return "empty file";
  return "";
}

int DuplicateDescriptor(int fd) { return _dup(fd); }

long ReadFileStart(int fd, void* buffer, std::size_t size) {
  // The read moves the shared file position, so it is saved first and put back afterwards, even
  // when the read fails.
  const long long was = _lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(fd, 0, SEEK_SET) != 0) return -1;
  const int got = _read(fd, buffer, static_cast<unsigned>(size));
  _lseeki64(fd, was, SEEK_SET);
  return got;
}

int CreateOutput(const std::string& path, std::string& problem) {
  // Others may read the file while it is being written, but may not open it for writing.
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    problem = SystemText(::GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    problem = "no descriptor for the file";
  }
  // After a failed wrap this is negative, which callers see as the failure described by the
  // problem text.
  return fd;
}

}  // namespace cli
