// platform/system.h over the Win32 API. File names are UTF-8 in the program and UTF-16
// at the system's W functions.
#include "platform/system.h"
#include "text/utf16.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace platform {

std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
namespace {

using text::Utf8FromWide;
using text::WideFromUtf8;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\" and "\" keep their separator; any other folder loses a trailing one.
void TrimSeparator(std::wstring& dir) {
  while (dir.size() > 1 && IsSeparator(dir.back()) && !(dir.size() == 3 && dir[1] == L':')) dir.pop_back();
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One argument of a command line as the C runtime splits it again: quotes around it
// when needed, backslashes before a quote doubled.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring DirectoryOf(const std::wstring& path) {
  const std::size_t at = path.find_last_of(L"\\/");
  if (at == std::wstring::npos) return L".";
  return path.substr(0, at == 0 ? 1 : at);
}

bool WriteAll(::HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string CurrentDirectory() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring dir(n, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(n, dir.data());
  if (got == 0 || got >= n) return std::string();
  dir.resize(got);
  TrimSeparator(dir);
  return Utf8FromWide(dir);
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::string();
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    if (path.size() > (1u << 16)) return std::string();
    path.resize(path.size() * 2);
  }
  std::wstring dir = DirectoryOf(path);
  TrimSeparator(dir);
  return Utf8FromWide(dir);
}

// The user's roaming application data folder (%APPDATA%) with a folder of our own.
std::string UserDataDirectory() {
  PWSTR base = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &base))) {
    ::CoTaskMemFree(base);
    return std::string();
  }
  std::wstring dir = base;
  ::CoTaskMemFree(base);
  TrimSeparator(dir);
  dir += L"\\veskor";
  if (!::CreateDirectoryW(dir.c_str(), nullptr) && !IsFolder(dir)) return std::string();
  return Utf8FromWide(dir);
}

bool FileExists(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(WideFromUtf8(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string InstalledProgramMark(const std::string& exe_dir, std::string_view /*desktop_id*/) {
  const bool separated = !exe_dir.empty() && (exe_dir.back() == '\\' || exe_dir.back() == '/');
  return exe_dir + (separated ? "" : "\\") + "uninstall.exe";
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line;
  AppendArgument(line, WideFromUtf8(program));
  for (const std::string& a : args) AppendArgument(line, WideFromUtf8(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Without an application name the system looks the program up as a command would
  // (the program's folder, the system folders, PATH; ".exe" added).
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

bool OpenWithDesktop(const std::string& path) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", WideFromUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void OpenWithDesktop(const std::string& path, std::function<void(const OpenFailure&)> failed) {
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", WideFromUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32 || !failed) return;
  // Its error codes are those of the old WinExec, with a few of its own.
  using Why = OpenFailure::Why;
  const Why why = result == SE_ERR_NOASSOC || result == SE_ERR_ASSOCINCOMPLETE      ? Why::NoProgram
                  : result == SE_ERR_ACCESSDENIED                                  ? Why::AccessDenied
                  : result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND ? Why::NotFound
                  : result == SE_ERR_OOM || result == 0                            ? Why::OutOfMemory
                                                                                   : Why::Other;
  failed(OpenFailure{why, static_cast<int>(result)});
}

bool RaiseThreadPriority() { return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0; }

namespace {

// The system's words for an error code, UTF-8, without the closing line break.
std::string SystemError(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  return w.empty() ? "error " + std::to_string(code) : Utf8FromWide(w);
}

void Refuse(FileProblem* problem, FileRefusal what, const std::string& path, std::string detail) {
  if (problem != nullptr) *problem = FileProblem{what, path, std::move(detail)};
}

// Opens a regular file, never anything else: a folder at the path is refused before
// opening, and a handle that is not a disk file (a device name, a pipe) after it.
// Others may read, write and delete meanwhile, as the archive's writers and readers do.
::HANDLE OpenRegular(const std::string& path, DWORD access, DWORD disposition, FileProblem* problem) {
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(problem, FileRefusal::NotRegular, path, "a directory");
    return INVALID_HANDLE_VALUE;
  }
  const ::HANDLE file = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Refuse(problem, FileRefusal::CannotOpen, path, SystemError(::GetLastError()));
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(problem, FileRefusal::NotRegular, path, "not a disk file");
    ::CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// One byte far beyond any real size stands for the whole file: the lock is a range
// lock on Windows, and one there stops no reader or writer of the file's bytes.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool LockWithin(::HANDLE file, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
    if (::GetLastError() != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Unlock(::HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &at);
}

bool SizeOf(::HANDLE file, LARGE_INTEGER& size) { return ::GetFileSizeEx(file, &size) != 0; }

bool CutTo(::HANDLE file, LARGE_INTEGER size) {
  return ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

bool AppendAt(::HANDLE file, LARGE_INTEGER end, std::string_view bytes) {
  return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && WriteAll(file, bytes) && ::FlushFileBuffers(file);
}

}  // namespace

FileReader::~FileReader() { ::CloseHandle(reinterpret_cast<::HANDLE>(handle_)); }

std::unique_ptr<FileReader> FileReader::Open(const std::string& path, FileProblem* problem) {
  const ::HANDLE file = OpenRegular(path, GENERIC_READ, OPEN_EXISTING, problem);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  SizeOf(file, size);
  return std::unique_ptr<FileReader>(
      new FileReader(reinterpret_cast<std::intptr_t>(file), static_cast<std::uint64_t>(size.QuadPart)));
}

std::size_t FileReader::ReadAt(std::uint64_t offset, char* out, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    // A read at its own offset: no shared file position, so any thread may read.
    OVERLAPPED at{};
    const std::uint64_t where = offset + got;
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
    if (!::ReadFile(reinterpret_cast<::HANDLE>(handle_), out + got, chunk, &read, &at) || read == 0) break;
    got += read;
  }
  return got;
}

FileProblem AppendWithIndex(const std::string& log_path, std::string_view entry, const std::string& index_path,
                            std::size_t record_size, const std::function<std::string(std::uint64_t start)>& index_record) {
  FileProblem problem;
  // Neither file is made while the other is refused.
  for (const std::string* path : {&log_path, &index_path}) {
    const DWORD attributes = ::GetFileAttributesW(WideFromUtf8(*path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return FileProblem{FileRefusal::NotRegular, *path, "a directory"};
  }
  const ::HANDLE log = OpenRegular(log_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &problem);
  if (log == INVALID_HANDLE_VALUE) return problem;
  const ::HANDLE index = OpenRegular(index_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &problem);
  if (index == INVALID_HANDLE_VALUE) {
    ::CloseHandle(log);
    return problem;
  }
  const auto fail = [&](FileRefusal what, const std::string& path) {
    problem = FileProblem{what, path, what == FileRefusal::Busy ? "locked by another process" : SystemError(::GetLastError())};
  };
  LARGE_INTEGER log_before{}, index_before{}, whole{};
  if (!LockWithin(log, kArchiveLockWaitMs)) {
    fail(::GetLastError() == ERROR_LOCK_VIOLATION ? FileRefusal::Busy : FileRefusal::CannotOpen, log_path);
  } else {
    if (!SizeOf(log, log_before) || !SizeOf(index, index_before)) {
      fail(FileRefusal::CannotOpen, log_path);
    } else if (!entry.empty()) {
      whole.QuadPart = index_before.QuadPart - index_before.QuadPart % static_cast<LONGLONG>(record_size);
      if (whole.QuadPart != index_before.QuadPart && !CutTo(index, whole)) {
        fail(FileRefusal::WriteFailed, index_path);
      } else if (!AppendAt(log, log_before, entry)) {
        fail(FileRefusal::WriteFailed, log_path);
      } else if (!AppendAt(index, whole, index_record(static_cast<std::uint64_t>(log_before.QuadPart)))) {
        fail(FileRefusal::WriteFailed, index_path);
      }
      if (problem) {
        // Whatever got in goes again; cutting needs no space.
        if (CutTo(index, whole)) ::FlushFileBuffers(index);
        if (CutTo(log, log_before)) ::FlushFileBuffers(log);
      }
    }
    Unlock(log);
  }
  ::CloseHandle(index);
  ::CloseHandle(log);
  return problem;
}

bool AppendFileDurably(const std::string& path, std::string_view bytes) {
  const ::HANDLE file = OpenRegular(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER before{};
  bool ok = ::GetFileSizeEx(file, &before) != 0;
  if (ok) {
    LARGE_INTEGER end{};
    ok = ::SetFilePointerEx(file, before, &end, FILE_BEGIN) && WriteAll(file, bytes) && ::FlushFileBuffers(file);
    if (!ok) {
      // Whatever part of the bytes got in goes again; cutting needs no space.
      if (::SetFilePointerEx(file, before, nullptr, FILE_BEGIN) && ::SetEndOfFile(file)) ::FlushFileBuffers(file);
    }
  }
  return ::CloseHandle(file) && ok;
}

namespace {

// The file `path` names with its links followed (a symbolic link is replaced through to
// its target); `path` itself when nothing is there yet; empty when something other than
// a regular file is there.
std::wstring ReplaceTarget(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return path;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::wstring() : path;
  }
  const ::HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring target(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  if (n >= target.size()) {
    target.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
  }
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  if (n == 0 || n >= target.size() || !disk) return std::wstring();
  target.resize(n);
  return target;
}

}  // namespace

bool FileIsReadOnly(const std::string& path) {
  const std::wstring target = ReplaceTarget(WideFromUtf8(path));
  if (target.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  const std::wstring target = ReplaceTarget(WideFromUtf8(path));
  if (target.empty()) return false;
  // A read-only file is left as it is; nothing is made beside it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  // A name of its own in the same folder: the process and a counter make it unique.
  static std::atomic<unsigned> counter{0};
  const std::wstring temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1)) + L".tmp";
  const ::HANDLE file =
      ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes) && ::FlushFileBuffers(file);
  const bool closed = ::CloseHandle(file) != 0;
  if (!written || !closed ||
      !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

FileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, bool whole) {
  bytes.clear();
  const std::wstring wide = WideFromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Failed;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileRead::NotRegular;
  const ::HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileRead::Failed;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return FileRead::NotRegular;
  }
  // For the whole file, one byte beyond the limit tells a file that holds more.
  const std::size_t want = whole ? limit + 1 : limit;
  bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(want - got, 1u << 20));
    if (!::ReadFile(file, bytes.data() + got, ask, &n, nullptr)) {
      ::CloseHandle(file);
      bytes.clear();
      return FileRead::Failed;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(file);
  if (got > limit) {
    bytes.clear();
    return FileRead::TooLarge;
  }
  bytes.resize(got);
  return FileRead::Ok;
}

namespace {

// The name of the mutex that stands for the folder `folder_handle` opens, whatever path
// reached it: its volume's serial number and its file number; empty when they cannot be
// read.
std::wstring FolderMutexName(::HANDLE folder_handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder_handle, &info)) return std::wstring();
  const auto hex = [](DWORD v) {
    std::wstring out(8, L'0');
    for (int i = 7; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = L"0123456789abcdef"[v & 0xF];
    return out;
  };
  return L"Global\\veskor-folder-" + hex(info.dwVolumeSerialNumber) + L"-" + hex(info.nFileIndexHigh) +
         hex(info.nFileIndexLow);
}

// Locks "veskor.lock" of earlier versions when it is a regular file: opened without
// following a link and without letting it be deleted or renamed while held. The handle,
// or INVALID_HANDLE_VALUE when there is none to lock; `held` when another process holds it.
::HANDLE LockOldLockFile(const std::wstring& folder, bool& held) {
  held = false;
  const std::wstring path = folder + L"\\veskor.lock";
  const ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  OVERLAPPED whole{};
  if (plain && ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    return file;
  const DWORD e = ::GetLastError();
  held = plain && (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING);
  ::CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::unique_ptr<FolderLock> FolderLock::Take(const std::string& folder, Result* result) {
  const auto refuse = [result](Result why) {
    if (result) *result = why;
    return std::unique_ptr<FolderLock>();
  };
  const std::wstring wide = WideFromUtf8(folder);
  const ::HANDLE dir = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return refuse(Result::Unavailable);
  const std::wstring name = FolderMutexName(dir);
  ::CloseHandle(dir);
  if (name.empty()) return refuse(Result::NoLocks);
  const ::HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // Another user's station holds it: its mutex is not ours to open.
    return refuse(::GetLastError() == ERROR_ACCESS_DENIED ? Result::HeldElsewhere : Result::NoLocks);
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return refuse(Result::HeldElsewhere);
  }
  bool held = false;
  const ::HANDLE file = LockOldLockFile(wide, held);
  if (held) {
    ::CloseHandle(mutex);
    return refuse(Result::HeldElsewhere);
  }
  std::unique_ptr<FolderLock> lock(new FolderLock());
  lock->handle_ = reinterpret_cast<std::intptr_t>(mutex);
  lock->file_handle_ = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
  if (result) *result = Result::Taken;
  return lock;
}

FolderLock::~FolderLock() {
  if (file_handle_ != -1) ::CloseHandle(reinterpret_cast<::HANDLE>(file_handle_));
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<::HANDLE>(handle_));
}

}  // namespace platform
