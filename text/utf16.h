// UTF-8 <-> UTF-16, the form the Windows W functions take text in (file names, device
// paths, host names, system messages). A byte that starts no well-formed UTF-8 sequence
// and an unpaired surrogate each become U+FFFD, as the system's own conversion does.
#pragma once

#include <climits>
#include <cwchar>
#include <string>
#include <string_view>

namespace text {

std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);

#if WCHAR_MAX <= 0xFFFF
// Where wchar_t is a UTF-16 code unit (Windows): the same for the W functions' strings.
inline std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string u = Utf16FromUtf8(utf8);
  return std::wstring(u.begin(), u.end());
}
inline std::string Utf8FromWide(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace text
