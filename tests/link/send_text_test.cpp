// What the window sends: stand-ins for characters the character code does not carry,
// and the refusal of those without one.
#include <gtest/gtest.h>

#include <string>

#include "link/character_code.h"
#include "link/send_text.h"
#include "text/cp1251.h"

namespace {

std::string W(std::string_view utf8) { return *text::Utf8ToCp1251Strict(utf8); }

TEST(SendText, StandInsAreCarriedAndCarriedBytesHaveNone) {
  int with_stand_in = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char* s = CarriedStandIn(byte);
    if (IsCarried(byte)) {
      EXPECT_EQ(s, nullptr) << b;
      continue;
    }
    if (s == nullptr) continue;
    ++with_stand_in;
    for (const char* p = s; *p != 0; ++p) EXPECT_TRUE(IsCarried(static_cast<unsigned char>(*p))) << b;
  }
  EXPECT_GT(with_stand_in, 10);
  // The character code's own answer, byte by byte.
  for (int b = 0; b < 256; ++b) {
    int codes[2] = {b, 0};
    int shift = kShiftLatin;
    EXPECT_EQ(IsCarried(static_cast<unsigned char>(b)), EncodeCharacter(codes, &shift) != 0) << b;
  }
}

TEST(SendText, TableOfTexts) {
  struct Case {
    const char* in;    // UTF-8
    const char* out;   // UTF-8
    bool changed;
    bool refused;
    std::size_t bad_at;
    const char* bad;   // UTF-8 of the refused character
  };
  const Case cases[] = {
      {"Тест № 5 «ёлка»", "Тест N 5 \"ёлка\"", true, false, 0, ""},
      {"„Да“ ‚нет‘ ’", "\"Да\" 'нет' '", true, false, 0, ""},
      {"a – b — c…", "a - b - c...", true, false, 0, ""},
      {"1\u00a0000 ±2 ©\u00ad®™ •·", "1 000 +-2 (C)(R)TM *.", true, false, 0, ""},
      {"‹x› €5 ¦", "'x' EUR5 |", true, false, 0, ""},
      {"Привет, op@example.org\r\n\t[x]", "Привет, op@example.org\r\n\t[x]", false, false, 0, ""},
      {"", "", false, false, 0, ""},
      {"5°C", "5°C", false, true, 1, "°"},
      {"№ 1 § 2", "N 1 § 2", true, true, 4, "§"},
      {"Київ", "Київ", false, true, 2, "ї"},
      {"a\x01z", "a\x01z", false, true, 1, "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const SendableText s = MakeSendable(W(c.in));
    EXPECT_EQ(s.text, W(c.out));
    EXPECT_EQ(s.changed, c.changed);
    EXPECT_EQ(s.refused, c.refused);
    if (c.refused) {
      EXPECT_EQ(s.bad_at, c.bad_at);
      EXPECT_EQ(std::string(1, static_cast<char>(s.bad)), W(c.bad));
    } else {
      for (const char ch : s.text) EXPECT_TRUE(IsCarried(static_cast<unsigned char>(ch)));
    }
    // The window's own text, UTF-8, gives the same.
    const SendableText u = MakeSendableUtf8(c.in);
    EXPECT_EQ(u.text, s.text);
    EXPECT_EQ(u.changed, s.changed);
    EXPECT_EQ(u.refused, s.refused);
    EXPECT_EQ(u.bad_char, s.bad_char);
  }
}

// Characters Windows-1251 lacks are refused by name, never turned into '?'.
TEST(SendText, CharactersWithoutAWindows1251ByteAreRefusedNotReplaced) {
  struct Case {
    const char* in;  // UTF-8
    char32_t bad;
    std::size_t bad_at;  // bytes into the UTF-8 text
  };
  const Case cases[] = {
      {"A\U0001F600B", 0x1F600, 1},
      {"X\u4E2D\u2713Y", 0x4E2D, 1},
      {"Привет \U0001F600 мир", 0x1F600, 13},
      {"«ok» \u2713", 0x2713, 7},
      {"ab\xFF" "cd", 0xFFFD, 2},  // not UTF-8 at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const SendableText s = MakeSendableUtf8(c.in);
    EXPECT_TRUE(s.refused);
    EXPECT_EQ(s.bad_char, c.bad);
    EXPECT_EQ(s.bad_at, c.bad_at);
    EXPECT_EQ(s.text.find('?'), std::string::npos);
  }
}

}  // namespace
