// Reading log.txt back for the archive view: entries as FormatArchiveEntry writes them,
// texts with empty lines, and damaged files read as far as they go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/archive.h"
#include "link/archive_reader.h"

namespace {

// The check value and its digits are fixed and always agree, whatever the text, so match alone
// picks "=" or "!=". That is how "CRC 1234 != 1234" can be expected below: the reader reports what
// the header says and recomputes nothing.
std::string Entry(const std::string& text, bool match, int minute) {
  const unsigned char digits[4] = {'1', '2', '3', '4'};
  return FormatArchiveEntry(0x1234, digits, match, reinterpret_cast<const unsigned char*>(text.c_str()),
                            ArchiveTime{2026, 1, 2, 3, minute, 5, 6});
}

TEST(ArchiveReader, EntriesBackAsTheyWereWritten) {
  struct Expected {
    std::string check;
    bool success;
    // Rearranged from the header, with the milliseconds dropped: "2026 / 12 / 14     13:01:52.123"
    // gives "2026-12-14 13:01:52". Empty if the header breaks off before it.
    std::string time;
    std::string text;
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Expected> entries;
  };
  // Only the two line ends that close an entry are removed, so "hi\n\n" gives "hi" while
  // "a\n\nb\n" keeps its own last LF. A header cut short still counts as an entry, unsuccessful
  // and without text.
  const Case cases[] = {
      {"two entries", Entry("one", true, 4) + Entry("two\nlines", false, 5),
       {{"CRC 1234 = 1234", true, "2026-01-02 03:04:05", "one"},
        {"CRC 1234 != 1234", false, "2026-01-02 03:05:05", "two\nlines"}}},
      {"empty lines inside and at the end of a text", Entry("a\n\nb\n", true, 4),
       {{"CRC 1234 = 1234", true, "2026-01-02 03:04:05", "a\n\nb\n"}}},
      {"empty text", Entry("", false, 4), {{"CRC 1234 != 1234", false, "2026-01-02 03:04:05", ""}}},
      {"lone LF line ends and junk before the first entry", "junk\n------------   CRC 0001 = 0001 " +
           std::string(kVerdictSuccess) + "     2026 / 12 / 14     13:01:52.123\n\nhi\n\n",
       {{"CRC 0001 = 0001", true, "2026-12-14 13:01:52", "hi"}}},
      {"cut off after the header", Entry("x", true, 4) + "------------   CRC 0002 = 00",
       {{"CRC 1234 = 1234", true, "2026-01-02 03:04:05", "x"}, {"CRC 0002 = 00", false, "", ""}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ArchiveRecord> got = ParseArchive(c.file);
    // Must stop the test on a mismatch, since the loop indexes c.entries by the size of got.
    ASSERT_EQ(got.size(), c.entries.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].check, c.entries[i].check);
      EXPECT_EQ(got[i].success, c.entries[i].success);
      EXPECT_EQ(got[i].time, c.entries[i].time);
      EXPECT_EQ(got[i].text, c.entries[i].text);
    }
  }
}

}  // namespace
