// Random bytes from the system's generator; a private file made with a protected access
// list that grants its user alone full access (nothing inherited from the folder, so a
// portable folder that others may read still keeps the file to this user).
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>

#include <string>

#include "platform/secret.h"
#include "text/utf16.h"

namespace platform {
namespace {

// Gives one line of UTF-8 for the callers' error strings. The line break, spaces and full stop at
// the end of the system's text are cut so that it can stand inside a sentence; a code without a
// text, say 99999, gives "error 99999".
std::string SystemWords(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system makes the buffer and stores its address in `text`, hence the
  // cast of a pointer to the pointer; LocalFree must release it. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as no arguments are passed for them.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  return w.empty() ? "error " + std::to_string(code) : text::Utf8FromWide(w);
}

// "D:P(A;;FA;;;<the user's SID>)": a protected list whose one entry gives this process's
// user all access to the file.
bool UserOnlyDescriptor(PSECURITY_DESCRIPTOR& out, std::string& error) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = SystemWords(::GetLastError());
    return false;
  }
  // The first call has no buffer and is expected to fail: it only stores the size needed. A size
  // still 0 afterwards counts as failure.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // Raw storage for a TOKEN_USER and the SID it points to, so it has to live until the SID has
  // been turned into text.
  std::string buffer(size, '\0');
  const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!got || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    error = SystemWords(::GetLastError());
    return false;
  }
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  ::LocalFree(sid);
  // On success the system allocates `out`, and the caller releases it with LocalFree.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &out, nullptr)) {
    error = SystemWords(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace

bool RandomBytes(unsigned char* out, std::size_t n) {
  return ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

// The bytes go to a new file beside the target, are flushed, and only then moved over it, so a
// failed write leaves the old file as it was. The access list is given at creation, so the file
// never exists with the folder's inherited one.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string& error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!UserOnlyDescriptor(descriptor, error)) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD failure = 0;
  // Each try draws a new salt, and only a name already in use leads to another try; any other
  // error ends the loop at once.
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    unsigned char salt[6];
    if (!RandomBytes(salt, sizeof salt)) {
      failure = ERROR_GEN_FAILURE;
      break;
    }
    wchar_t suffix[24];
    swprintf(suffix, 24, L".%02x%02x%02x%02x%02x%02x.tmp", salt[0], salt[1], salt[2], salt[3], salt[4], salt[5]);
    temporary = text::WideFromUtf8(path) + suffix;
    // CREATE_NEW refuses an existing file, which would keep its own access list. Share mode 0
    // keeps others from opening the file while it is written.
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    failure = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (failure != 0 && failure != ERROR_FILE_EXISTS) break;
  }
  ::LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemWords(failure);
    return false;
  }
  DWORD written = 0;
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && ::FlushFileBuffers(file);
  failure = ok ? 0 : ::GetLastError();
  ::CloseHandle(file);
  // A move within the folder keeps the file's own access list.
  if (ok && !::MoveFileExW(temporary.c_str(), text::WideFromUtf8(path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    failure = ::GetLastError();
  }
  if (ok) return true;
  error = SystemWords(failure);
  ::DeleteFileW(temporary.c_str());
  return false;
}

// A file that is already absent counts as removed; a missing folder is a different error and gives
// false.
bool RemoveFile(const std::string& path) {
  return ::DeleteFileW(text::WideFromUtf8(path).c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
