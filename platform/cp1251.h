// Windows-1251 <-> Unicode. Text inside the program is Windows-1251 bytes; the
// platform layer converts at its edge (window texts, device names) and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode character of one Windows-1251 byte. The one byte the code page leaves
// unassigned (0x98) maps to U+0098 so that every byte survives a round trip.
char16_t Cp1251ToUnicode(unsigned char byte);

// The Windows-1251 byte of a Unicode character, or -1 when the code page lacks it.
int UnicodeToCp1251(char32_t ch);

// UTF-8 to Windows-1251; characters the code page lacks and malformed UTF-8 become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8 (for the terminal and for other libraries).
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace platform
