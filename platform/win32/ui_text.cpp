// Text to and from the Win32 W API: Windows-1251 converted by the system's code-page
// functions, UTF-8 (file names) through text/utf16.h.
#include <string>

#include "platform/win32/ui_internal.h"
#include "text/utf16.h"

namespace platform::detail {
namespace {

constexpr UINT kCp1251 = 1251;

// Converts in two passes: the first call only asks for the length, the second fills a string of
// exactly that size. Empty input returns early because the API treats a zero length as an error; a
// failed conversion also gives an empty string.
std::wstring Widen(UINT code_page, std::string_view s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(UINT code_page, std::wstring_view s) {
  if (s.empty()) return std::string();
  // A character with no exact equivalent becomes "?" rather than a similar-looking letter.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const char* fallback = "?";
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


// Turns each line break, whether CR, LF or CRLF, into CRLF: "a\rb\nc" becomes "a\r\nb\r\nc". Bytes
// can be scanned before conversion because Windows-1251 has one byte per character.
std::wstring PaneTextFromCp1251(std::string_view s) {
  std::string lines;
  lines.reserve(s.size() + 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      lines += "\r\n";
      // Skips the LF of a CRLF pair, which would otherwise give a second break.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      lines += "\r\n";
    } else {
      lines += s[i];
    }
  }
  return FromCp1251(lines);
}

// Measures with the font selected in dc, so callers select theirs first; DT_CALCRECT draws
// nothing.
int DrawnTextWidth(::HDC dc, std::wstring_view text) {
  if (text.empty()) return 0;
  ::RECT r{0, 0, 0, 0};
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return static_cast<int>(r.right - r.left);
}

std::wstring FromUtf8(std::string_view s) { return text::WideFromUtf8(s); }

std::string ToUtf8(std::wstring_view s) { return text::Utf8FromWide(s); }

}  // namespace platform::detail
