#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "text/cp1251_literal.h"

namespace {

using namespace text::literals;

// The literal conversion is checked while compiling: bytes, length and terminating zero.
static_assert(text::kCp1251<"Передать"> ==
              std::array<char, 9>{'\xCF', '\xE5', '\xF0', '\xE5', '\xE4', '\xE0', '\xF2', '\xFC', '\0'});
static_assert(text::kCp1251<""> == std::array<char, 1>{'\0'});
static_assert(std::string_view("&Выход"_cp1251) == "&\xC2\xFB\xF5\xEE\xE4");

// The compile-time and run-time conversions agree on every character the code page has.
TEST(Cp1251Literal, AgreesWithTheRunTimeConversion) {
  constexpr auto& all = text::kCp1251<
      "\x01\x7F ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\u0098™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя">;
  ASSERT_EQ(all.size(), 3 + 128 + 1);
  std::string expected = "\x01\x7F ";
  for (int b = 0x80; b < 0x100; ++b) expected += static_cast<char>(b);
  EXPECT_EQ(std::string_view(all.data()), expected);
  EXPECT_EQ(text::Cp1251ToUtf8(all.data()), text::Cp1251ToUtf8(expected));
  const char* p = "Архив"_cp1251;
  EXPECT_EQ(std::strlen(p), 5u);
  EXPECT_EQ(p, text::kCp1251<"Архив">.data());  // one copy in static storage
}

}  // namespace
