// What a secret needs from the system: random bytes from its own generator, and a file
// that the user alone may read (posix/secret.cpp, win32/secret.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Fills `out` with `n` bytes from the system's cryptographic generator (getrandom on
// Linux, BCryptGenRandom on Windows); false when it gives none.
bool RandomBytes(unsigned char* out, std::size_t n);

// Writes `bytes` as the file at `path`, readable and writable by this user alone:
// mode 0600 on POSIX whatever the umask; on Windows a protected access list that grants
// this user alone (nothing inherited from the folder). The bytes go to a new temporary
// file made that way in the same folder, which is then renamed over `path`, so the file
// is never seen with other rights or half written; a link at `path` is replaced, not
// followed. False (with `error`, the system's words) when it cannot be done; no
// temporary file is left.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string& error);

// Removes the file at `path` (a link is removed, not its target); true when nothing is
// there any more.
bool RemoveFile(const std::string& path);

}  // namespace platform
