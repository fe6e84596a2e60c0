#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace {

using text::AppendUtf8;
using text::DecodeUtf8;

// Every length of sequence, at both ends of its range, encodes and decodes to itself.
TEST(Utf8, CharactersAtTheEdgesOfEachLengthRoundTrip) {
  struct Case {
    char32_t c;
    std::string_view utf8;
  };
  for (const Case& k : {Case{0x00, std::string_view("\0", 1)}, Case{0x7F, "\x7F"}, Case{0x80, "\xC2\x80"},
                        Case{0x7FF, "\xDF\xBF"}, Case{0x800, "\xE0\xA0\x80"}, Case{0xD7FF, "\xED\x9F\xBF"},
                        Case{0xE000, "\xEE\x80\x80"}, Case{0xFFFF, "\xEF\xBF\xBF"},
                        Case{0x10000, "\xF0\x90\x80\x80"}, Case{0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    std::string out;
    AppendUtf8(out, k.c);
    EXPECT_EQ(out, k.utf8) << unsigned(k.c);
    const std::string text = "a" + out + "b";
    std::size_t i = 1;
    char32_t c = 0;
    ASSERT_TRUE(DecodeUtf8(text, i, c)) << unsigned(k.c);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(i, 1 + k.utf8.size());
  }
}

// Malformed input is refused and leaves the position where it was.
TEST(Utf8, MalformedSequencesAreRefused) {
  for (std::string_view bad : {
           "\x80",              // a continuation byte alone
           "\xBF" "a",
           "\xF8\x88\x80\x80",  // five- and six-byte lead bytes
           "\xFC\x84\x80\x80\x80",
           "\xFE", "\xFF",
           "\xC3",              // truncated at the end of the text
           "\xE2\x82",
           "\xF0\x9F\x98",
           "\xC3" "a",          // a lead byte followed by no continuation
           "\xE2\x82" "a",
           "\xC0\x80",          // overlong forms
           "\xC1\xBF",
           "\xE0\x9F\xBF",
           "\xF0\x8F\xBF\xBF",
           "\xED\xA0\x80",      // surrogates
           "\xED\xBF\xBF",
           "\xF4\x90\x80\x80",  // above U+10FFFF
       }) {
    std::size_t i = 0;
    char32_t c = 0x1234;
    EXPECT_FALSE(DecodeUtf8(bad, i, c)) << testing::PrintToString(std::string(bad));
    EXPECT_EQ(i, 0u);
    EXPECT_EQ(c, 0x1234u);
  }
}

// The decoder runs while compiling too.
constexpr char32_t FirstCharacter(std::string_view s) {
  std::size_t i = 0;
  char32_t c = 0;
  return DecodeUtf8(s, i, c) ? c : 0xFFFD;
}
static_assert(FirstCharacter("Ж") == U'Ж');
static_assert(FirstCharacter("\xC0\x80") == 0xFFFD);

}  // namespace
