// Text to and from the Win32 W API: Windows-1251 converted by the system's code-page
// functions, UTF-8 for file names.
#include <string>

#include "platform/ui_win32_internal.h"

namespace platform::detail {
namespace {

// Converts between the program's byte strings and the UTF-16 of the W functions. Each conversion
// ends in Widen or Narrow, which ask the system for the length first and then fill a string of
// that size. Pane text has its line breaks made uniform as bytes before it is widened.
constexpr UINT kCp1251 = 1251;

std::wstring Widen(UINT code_page, std::string_view s) {
  // The system call rejects a length of zero. A failed conversion also gives an empty string, so
  // callers cannot tell the two apart.
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(UINT code_page, std::wstring_view s) {
  if (s.empty()) return std::string();
  // UTF-8 takes neither a default character nor the best-fit flag.
  const bool utf8 = code_page == CP_UTF8;
  // Without this flag the system may put in a look-alike character instead of '?'.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = utf8 ? nullptr : "?";
  const int n = ::WideCharToMultiByte(code_page, flags, s.data(), static_cast<int>(s.size()), nullptr, 0, fallback,
                                      nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(code_page, flags, s.data(), static_cast<int>(s.size()), out.data(), n, fallback, nullptr);
  return out;
}

}  // namespace

std::wstring FromCp1251(std::string_view s) { return Widen(kCp1251, s); }

std::string ToCp1251(std::wstring_view s) { return Narrow(kCp1251, s); }


std::wstring PaneTextFromCp1251(std::string_view s) {
  std::string lines;
  lines.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      lines += "\r\n";
      // Skips the LF of a pair so that it counts once: CR LF LF gives two breaks, not three.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      lines += "\r\n";
    } else {
      lines += s[i];
    }
  }
  return FromCp1251(lines);
}

std::wstring FromUtf8(std::string_view s) { return Widen(CP_UTF8, s); }

std::string ToUtf8(std::wstring_view s) { return Narrow(CP_UTF8, s); }

}  // namespace platform::detail
