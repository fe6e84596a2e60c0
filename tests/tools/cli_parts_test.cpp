// The small parts of veskor-cli: JSON lines, the character error count, the
// texts it sends and shows, its mode names.
#include <gtest/gtest.h>

#include <cmath>

#include "modem/mode_catalogue.h"
#include "sim/olivia_audio.h"
#include "tools/cli_options.h"
#include "tools/json_output.h"
#include "tools/text_convert.h"

namespace {

TEST(CliJson, StringsAreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\r\nb\tc\bd\fe", "\"a\\r\\nb\\tc\\bd\\fe\""},
      {std::string("nul\0x\x01\x1f", 7), "\"nul\\u0000x\\u0001\\u001f\""},
      {"\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC", "\"\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC\""},  // kept as UTF-8
      {"bad \xFF \xC3 end", "\"bad \\ufffd \\ufffd end\""},
      {"\xC0\xAF \xED\xA0\x80", "\"\\ufffd\\ufffd \\ufffd\\ufffd\\ufffd\""},  // overlong, surrogate
      {"/ and \x7F", "\"/ and \x7F\""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::JsonLine(c.in), c.out) << c.in;
  EXPECT_EQ(cli::JsonLine(cli::JsonNumber(1.5)), "1.5");
  EXPECT_EQ(cli::JsonLine(cli::JsonNumber(NAN)), "null");
  EXPECT_EQ(cli::JsonLine(cli::Json{{"a", "x"}, {"b", cli::JsonNumber(2.0)}, {"c", true}}),
            "{\"a\":\"x\",\"b\":2,\"c\":true}");
}

TEST(CliJson, LinesKeepTheirOrderAndStayValidJson) {
  // Members in the order added, not sorted; measured values to six digits.
  EXPECT_EQ(cli::JsonLine(cli::Json{{"text", "t"}, {"snr", cli::JsonNumber(15.647412)},
                                    {"position_s", cli::JsonNumber(-0.000123456789)},
                                    {"offset", cli::JsonNumber(-INFINITY)}, {"big", cli::JsonNumber(1e300)}}),
            "{\"text\":\"t\",\"snr\":15.6474,\"position_s\":-0.000123457,\"offset\":null,\"big\":1e+300}");
  // A sequence cut off at the end of the text is damage too, and the line
  // still parses.
  const std::string line = cli::JsonLine(cli::Json{{"text", "cut \xE2\x82"}});
  EXPECT_EQ(line.rfind("{\"text\":\"cut \\ufffd", 0), 0u) << line;
  EXPECT_EQ(cli::Json::parse(line)["text"].get<std::string>().rfind("cut \xEF\xBF\xBD", 0), 0u);
}

TEST(CliText, EditDistanceCountsSubstitutionsLossesAndInsertions) {
  EXPECT_EQ(EditDistance("abcdef", "abcdef"), 0u);
  EXPECT_EQ(EditDistance("abcdef", "abXdef"), 1u);   // one substituted
  EXPECT_EQ(EditDistance("abcdef", "abdef"), 1u);    // one lost
  EXPECT_EQ(EditDistance("abcdef", "abcdeff"), 1u);  // one inserted
  EXPECT_EQ(EditDistance("abcdef", ""), 6u);
  EXPECT_EQ(EditDistance("", "xyz"), 3u);
}

TEST(CliText, SendableTextBecomesWindows1251) {
  std::string out;
  EXPECT_EQ(cli::Utf8ToSendableCp1251("A\xD0\x91\xD1\x91\xD0\x81 1\r\n", out), "");
  EXPECT_EQ(out, "A\xC1\xB8\xA8 1\r\n");
  // The frame must fit the transmit ring: 9988 codes of body.
  EXPECT_EQ(cli::Utf8ToSendableCp1251(std::string(9988, 'a'), out), "");
  EXPECT_EQ(cli::Utf8ToSendableCp1251(std::string(9989, 'a'), out),
            "тексту нужно 9989 кодов, а в сообщение входит не больше 9988");
  EXPECT_EQ(cli::Utf8ToSendableCp1251(std::string(9995, 'a'), out),
            "в тексте 9995 знаков, а в сообщение входит не больше 9994");
  // Alternating scripts cost two codes a character: the frame would not fit the ring.
  std::string mixed;
  for (int i = 0; i < 2498; ++i) mixed += "a\xD0\xB1";  // 4 n - 1 codes for n pairs
  EXPECT_EQ(cli::Utf8ToSendableCp1251(mixed.substr(0, 2497 * 3), out), "");
  EXPECT_EQ(cli::Utf8ToSendableCp1251(mixed, out), "тексту нужно 9991 код, а в сообщение входит не больше 9988");
}

}  // namespace

namespace {

// The window's stand-ins go in as it puts them in, and are named; what has none
// is refused by its place.
TEST(CliText, StandInsAsTheWindowPutsThemIn) {
  std::string out, replaced;
  EXPECT_EQ(cli::Utf8ToSendableCp1251("\xE2\x84\x96 5 \xC2\xAB\x6F\x6B\xC2\xBB \xE2\x80\x94 a\xC2\xA0" "b\xC2\xAD" "c \xE2\x84\x96",
                                      out, &replaced),
            "");
  EXPECT_EQ(out, "N 5 \"ok\" - a bc N");
  EXPECT_EQ(replaced, "\xE2\x84\x96 \xE2\x86\x92 N, \xC2\xAB \xE2\x86\x92 \", \xC2\xBB \xE2\x86\x92 \", "
                      "\xE2\x80\x94 \xE2\x86\x92 -, U+00A0 \xE2\x86\x92 \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB5\xD0\xBB, "
                      "U+00AD \xE2\x86\x92 (\xD1\x83\xD0\xB1\xD1\x80\xD0\xB0\xD0\xBD)");
  EXPECT_EQ(cli::Utf8ToSendableCp1251("plain", out, &replaced), "");
  EXPECT_EQ(replaced, "");
}

TEST(CliText, ControlCharactersShownAsPictures) {
  EXPECT_EQ(cli::VisibleControls("pay 1000\b\b\b\b9999 rub"),
            "pay 1000\xE2\x90\x88\xE2\x90\x88\xE2\x90\x88\xE2\x90\x88" "9999 rub");
  EXPECT_EQ(cli::VisibleControls("line1\rline2\nline3\t\x1B[2J\x7F"),
            "line1\xE2\x90\x8Dline2\nline3\xE2\x90\x89\xE2\x90\x9B[2J\xE2\x90\xA1");
  // Windows-1251's unassigned 0x98 arrives as U+0098, a C1 control: its code.
  EXPECT_EQ(cli::VisibleControls("a\xC2\x98" "b \xD0\x96"), "a\\x98b \xD0\x96");
}

TEST(CliText, CountsTakeTheRussianFormOfTheirNoun) {
  const struct {
    long long n;
    const char* form;
  } cases[] = {{0, "знаков"}, {1, "знак"}, {2, "знака"}, {4, "знака"}, {5, "знаков"}, {11, "знаков"},
               {12, "знаков"}, {14, "знаков"}, {21, "знак"}, {22, "знака"}, {111, "знаков"}, {9991, "знак"}};
  for (const auto& c : cases)
    EXPECT_EQ(cli::CountOf(c.n, "знак", "знака", "знаков"), std::to_string(c.n) + " " + c.form) << c.n;
}

// --mode takes a number, or the name the menus show: each name is its own mode's.
TEST(CliOptions, ModeByNumberOrByName) {
  for (const ModeInfo& m : ModeCatalogue()) {
    EXPECT_EQ(cli::ModeOfName(m.Name()), m.number) << m.Name();
    EXPECT_EQ(cli::ModeOfName(std::to_string(m.number)), m.number);
  }
  EXPECT_EQ(cli::ModeOfName("8/1000"), 102u);
  for (const char* bad : {"", "8/", "/1000", "9/1000", "8/1000 ", "eight", "-1"})
    EXPECT_FALSE(cli::ModeOfName(bad).has_value()) << bad;
}

}  // namespace
