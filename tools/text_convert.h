#pragma once
// Message texts between the terminal (UTF-8) and the station (Windows-1251
// bytes that the character code carries).
#include <string>
#include <string_view>

namespace cli {

// Longest text the window takes (9995 bytes with the terminating zero).
constexpr size_t kMaxTextBytes = 9994;

// UTF-8 to Windows-1251, refusing what the station cannot send: malformed
// UTF-8, characters without a Windows-1251 byte, bytes the character code does
// not carry, an empty text, and a frame that would not fit on the transmit
// ring. Returns an empty string on success, else the problem (naming the
// first offending character and its place).
std::string Utf8ToSendableCp1251(std::string_view utf8, std::string& cp1251);

// Windows-1251 bytes (received text, archive lines) to UTF-8.
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace cli
