// UTF-8 decoding and encoding, one character at a time. Decoding is strict and usable at
// compile time, so literals in the source and texts at run time go through the same code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Decodes the UTF-8 sequence that starts at s[i] into c and moves i past it. False, with i
// and c left as they were, when the sequence is malformed: a stray continuation byte, a
// lead byte that no sequence starts with, a truncated sequence, an overlong form, a
// surrogate or a value above U+10FFFF. i must be less than s.size().
constexpr bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  }
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, value = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  c = value;
  i += extra + 1;
  return true;
}

// Appends the UTF-8 form of c (one to four bytes). c must be a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace text
