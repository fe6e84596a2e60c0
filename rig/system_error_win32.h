#pragma once
// The system's own words for a Windows error code, for the brackets of the
// keying's error texts: "код 2: The system cannot find the file specified"
// (UTF-8, in the language of the user's Windows, without the final full stop).
#include <string>

namespace radio {

std::string SystemErrorDetail(unsigned long code);

// UTF-8 to UTF-16 for the W functions.
std::wstring WideFromUtf8(const std::string& s);

}  // namespace radio
