// Windows-1251, the byte code of all text inside the station, and its conversion to and
// from Unicode and UTF-8. One table and one conversion serve the literals in the source
// (see cp1251_literal.h), the window layer and the command-line tool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace text {

// The Unicode characters of bytes 0x80..0xFF; bytes 0x00..0x7F are ASCII. The one byte the
// code page leaves unassigned (0x98) maps to U+0098 so that every byte survives a round trip.
inline constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А..
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а..
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The Unicode character of one Windows-1251 byte.
constexpr char16_t Cp1251ToUnicode(unsigned char byte) {
  return byte < 0x80 ? static_cast<char16_t>(byte) : kCp1251High[byte - 0x80];
}

// The Windows-1251 byte of a Unicode character, or -1 when the code page lacks it.
constexpr int UnicodeToCp1251(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  if (ch >= 0x0410 && ch <= 0x044F) return static_cast<int>(ch - 0x0410 + 0xC0);
  for (int k = 0; k < 64; ++k) {
    if (kCp1251High[k] == ch) return 0x80 + k;
  }
  return -1;
}

// Why a UTF-8 text has no Windows-1251 form, and where.
struct Utf8ToCp1251Error {
  enum class Kind { kNone, kMalformedUtf8, kNoCp1251Byte };
  Kind kind = Kind::kNone;
  std::size_t offset = 0;  // byte offset of the offending sequence in the UTF-8 text
  std::size_t index = 0;   // its character number, from 1
  char32_t code = 0;       // the character (kNoCp1251Byte only)
};

// The strict conversion, the same at compile time and at run time: calls put(char) with
// each Windows-1251 byte in order and stops at the first malformed sequence or character
// the code page lacks, which it returns (kind kNone when the whole text converted).
template <class Put>
constexpr Utf8ToCp1251Error ConvertUtf8ToCp1251(std::string_view utf8, Put&& put) {
  Utf8ToCp1251Error error;
  for (std::size_t i = 0; i < utf8.size();) {
    error.offset = i;
    ++error.index;
    char32_t c = 0;
    if (!DecodeUtf8(utf8, i, c)) {
      error.kind = Utf8ToCp1251Error::Kind::kMalformedUtf8;
      return error;
    }
    const int byte = UnicodeToCp1251(c);
    if (byte < 0) {
      error.kind = Utf8ToCp1251Error::Kind::kNoCp1251Byte;
      error.code = c;
      return error;
    }
    put(static_cast<char>(byte));
  }
  return Utf8ToCp1251Error{};
}

// UTF-8 to Windows-1251, refusing the whole text at the first problem (described in
// *error when error is not null).
std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8, Utf8ToCp1251Error* error = nullptr);

// UTF-8 to Windows-1251 for texts from elsewhere (device names, typed text): each
// character the code page lacks, and each byte of malformed UTF-8, becomes '?'.
std::string Utf8ToCp1251Lossy(std::string_view utf8);

// Windows-1251 to UTF-8 (for the terminal and for other libraries); never fails.
std::string Cp1251ToUtf8(std::string_view cp1251);

}  // namespace text
