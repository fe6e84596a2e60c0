// The small parts of veskor-cli: JSON lines and the character error count.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/olivia_audio.h"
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
            "the text needs 9989 codes; at most 9988 fit in a message");
  EXPECT_EQ(cli::Utf8ToSendableCp1251(std::string(9995, 'a'), out),
            "the text has 9995 characters; at most 9994 fit in a message");
  // Alternating scripts cost two codes a character: the frame would not fit the ring.
  std::string mixed;
  for (int i = 0; i < 2498; ++i) mixed += "a\xD0\xB1";  // 4 n - 1 codes for n pairs
  EXPECT_EQ(cli::Utf8ToSendableCp1251(mixed.substr(0, 2497 * 3), out), "");
  EXPECT_EQ(cli::Utf8ToSendableCp1251(mixed, out), "the text needs 9991 codes; at most 9988 fit in a message");
}

}  // namespace
