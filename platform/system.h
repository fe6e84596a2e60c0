// Process services: working directory, sleeping, starting other programs, thread
// priority.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The separator of the system's paths, as paths shown to the user are spelled.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `path` with the system's own separator throughout, for showing it ('/' becomes '\'
// on Windows, which takes either); unchanged on POSIX.
std::string NativePath(std::string path);

// The current working directory as the system spells it, without a trailing separator
// (except for the root itself); empty when it cannot be read.
std::string CurrentDirectory();

void SleepMs(int ms);

// The folder that holds the running program's executable; empty when it cannot be told.
std::string ExecutableDirectory();

// The user's folder for this program's settings and archive: $XDG_DATA_HOME/veskor, or
// ~/.local/share/veskor without it (only an absolute $XDG_DATA_HOME counts), created
// (mode 700) when missing. Empty when there is no home or the folder cannot be made.
std::string UserDataDirectory();

// True when `path` names an existing regular file.
bool FileExists(const std::string& path);

// The file whose presence marks the program whose executable lies in `exe_dir` as an
// installed one, for a program whose desktop entry is `desktop_id`:
// <exe_dir>/../share/applications/<desktop_id>.desktop where the package put the
// entry (Linux), <exe_dir>\uninstall.exe where the installer put its uninstaller beside
// the program (Windows, which has no desktop entry).
std::string InstalledProgramMark(const std::string& exe_dir, std::string_view desktop_id);

// Starts `program` (looked up in PATH) with these arguments, each passed as it is, no
// shell involved; does not wait for it. False when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);

// Opens `path` (a document, a folder) in the program the desktop has for it: xdg-open,
// or the shell's "open" on Windows. Does not wait; false when nothing could be started.
bool OpenWithDesktop(const std::string& path);

// Why the desktop's opener did not open a file, for the program to say in its words.
struct OpenFailure {
  enum class Why {
    NotStarted,    // the opener could not be started; code: the system's error number
    NoProgram,     // no program is set for this kind of file
    NotFound,      // the file (or its folder) is not there
    AccessDenied,  // the file or the program may not be used
    OutOfMemory,
    ExitStatus,    // the opener ended with this exit status (code)
    Signal,        // the opener was ended by this signal (code)
    Other,         // code: the system's error number
  };
  Why why = Why::Other;
  int code = 0;
  bool operator==(const OpenFailure&) const = default;
};

// The same, telling `failed` what went wrong: the opener could not be started, or it
// ended with an error (Linux: xdg-open's exit status, watched in the background, 2 and 3
// read as NotFound and NoProgram; Windows: ShellExecuteW's error). `failed` is not called
// on success; it may run on another thread, after this returns.
void OpenWithDesktop(const std::string& path, std::function<void(const OpenFailure&)> failed);

// Asks for a higher scheduling priority for the calling thread. Best effort: false when
// the system refused, which changes nothing else.
bool RaiseThreadPriority();

// Why a file was left alone.
enum class FileRefusal {
  None,         // nothing went wrong
  NotRegular,   // a directory, FIFO, device or socket stands at the path: never opened for I/O
  CannotOpen,   // a missing folder, no permission, a read-only file system, ...
  Busy,         // another process held the archive's lock for longer than kArchiveLockWaitMs
  WriteFailed,  // a full disk, a size limit, an input/output error
};

struct FileProblem {
  FileRefusal what = FileRefusal::None;
  std::string path;    // the file concerned
  std::string detail;  // in the system's words, English ("a FIFO", "Permission denied")
  explicit operator bool() const { return what != FileRefusal::None; }
};

// A regular file opened for reading, at its size of that moment. Opening never waits:
// a FIFO, device, socket or directory at the path is refused without being opened for
// I/O. ReadAt may be called from any thread.
class FileReader {
 public:
  // Nothing (and `problem` filled, when given) when the file is missing, cannot be
  // opened or is not a regular file.
  static std::unique_ptr<FileReader> Open(const std::string& path, FileProblem* problem = nullptr);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `n` bytes at `offset`; how many were read (fewer at the end or on an error).
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const;

 private:
  FileReader(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_;  // the descriptor, or the Windows handle
  std::uint64_t size_;
};

// How long AppendWithIndex waits for another writer's lock before it gives up.
inline constexpr int kArchiveLockWaitMs = 2000;

// Appends `entry` to the log at `log_path`, then `index_record(start)` (`start`: the
// byte where the entry begins) to the index at `index_path`, both created when missing,
// under an exclusive advisory lock of the log (flock on Linux, LockFileEx on Windows;
// the kernel releases it when a process dies), so entries of several processes never
// mix and each record is written right after its entry. An index whose size is not a
// whole number of `record_size` records (a writer died while writing one) is cut back
// to its whole records first. Both files are flushed to the disk. On any failure the
// two files are cut back to what they were and the problem says which file and why; a
// FIFO, device, socket or directory in place of either is refused before anything is
// written. An empty `entry` only checks that both files can be opened and locked.
FileProblem AppendWithIndex(const std::string& log_path, std::string_view entry, const std::string& index_path,
                            std::size_t record_size, const std::function<std::string(std::uint64_t start)>& index_record);

// Appends `bytes` to the file at `path` (created when missing) as one whole: true when
// all of them are written and flushed to the disk; on any failure (a full disk, a size
// limit, a read-only file system, something but a regular file at the path) the file is
// cut back to the size it had, so no part of them stays behind, and the result is
// false. Not meant for several writers at once.
bool AppendFileDurably(const std::string& path, std::string_view bytes);

// Replaces the file at `path` with `bytes` atomically: they go to a temporary file in the
// same directory, are flushed to the disk and renamed over `path`. A symbolic link at
// `path` is followed: its target is replaced and the link stays. Something other than a
// regular file there (a FIFO, a device, a folder) is never replaced, nor is a read-only
// file (FileIsReadOnly). On failure the old file stays as it was and no temporary file
// is left; false.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// What came of reading a small file.
enum class FileRead {
  Ok,          // the bytes were read
  Missing,     // there is no such file
  NotRegular,  // a FIFO, a device, a socket or a folder is there: refused, never waited on
  Failed,      // it could not be opened or read
  TooLarge,    // asked for the whole file, which holds more than the limit: nothing read
};

// Reads at most `limit` bytes of the regular file at `path` into `bytes` (emptied first);
// with `whole`, a file longer than `limit` is TooLarge and gives no bytes. Whatever else
// is there is refused without being opened for reading, so nothing can make the caller
// wait.
FileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, bool whole = false);

// True when the regular file at `path` (a symbolic link followed) is one this process
// should not write: its mode lets no one write it (0444, whoever this process is), this
// user may not write it, or (Windows) it has the read-only attribute. False when no
// regular file is there.
bool FileIsReadOnly(const std::string& path);

// The lock that makes a data folder one station's, held while the object lives: the
// folder itself is locked (flock of the folder on Linux; on Windows a system-wide mutex
// named after the folder's identity, its volume and file number), so nothing put at,
// or taken from, a path inside it (a folder, FIFO or link at "veskor.lock", the file
// deleted) lets a second holder in. The file "veskor.lock" that earlier versions lock is
// locked as well when it is a regular file (opened without following a link, and on
// Windows without letting it be deleted), so that neither runs beside the other; on a
// file system that locks no folders (some network ones) it is the lock alone. The
// system lets go of it all when the process ends, however it ends, so a crash never
// blocks the next start.
class FolderLock {
 public:
  enum class Result {
    Taken,
    HeldElsewhere,  // another process holds the folder (or an earlier version its lock file)
    Unavailable,    // the folder cannot be opened (missing, no permission)
    NoLocks,        // neither the folder nor a regular veskor.lock in it could be locked
  };
  // Takes the lock of `folder`; nullptr, with the reason in `result`, when it cannot.
  static std::unique_ptr<FolderLock> Take(const std::string& folder, Result* result);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  FolderLock() = default;
  std::intptr_t handle_ = -1;       // the folder's descriptor, or the Windows mutex
  std::intptr_t file_handle_ = -1;  // "veskor.lock", when it is a regular file
};

}  // namespace platform
