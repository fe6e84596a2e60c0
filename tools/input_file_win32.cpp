/*
 * Opens files by their wide names as system handles, checks that each is a file on a disk, and
 * only then wraps it in a C runtime descriptor. Until _open_osfhandle succeeds, every failure has
 * to close the handle itself; from then on the descriptor owns the handle and the InputDescriptor
 * destructor closes both. The functions that take a descriptor go back to its handle where they
 * need a system call.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/utf16.h"
#include "tools/input_file.h"

namespace cli {
namespace {

// The system's words for an error code, without the line break.
std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  // The system allocates the buffer, which is why the address of the pointer is passed and
  // LocalFree follows. Inserts such as %1 stay as they are, since no arguments are given for them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  DWORD n = ::FormatMessageA(flags, nullptr, code, english, reinterpret_cast<char*>(&buffer), 0, nullptr);
  // The English text may not be installed; language 0 lets the system choose one.
  if (n == 0) n = ::FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
  ::LocalFree(buffer);
  // System messages usually end in a full stop and a line break, which would look wrong inside the
  // brackets: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

const char* NotRegular(DWORD type) {
  if (type == FILE_TYPE_PIPE) return "это канал, а не обычный файл";
  if (type == FILE_TYPE_CHAR) return "это устройство, а не обычный файл";
  return "это не обычный файл";
}

std::string InBrackets(DWORD code) { return " (" + SystemText(code) + ")"; }

}  // namespace

InputDescriptor::~InputDescriptor() {
  // Closes the system handle beneath the descriptor too, so CloseHandle must not be called for it.
  if (owned) _close(fd);
}

std::string OpenInput(const std::string& path, InputDescriptor& in) {
  if (path == "-") {
    in.fd = _fileno(stdin);
    if (_isatty(in.fd) != 0) return "стандартный ввод — терминал, а не звук";
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(in.fd));
    LARGE_INTEGER size{};
    // The size is asked only of a disk file; a pipe passes without this check.
    if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileSizeEx(h, &size) && size.QuadPart == 0) return "пустой файл";
    return "";
  }
  const std::wstring name = text::WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "нет такого файла";
    // These three codes do not settle the matter, so the attempt goes on and CreateFileW below
    // gives the handle or the final error.
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_INVALID_PARAMETER) {
      return "не читается" + InBrackets(code);
    }
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // Told here because CreateFileW, without the backup flag, would fail on a folder with no more
    // than a denied access.
    return "это папка";
  }
  // Opening a pipe or a device by name does not wait on Windows: the type is told
  // from the open handle, before anything is read.
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "не читается" + InBrackets(::GetLastError());
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return NotRegular(type);
  }
  LARGE_INTEGER size{};
  const bool sized = ::GetFileSizeEx(h, &size) != 0;
  // Binary mode keeps the runtime from turning CR LF into LF and from taking a Ctrl-Z byte as the
  // end of the file.
  in.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (in.fd < 0) {
    ::CloseHandle(h);
    return "не читается (нет дескриптора для файла)";
  }
  in.owned = true;
  if (!sized) return "не читается" + InBrackets(::GetLastError());
  if (size.QuadPart == 0) return "пустой файл";
  return "";
}

int DuplicateDescriptor(int fd) { return _dup(fd); }

long ReadFileStart(int fd, void* buffer, std::size_t size) {
  // The position is saved, moved to the start and put back after the read. Meanwhile it is moved
  // for every duplicate of the descriptor as well, so nothing else may read through them at that
  // time. A pipe cannot seek and gives -1.
  const long long was = _lseeki64(fd, 0, SEEK_CUR);
  if (was < 0 || _lseeki64(fd, 0, SEEK_SET) != 0) return -1;
  const int got = _read(fd, buffer, static_cast<unsigned>(size));
  _lseeki64(fd, was, SEEK_SET);
  // A failed read arrives here as -1, after the position has been restored.
  return got;
}

bool ModificationTime(int fd, std::chrono::system_clock::time_point& when) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  FILETIME written{};
  if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK || !::GetFileTime(h, nullptr, nullptr, &written))
    return false;
  // 100-ns steps since 1601 to the system clock's, since 1970.
  const long long ticks = (static_cast<long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime) -
                          116444736000000000LL;
  // One tick is 100 ns: 10000000 ticks after the start of 1970 give 1000000000 ns, one second. The
  // cast then brings this to the step of the system clock.
  when = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
  return true;
}

std::string OpenOutput(const std::string& path, InputDescriptor& out) {
  if (path == "-") {
    out.fd = _fileno(stdout);
    DWORD mode = 0;  // a console, not any character device (_isatty holds for NUL too)
    if (::GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(out.fd)), &mode) != 0)
      return "стандартный вывод — консоль: звук направьте в файл или в канал";
    return "";
  }
  const std::wstring name = text::WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // A name that does not exist yet is no error, since OPEN_ALWAYS below creates the file.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "это папка";
  // Not emptied before it is known to be a file on a disk: a device ("NUL", "COM1")
  // or a pipe is refused as it is.
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "не записывается" + InBrackets(::GetLastError());
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return NotRegular(type);
  }
  // OPEN_ALWAYS keeps the contents of an existing file. The position of a new handle is 0, so
  // setting the end there empties it.
  if (!::SetEndOfFile(h)) {
    // Saved first, because CloseHandle may change the last error.
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    return "не записывается" + InBrackets(code);
  }
  out.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (out.fd < 0) {
    ::CloseHandle(h);
    return "не записывается (нет дескриптора для файла)";
  }
  out.owned = true;
  return "";
}

std::string WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // _write takes an unsigned count and returns an int, so a large buffer goes in pieces of at
    // most 1 MiB: 2.5 MiB is written as 1, 1 and 0.5.
    const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
    const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
    if (n <= 0) return "не записывается (" + std::string(std::strerror(errno)) + ")";
    done += static_cast<size_t>(n);
  }
  return "";
}

void Empty(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_DISK) return;
  LARGE_INTEGER zero{};
  // SetEndOfFile cuts at the current position, hence the move to the start; if that fails the file
  // keeps its length.
  if (::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) ::SetEndOfFile(h);
}

}  // namespace cli
