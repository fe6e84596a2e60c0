/*
 * Checks the Windows-1251 conversions against fixed values: single characters both ways, all 256
 * bytes out to UTF-8 and back, and whole strings. The lossy conversion puts a question mark for
 * what it cannot carry, while the strict one returns nothing and fills in an error with kind, byte
 * offset, character index and code. The tests share no state.
 */
#include <gtest/gtest.h>

#include "text/cp1251.h"

namespace {

using namespace text;
using Kind = Utf8ToCp1251Error::Kind;

TEST(Cp1251, KnownCharactersBothWays) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  };
  for (const Case& c : {Case{'A', u'A'}, Case{0x80, u'Ђ'}, Case{0x88, u'€'}, Case{0x96, u'–'},
                        Case{0xA8, u'Ё'}, Case{0xB8, u'ё'}, Case{0xB9, u'№'}, Case{0xC0, u'А'},
                        Case{0xDF, u'Я'}, Case{0xE0, u'а'}, Case{0xFF, u'я'}, Case{0xA0, 0x00A0}}) {
    EXPECT_EQ(Cp1251ToUnicode(c.byte), c.unicode) << int(c.byte);
    EXPECT_EQ(UnicodeToCp1251(c.unicode), c.byte) << int(c.byte);
  }
  // A character without a byte gives -1, which lies outside 0 to 255 and so cannot be taken for a
  // mapped byte.
  EXPECT_EQ(UnicodeToCp1251(U'é'), -1);
  EXPECT_EQ(UnicodeToCp1251(U'中'), -1);
  EXPECT_EQ(UnicodeToCp1251(U'\U0001F600'), -1);
}

// Every byte to UTF-8 and back, through each of the three conversions; the table maps
// no two bytes to one character.
TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp1251(Cp1251ToUnicode(static_cast<unsigned char>(b))), b);
    all += static_cast<char>(b);
  }
  const std::string utf8 = Cp1251ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1251Lossy(utf8), all);
  EXPECT_EQ(Utf8ToCp1251Strict(utf8), all);
}

TEST(Cp1251, Utf8WithUnmappableOrBrokenSequencesGivesQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251Lossy("Monitor of Встроенный звук"), "Monitor of \xC2\xF1\xF2\xF0\xEE\xE5\xED\xED\xFB\xE9 \xE7\xE2\xF3\xEA");
  // One question mark stands for a whole character, not for each of its bytes: the two bytes of é
  // give one, and so do the four of the emoji.
  EXPECT_EQ(Utf8ToCp1251Lossy("caf\xC3\xA9 \xF0\x9F\x98\x80!"), "caf? ?!");
  EXPECT_EQ(Utf8ToCp1251Lossy("a\xFF" "b\xC3"), "a?b?");
  EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

// The strict conversion refuses the whole text and says where the first problem is.
TEST(Cp1251, StrictConversionRefusesAndLocatesTheFirstProblem) {
  struct Case {
    std::string_view utf8;
    Kind kind;
    std::size_t offset;
    std::size_t index;
    char32_t code;
  };
  // The offset counts bytes from 0 and the index counts characters from 1. In "Жук é" three
  // two-byte letters and a space put é at byte 7, as the fifth character.
  const Case cases[] = {
      {"Жук é", Kind::kNoCp1251Byte, 7, 5, U'é'},
      {"№ 5 ü", Kind::kNoCp1251Byte, 6, 5, U'ü'},
      {"ok \xF0\x9F\x98\x80", Kind::kNoCp1251Byte, 3, 4, U'\U0001F600'},
      {"ab\xC3", Kind::kMalformedUtf8, 2, 3, 0},
      {"Я\x80", Kind::kMalformedUtf8, 2, 2, 0},
  };
  for (const Case& c : cases) {
    Utf8ToCp1251Error error;
    EXPECT_EQ(Utf8ToCp1251Strict(c.utf8, &error), std::nullopt) << c.utf8;
    EXPECT_EQ(error.kind, c.kind) << c.utf8;
    EXPECT_EQ(error.offset, c.offset) << c.utf8;
    EXPECT_EQ(error.index, c.index) << c.utf8;
    EXPECT_EQ(error.code, c.code) << c.utf8;
  }
  Utf8ToCp1251Error error;
  EXPECT_EQ(Utf8ToCp1251Strict("Ёж, ёлка — €5", &error), "\xA8\xE6, \xB8\xEB\xEA\xE0 \x97 \x88" "5");
  EXPECT_EQ(error.kind, Kind::kNone);
  EXPECT_EQ(Utf8ToCp1251Strict(""), "");
}

}  // namespace
