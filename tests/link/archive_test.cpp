#include "link/archive.h"

#include <gtest/gtest.h>

#include <string>

#include "link/link_test_support.h"

namespace {

using linktest::FixedTime;
using linktest::ReadFile;

const unsigned char kDigits9E25[4] = {'9', 'E', '2', '5'};

std::string Entry(const std::string& first_line_tail, const std::string& text_crlf) {
  return "------------   CRC " + first_line_tail + "     2024 / 03 / 05     14:03:07.045\r\n\r\n" + text_crlf +
         "\r\n\r\n";
}

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(Archive, EntriesByteForByteAndAppended) {
  linktest::ScratchDir dir;
  const std::string log = dir.path() + "/log.txt";
  ASSERT_EQ(ArchivePath(dir.path()), log);

  // The file does not exist yet: the first entry creates it.
  ASSERT_TRUE(AppendArchiveEntry(dir.path(), 0x9E25, kDigits9E25, true, U("abc"), FixedTime));
  const std::string first = Entry("9E25 = 9E25 " + linktest::kSuccess, "abc");
  EXPECT_EQ(ReadFile(log), first);

  // A mismatch, the computed value first; a line break 13 10 keeps its CR and
  // gains one: 13 13 10. Odd received digits are written as they came, but a
  // control byte among them shows as '?', so the header stays one line.
  const unsigned char odd[4] = {'9', '\n', 0xC4, '5'};
  ASSERT_TRUE(AppendArchiveEntry(dir.path(), 0x0A0B, odd, false, U("line1\r\nline2"), FixedTime));
  const std::string second =
      Entry("0A0B != 9?\xC4" "5 " + linktest::kFailure, "line1\r\r\nline2");
  EXPECT_EQ(ReadFile(log), first + second);
}

TEST(Archive, UnopenableArchiveLosesOnlyTheEntry) {
  linktest::ScratchDir dir;
  EXPECT_FALSE(AppendArchiveEntry(dir.path() + "/gone", 0x9E25, kDigits9E25, true, U("abc"), FixedTime));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/gone"));
  // The start "directory" is a plain file.
  const std::string file = dir.path() + "/plain";
  { std::ofstream(file) << "x"; }
  EXPECT_FALSE(AppendArchiveEntry(file, 0x9E25, kDigits9E25, true, U("abc"), FixedTime));
  EXPECT_EQ(ReadFile(file), "x");
}

TEST(Archive, LocalTimeIsInRange) {
  const ArchiveTime t = LocalTimeNow();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

}  // namespace
