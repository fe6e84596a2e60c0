// The API's messages as built and read: times in UTC both ways, a frame's record whole
// (unknown values null), the port and token a client finds in the station's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "api/api_files.h"
#include "api/protocol.h"

namespace {

using api::Json;

TEST(ApiProtocol, TimesInUtcBothWays) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // Each row runs both ways, so a text must be exactly what UtcText writes: three fraction digits
  // and a Z. The -1 row needs rounding down past zero: it is second -1 with 999 ms, not second 0
  // with a negative fraction.
  const Case cases[] = {
      {1, "1970-01-01T00:00:00.001Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},     // a leap day
      {1799000000123, "2027-01-03T18:13:20.123Z"},
      {4102444799999, "2099-12-31T23:59:59.999Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::UtcText(c.ms), c.text);
    EXPECT_EQ(api::ParseUtc(c.text), c.ms) << c.text;
  }
  // Zero stands for an unset time, so it goes out as null, not as 1970.
  EXPECT_EQ(api::UtcJson(0), Json(nullptr));
  // The offset is subtracted: 21:13:20.123 at +03:00 is 18:13:20.123Z, the third row's moment.
  EXPECT_EQ(api::ParseUtc("2027-01-03T21:13:20.123+03:00"), 1799000000123);
  EXPECT_EQ(api::ParseUtc("2027-01-03T18:13:20Z"), 1799000000000);
  // Reading is looser than writing: a space for the T, a small z, and a short fraction read as
  // decimal, so .5 is 500 ms.
  EXPECT_EQ(api::ParseUtc("2027-01-03 18:13:20.5z"), 1799000000500);
  // One broken rule per text; a time without a zone is refused, not taken as local or UTC.
  for (const char* bad : {"", "2027-01-04", "2027-01-03T18:13:20", "2027-13-04T18:13:20Z", "2027-01-03T18:13:20.Z",
                          "2027-01-03T18:13:20Zjunk", "2027-01-04T25:00:00Z", "2027-01-03T18:13:20+3"})
    EXPECT_FALSE(api::ParseUtc(bad).has_value()) << bad;
}

TEST(ApiProtocol, AFrameCarriesItsWholeRecordAndNullForWhatIsNotKnown) {
  FrameReport f;
  f.text = "UA3ABC \xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
  f.crc = 0x1DFA;
  f.digits = {'1', 'D', 'F', 'A'};
  f.match = true;
  f.mode = 102;
  f.centre_hz = 1500;
  f.receivers = kHeardByDeep | kHeardByClassic;
  f.frequency_offset_hz = -0.04;
  // 3.25 is exact in binary, a true tie at one decimal: it must come out as 3.3, where rounding
  // half to even would give 3.2.
  f.snr_db = 3.25;
  // Set a day and three hours ahead of time_utc_ms on purpose: each time in the JSON must come
  // from its own field.
  f.time = ArchiveTime{2027, 1, 4, 21, 13, 20, 123};
  f.time_utc_ms = 1799000000123;
  f.started_utc_ms = 1799000000000 - 5000;
  f.dial = {14072500, "PKTUSB"};
  const Json j = api::FrameJson(f);
  EXPECT_EQ(j["verdict"], "Успешно");
  EXPECT_EQ(j["text"], "UA3ABC Привет");
  EXPECT_EQ(j["crc"], "1DFA");
  EXPECT_EQ(j["check_digits"], "1DFA");
  EXPECT_EQ(j["end"], "checked");
  EXPECT_EQ(j["mode"], "8/1000");
  EXPECT_EQ(j["frequency_offset_hz"].get<double>(), 0.0);  // never "-0"
  EXPECT_EQ(j["snr"].get<double>(), 3.3);
  EXPECT_EQ(j["receivers"], Json::array({"deep", "classic"}));
  EXPECT_EQ(j["time"], "2027-01-04 21:13:20.123");
  EXPECT_EQ(j["time_utc"], "2027-01-03T18:13:20.123Z");
  EXPECT_EQ(j["started_utc"], "2027-01-03T18:13:15.000Z");
  EXPECT_EQ(j["dial_hz"], 14072500);
  EXPECT_EQ(j["rig_mode"], "PKTUSB");
  // Dial plus audio centre on an upper-sideband mode: 14072500 + 1500.
  EXPECT_EQ(j["rf_hz"], 14074000);

  FrameReport cut;
  cut.end = FrameEnd::SignalLost;
  const Json k = api::FrameJson(cut);
  // k is const, so indexing cannot add a key: the keys must be present and hold null.
  for (const char* key : {"centre_hz", "frequency_offset_hz", "snr", "time_utc", "dial_hz", "rig_mode", "rf_hz"})
    EXPECT_TRUE(k[key].is_null()) << key;
  EXPECT_EQ(k["end"], "signal_lost");
  EXPECT_EQ(k["verdict"], "Ошибка");
  // Bytes no text should hold still make a line.
  cut.text = std::string("\x98", 1);
  // 0x98 has no character in Windows-1251; Line must still return a text with its newline.
  EXPECT_NE(api::Line(api::FrameJson(cut)).find('\n'), std::string::npos);
}

TEST(ApiFiles, PortAndTokenAsAClientFindsThem) {
  struct Case {
    const char* conf;
    int port;
  };
  // A port counts only if its whole value is a number in range: 7a is not read as 7, and 70000 is
  // above 65535.
  const Case cases[] = {
      {"", api::kDefaultPort},
      {"api = on\n", api::kDefaultPort},
      {"api_port = 7400\n", 7400},
      {"api_port=7400\r\napi_port = 7401\r\n", 7401},        // the last good line
      {"api_port = 7400\napi_port = 70000\n", 7400},         // a bad one leaves it
      {"api_port = 7400\napi_port = 7a\n", 7400},
      {"# api_port = 7400\n", api::kDefaultPort},
      {"  api_port\t=\t8000  \n", 8000},
  };
  for (const Case& c : cases) EXPECT_EQ(api::ApiPortOf(c.conf), c.port) << c.conf;

  EXPECT_TRUE(api::TokensMatch("abc", "abc"));
  EXPECT_FALSE(api::TokensMatch("abc", "abd"));
  // A right beginning is not enough: the lengths must agree too.
  EXPECT_FALSE(api::TokensMatch("abc", "abcd"));
  EXPECT_FALSE(api::TokensMatch("", "a"));
  const std::optional<std::string> a = api::MakeToken();
  const std::optional<std::string> b = api::MakeToken();
  // MakeToken may return nothing, so both are checked before they are dereferenced.
  ASSERT_TRUE(a && b);
  // Two hex digits for each byte.
  EXPECT_EQ(a->size(), 2 * api::kTokenBytes);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
