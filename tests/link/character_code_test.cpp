#include "link/character_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_test_support.h"

namespace {

using linktest::Body;

bool Carried(int b) {
  return b == 8 || b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126) || b >= 192 || b == 168 || b == 184;
}

TEST(CharacterCode, WorkedExamples) {
  EXPECT_EQ(Body("A\xE1" "1b"), (std::vector<int32_t>{65, 14, 98, 49, 15, 98}));  // "Aб1b"
  EXPECT_EQ(Body("\xC4\xE0"), (std::vector<int32_t>{14, 68, 97}));                // "Да"
  EXPECT_EQ(Body("\r\n"), (std::vector<int32_t>{13, 10}));
  EXPECT_EQ(Body("\xC4\r\n"), (std::vector<int32_t>{14, 68, 13, 10}));  // no shift back for controls
  EXPECT_EQ(Body("12 + 3 = 15!"), (std::vector<int32_t>{'1', '2', ' ', '+', ' ', '3', ' ', '=', ' ', '1', '5', '!'}));
}

// Every carried byte, encoded from either state and decoded from that state,
// comes back as itself, leaving both sides in the same state; all codes lie in
// 8..126 and none is the marker code 22.
TEST(CharacterCode, EveryCarriedByteRoundTripsFromEitherState) {
  int cyrillic_letters = 0;
  for (int start : {kShiftLatin, kShiftCyrillic}) {
    for (int b = 0; b < 256; ++b) {
      if (!Carried(b)) continue;
      SCOPED_TRACE("byte " + std::to_string(b) + " from state " + std::to_string(start));
      int tx = start;
      int codes[2] = {b, -1};
      const int n = EncodeCharacter(codes, &tx);
      ASSERT_GE(n, 1);
      ASSERT_LE(n, 2);
      int rx = start;
      std::vector<int> decoded;
      for (int i = 0; i < n; ++i) {
        EXPECT_GE(codes[i], 8);
        EXPECT_LE(codes[i], 126);
        EXPECT_NE(codes[i], 22);
        if (const int c = DecodeCharacter(codes[i], &rx)) decoded.push_back(c);
      }
      EXPECT_EQ(decoded, std::vector<int>{b});
      EXPECT_EQ(rx, tx);
      if (start == kShiftCyrillic && (b >= 192 || b == 168 || b == 184)) {
        EXPECT_EQ(n, 1);  // a letter of the current script costs one code
        ++cyrillic_letters;
      }
    }
  }
  EXPECT_EQ(cyrillic_letters, 66);
}

TEST(CharacterCode, UncarriedBytesGiveNoCodeAndKeepTheState) {
  int uncarried = 0;
  for (int start : {kShiftLatin, kShiftCyrillic}) {
    for (int b = 0; b < 256; ++b) {
      if (Carried(b)) continue;
      int shift = start;
      int codes[2] = {b, 0};
      EXPECT_EQ(EncodeCharacter(codes, &shift), 0) << "byte " << b;
      EXPECT_EQ(shift, start);
      ++uncarried;
    }
  }
  EXPECT_EQ(uncarried, 2 * (8 + 2 + 18 + 41 + 15 + 7));  // 0-7, 11-12, 14-31, 127-167, 169-183, 185-191
}

TEST(CharacterCode, DecodingRulesOutsideTheRoundTrip) {
  struct Case {
    int state;
    int code;
    int result;
    int state_after;
  };
  const Case cases[] = {
      {kShiftLatin, 20, 0xF7, kShiftLatin},     // letter control codes decode without a shift: ч
      {kShiftLatin, 28, 0xA8, kShiftLatin},     // Ё
      {kShiftLatin, 11, 0xD7, kShiftLatin},     // Ч
      {kShiftCyrillic, 88, 0xDC, kShiftCyrillic},  // capital Ь
      {kShiftCyrillic, 14, 0, kShiftCyrillic},  // shift to the state we are in: nothing
      {kShiftLatin, 15, 0, kShiftLatin},
      {kShiftLatin, 14, 0, kShiftCyrillic},
      {kShiftCyrillic, 15, 0, kShiftLatin},
      {kShiftCyrillic, '[', '[', kShiftCyrillic},  // symbols are themselves in either state
      {kShiftLatin, 22, 0, kShiftLatin},        // the marker code is no character
      {kShiftCyrillic, 22, 0, kShiftCyrillic},
      {kShiftLatin, 29, 0, kShiftLatin},
      {kShiftCyrillic, 31, 0, kShiftCyrillic},
      {kShiftLatin, 0, 0, kShiftLatin},
      {kShiftLatin, 127, 0, kShiftLatin},
      {kShiftCyrillic, 200, 0, kShiftCyrillic},
      {kShiftLatin, 255, 0, kShiftLatin},
  };
  for (const Case& c : cases) {
    int shift = c.state;
    EXPECT_EQ(DecodeCharacter(c.code, &shift), c.result) << "code " << c.code << " in state " << c.state;
    EXPECT_EQ(shift, c.state_after) << "code " << c.code;
  }
}

}  // namespace
