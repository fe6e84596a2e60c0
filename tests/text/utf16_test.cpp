#include <gtest/gtest.h>

#include <string>

#include "text/utf16.h"

namespace {

TEST(Utf16, EveryKindOfCharacterRoundTrips) {
  // ASCII, Cyrillic (two bytes), the euro sign (three), an emoji (four: a surrogate pair).
  const std::string utf8 = "a \xd0\x90\xd1\x8f \xe2\x82\xac \xf0\x9f\x98\x80";
  const std::u16string utf16 = u"a \u0410\u044f \u20ac \U0001F600";
  EXPECT_EQ(text::Utf16FromUtf8(utf8), utf16);
  EXPECT_EQ(text::Utf8FromUtf16(utf16), utf8);
  EXPECT_EQ(text::Utf16FromUtf8(""), u"");
  EXPECT_EQ(text::Utf8FromUtf16(u""), "");
  EXPECT_EQ(text::Utf16FromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\x80", u"\uFFFD"},                  // a stray continuation byte
      {"a\xd0", u"a\uFFFD"},                // a truncated sequence
      {"\xc0\xaf" "b", u"\uFFFD\uFFFD" "b"},  // an overlong form, byte by byte
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate written in UTF-8
      {"\xff" "z", u"\uFFFD" "z"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Utf16FromUtf8(c.utf8), c.utf16) << c.utf8.size() << " bytes";
  // Unpaired surrogates, high or low, alone or at the end.
  EXPECT_EQ(text::Utf8FromUtf16(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(text::Utf8FromUtf16(std::u16string{char16_t(0xDC00)}), "\xef\xbf\xbd");
  EXPECT_EQ(text::Utf8FromUtf16(std::u16string{u'x', char16_t(0xD83D)}), "x\xef\xbf\xbd");
}

#if WCHAR_MAX <= 0xFFFF
TEST(Utf16, WideStringsAreUtf16) {
  EXPECT_EQ(text::WideFromUtf8("C:\\\xd0\xb0\\log.txt"), L"C:\\\u0430\\log.txt");
  EXPECT_EQ(text::Utf8FromWide(L"\u0430\U0001F600"), "\xd0\xb0\xf0\x9f\x98\x80");
}
#endif

}  // namespace
