/*
 * Checks Windows-1251 conversion both ways, by single character and by whole UTF-8 string, where
 * whatever cannot be converted becomes a question mark.
 */
#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace {

using namespace platform;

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
  EXPECT_EQ(UnicodeToCp1251(U'é'), -1);
  EXPECT_EQ(UnicodeToCp1251(U'中'), -1);
  EXPECT_EQ(UnicodeToCp1251(U'\U0001F600'), -1);
}

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // Holds only if all 256 bytes map to distinct characters, including 0x98, which Windows-1251
    // leaves unassigned.
    EXPECT_EQ(UnicodeToCp1251(Cp1251ToUnicode(static_cast<unsigned char>(b))), b);
    all += static_cast<char>(b);
  }
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, Utf8WithUnmappableOrBrokenSequencesGivesQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("Monitor of Встроенный звук"), "Monitor of \xC2\xF1\xF2\xF0\xEE\xE5\xED\xED\xFB\xE9 \xE7\xE2\xF3\xEA");
  // One mark per character, not per byte: é takes two bytes and the emoji four.
  EXPECT_EQ(Utf8ToCp1251("caf\xC3\xA9 \xF0\x9F\x98\x80!"), "caf? ?!");
  // The literal is split because b would otherwise be read as another hex digit of \xFF.
  EXPECT_EQ(Utf8ToCp1251("a\xFF" "b\xC3"), "a?b?");
  EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

}  // namespace
