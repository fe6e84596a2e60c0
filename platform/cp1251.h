// Windows-1251 <-> Unicode for the platform layer. Text inside the program is
// Windows-1251 bytes; the platform layer converts at its edge (window texts, device
// names) with the one table and codec of text/cp1251.h.
#pragma once

#include <string>
#include <string_view>

#include "text/cp1251.h"

namespace platform {

using text::Cp1251ToUnicode;  // the Unicode character of one byte
using text::Cp1251ToUtf8;     // Windows-1251 to UTF-8
using text::UnicodeToCp1251;  // the byte of a character, or -1

// UTF-8 from elsewhere (device names) to Windows-1251; characters the code page lacks and
// bytes of malformed UTF-8 become '?'.
inline std::string Utf8ToCp1251(std::string_view utf8) { return text::Utf8ToCp1251Lossy(utf8); }

}  // namespace platform
