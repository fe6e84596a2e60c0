/*
 * Turns a Windows error code into one UTF-8 line, fetching the system's message as UTF-16 and
 * converting it last, and offers the opposite conversion for callers of the W functions.
 */
#include "rig/system_error_win32.h"

#include <windows.h>

namespace radio {

std::wstring WideFromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  // Without a buffer the call only counts the UTF-16 units, so the second call fills a string of
  // exactly that size: the two bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

namespace {

std::string Utf8FromWide(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

std::string SystemErrorDetail(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // The system allocates the text and stores its address through the cast pointer, so it is copied
  // before LocalFree releases it.
  const DWORD n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  ::LocalFree(buffer);
  // "Access is denied.\r\n" for code 5 ends up as "код 5: Access is denied".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  const std::string number = "код " + std::to_string(code);
  return text.empty() ? number : number + ": " + Utf8FromWide(text);
}

}  // namespace radio
