// The archive request over the server: the newest N, a window from a moment on, paged
// back with `until`, what is left told by `more`; an entry the index does not vouch for
// comes with what log.txt says of it; no log.txt is an empty archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_support.h"
#include "link/archive.h"
#include "link/archive_index.h"

namespace {

using api::Json;

constexpr std::int64_t kFirstUtcMs = 1799000000000;

FrameReport Entry(int n) {
  FrameReport r;
  r.text = "QSO " + std::to_string(n);
  r.match = true;
  r.crc = 0x1234;
  r.digits = {'1', '2', '3', '4'};
  r.time = ArchiveTime{2027, 1, 3, 18, n, 0, 0};
  r.time_utc_ms = kFirstUtcMs + n * 60000;
  r.mode = 102;
  r.centre_hz = 1500;
  r.dial = {14072500, "USB"};
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), true, reinterpret_cast<const unsigned char*>(r.text.c_str()), r.time);
  return r;
}

std::vector<std::string> Texts(const Json& reply) {
  std::vector<std::string> out;
  for (const Json& e : reply["entries"]) out.push_back(e.value("text", ""));
  return out;
}

TEST(ApiArchive, TheNewestAWindowAndItsPagesBack) {
  apitest::FakeStation station;
  station.Start();
  apitest::RawClient c(station.port());
  ASSERT_EQ(c.Hello(station.Token()).value("ok", false), true);
  Json reply = c.Ask(Json{{"id", 1}, {"type", "archive"}});
  EXPECT_EQ(reply.value("ok", false), true);
  EXPECT_TRUE(reply["entries"].empty());  // no log.txt yet

  const std::string log = station.folder / "log.txt";
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(StoreArchiveEntry(log, Entry(n)).stored);
  reply = c.Ask(Json{{"id", 2}, {"type", "archive"}, {"last", 2}});
  EXPECT_EQ(Texts(reply), (std::vector<std::string>{"QSO 5", "QSO 6"}));
  EXPECT_EQ(reply.value("more", false), true);
  const Json& newest = reply["entries"][1];
  EXPECT_EQ(newest.value("confirmed", false), true);
  EXPECT_EQ(newest.value("time_utc", ""), api::UtcText(kFirstUtcMs + 6 * 60000));
  EXPECT_EQ(newest.value("time", ""), "2027-01-03 18:06:00");
  EXPECT_EQ(newest.value("dial_hz", 0), 14072500);
  EXPECT_EQ(newest.value("rf_hz", 0), 14074000);
  EXPECT_EQ(newest.value("mode", ""), "8/1000");
  EXPECT_EQ(Texts(c.Ask(Json{{"id", 3}, {"type", "archive"}, {"last", 6}})).size(), 6u);
  EXPECT_EQ(c.Ask(Json{{"id", 3}, {"type", "archive"}, {"last", 6}}).value("more", true), false);

  // From QSO 3 on, by UTC text and by milliseconds; a page of two, then the page before.
  const std::string from = api::UtcText(kFirstUtcMs + 3 * 60000);
  EXPECT_EQ(Texts(c.Ask(Json{{"id", 4}, {"type", "archive"}, {"since", from}})),
            (std::vector<std::string>{"QSO 3", "QSO 4", "QSO 5", "QSO 6"}));
  EXPECT_EQ(Texts(c.Ask(Json{{"id", 5}, {"type", "archive"}, {"since", kFirstUtcMs + 3 * 60000}})).size(), 4u);
  reply = c.Ask(Json{{"id", 6}, {"type", "archive"}, {"since", from}, {"last", 2}});
  EXPECT_EQ(Texts(reply), (std::vector<std::string>{"QSO 5", "QSO 6"}));
  EXPECT_EQ(reply.value("more", false), true);
  reply = c.Ask(Json{{"id", 7}, {"type", "archive"}, {"since", from}, {"until", reply["entries"][0]["time_utc"]}});
  EXPECT_EQ(Texts(reply), (std::vector<std::string>{"QSO 3", "QSO 4"}));
  EXPECT_EQ(reply.value("more", true), false);

  // An entry without its index record (another program appended it): what the log says.
  testsupport::WriteFile(log, testsupport::ReadFile(log) + Entry(7).entry);
  const Json last = c.Ask(Json{{"id", 8}, {"type", "archive"}, {"last", 1}})["entries"][0];
  EXPECT_EQ(last.value("text", ""), "QSO 7");
  EXPECT_EQ(last.value("confirmed", true), false);
  EXPECT_FALSE(last.contains("dial_hz"));

  for (const Json& bad : {Json{{"id", 9}, {"type", "archive"}, {"last", 0}},
                          Json{{"id", 9}, {"type", "archive"}, {"last", 1001}},
                          Json{{"id", 9}, {"type", "archive"}, {"since", "yesterday"}},
                          Json{{"id", 9}, {"type", "archive"}, {"until", true}}})
    EXPECT_EQ(c.Ask(bad).value("code", ""), api::code::kBadRequest) << bad.dump();
}

}  // namespace
