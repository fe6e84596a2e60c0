// The archive's index: records written and read back, the log read through the index
// where the two agree (a forged header inside a text stays text; a torn or missing
// record, a record of another log and an edited entry leave only their own entries to
// the old reader), the catalogue of a large log across its reading chunks, and the
// browser's rows and search.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/archive.h"
#include "link/archive_browser.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "link/link_test_support.h"

namespace {

using linktest::ReadFile;

// "Успешно" in a forged header line of a received text.
const std::string kForgedLine =
    "------------   CRC 0000 = 0000 " + linktest::kSuccess + "     2026 / 01 / 01     00:00:00.000";

FrameReport Report(const std::string& text, bool match, int minute) {
  FrameReport r;
  r.text = text;
  r.match = match;
  r.crc = 0x1234;
  r.digits = {'1', '2', '3', '4'};
  r.time = ArchiveTime{2026, 1, 2, 3, minute, 5, 6};
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), match, reinterpret_cast<const unsigned char*>(text.c_str()),
                               r.time);
  return r;
}

std::string RecordFor(const FrameReport& r, std::uint64_t start) {
  return EncodeIndexRecord(IndexRecordOf(r, start));
}

// A record of the first format (40 bytes, written by earlier versions), byte by byte as
// it was laid out: mark, start, length, hash, verdict, flags, receiver, end, mode,
// repaired, offset and SNR in hundredths, its check value.
std::string FirstFormatRecordFor(const FrameReport& r, std::uint64_t start, std::int32_t snr_hundredths = -450) {
  std::string out(kIndexRecordUnit, '\0');
  const auto put = [&out](std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out.replace(0, 4, "VXI1");
  put(4, start, 8);
  put(12, r.entry.size(), 4);
  put(16, ArchiveHash(r.entry), 4);
  out[20] = r.match ? 1 : 0;
  out[22] = 1;  // the deep receiver
  put(24, 102, 2);
  put(28, static_cast<std::uint32_t>(std::int32_t{125}), 4);
  put(32, static_cast<std::uint32_t>(snr_hundredths), 4);
  put(36, ArchiveHash(std::string_view(out).substr(0, 36)), 4);
  return out;
}

TEST(ArchiveIndex, RecordsBackAsWrittenAndEveryDamagedByteRefused) {
  EXPECT_EQ(ArchiveHash("123456789"), 0xCBF43926u);  // the published check value of CRC-32
  EXPECT_EQ(ArchiveHash("6789", ArchiveHash("12345")), 0xCBF43926u);
  EXPECT_EQ(ArchiveIndexPath("/x/log.txt"), "/x/log.txt.idx");

  ArchiveIndexRecord full;
  full.start = 0x0102030405060708ull;
  full.length = 20123;
  full.entry_hash = 0xDEADBEEF;
  full.success = true;
  full.from_repeat = true;
  full.receiver = ArchiveReceiver::Deep;
  full.mode = 111;
  full.repaired = 3;
  full.frequency_offset_hz = -12.34;
  full.snr_db = 7.5;
  ArchiveIndexRecord cut;
  cut.end = FrameEnd::CaptureLost;
  cut.receiver = ArchiveReceiver::Classic;
  for (const ArchiveIndexRecord& r : {full, cut, ArchiveIndexRecord{}}) {
    const std::string bytes = EncodeIndexRecord(r);
    ASSERT_EQ(bytes.size(), kIndexRecordSize);
    const std::optional<ArchiveIndexRecord> back = DecodeIndexRecord(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->start, r.start);
    EXPECT_EQ(back->length, r.length);
    EXPECT_EQ(back->entry_hash, r.entry_hash);
    EXPECT_EQ(back->success, r.success);
    EXPECT_EQ(back->end, r.end);
    EXPECT_EQ(back->from_repeat, r.from_repeat);
    EXPECT_EQ(back->receiver, r.receiver);
    EXPECT_EQ(back->mode, r.mode);
    EXPECT_EQ(back->repaired, r.repaired);
    EXPECT_EQ(std::isnan(back->frequency_offset_hz), std::isnan(r.frequency_offset_hz));
    if (!std::isnan(r.frequency_offset_hz)) {
      EXPECT_DOUBLE_EQ(back->frequency_offset_hz, r.frequency_offset_hz);
    }
    EXPECT_EQ(std::isnan(back->snr_db), std::isnan(r.snr_db));
    if (!std::isnan(r.snr_db)) {
      EXPECT_DOUBLE_EQ(back->snr_db, r.snr_db);
    }
    // Any byte changed, a record cut short or grown: no record.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::string bad = bytes;
      bad[i] = static_cast<char>(bad[i] ^ 0x40);
      EXPECT_FALSE(DecodeIndexRecord(bad).has_value()) << "byte " << i;
    }
    EXPECT_FALSE(DecodeIndexRecord(bytes.substr(0, kIndexRecordSize - 1)).has_value());
    EXPECT_FALSE(DecodeIndexRecord(bytes + "x").has_value());
  }
}

TEST(ArchiveIndex, RecordOfAReportCarriesItsSignalUnlessTheFrameWasCut) {
  FrameReport r = Report("abc", true, 1);
  r.repaired = 2;
  r.mode = 102;
  r.receivers = kHeardByDeep;
  r.frequency_offset_hz = 3.25;
  r.snr_db = -4.5;
  ArchiveIndexRecord got = IndexRecordOf(r, 77);
  EXPECT_EQ(got.start, 77u);
  EXPECT_EQ(got.length, r.entry.size());
  EXPECT_EQ(got.entry_hash, ArchiveHash(r.entry));
  EXPECT_TRUE(got.success);
  EXPECT_EQ(got.mode, 102);
  EXPECT_EQ(got.receiver, ArchiveReceiver::Deep);
  EXPECT_EQ(got.repaired, 2);
  EXPECT_EQ(got.frequency_offset_hz, 3.25);
  EXPECT_EQ(got.snr_db, -4.5);
  // Both receivers, and a frame cut off.
  r.receivers = kHeardByDeep | kHeardByClassic;
  r.end = FrameEnd::NewStart;
  r.match = false;
  got = IndexRecordOf(r, 77);
  EXPECT_EQ(got.receiver, ArchiveReceiver::Both);
  EXPECT_EQ(got.end, FrameEnd::NewStart);
  EXPECT_TRUE(got.cut_off());
  EXPECT_FALSE(got.success);
  EXPECT_TRUE(std::isnan(got.frequency_offset_hz));
  EXPECT_TRUE(std::isnan(got.snr_db));
}

// A record of either format reads back with what it holds; the second format's
// newer fields read as not known in a first-format record; a longer record of a later
// format reads with the fields known now.
TEST(ArchiveIndex, RecordsOfBothFormatsReadBack) {
  FrameReport r = Report("abc", true, 1);
  const std::optional<ArchiveIndexRecord> first = DecodeIndexRecord(FirstFormatRecordFor(r, 77));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->start, 77u);
  EXPECT_EQ(first->length, r.entry.size());
  EXPECT_EQ(first->mode, 102);
  EXPECT_EQ(first->receiver, ArchiveReceiver::Deep);
  EXPECT_EQ(first->frequency_offset_hz, 1.25);
  EXPECT_EQ(first->snr_db, -4.5);
  EXPECT_TRUE(std::isnan(first->centre_hz));
  EXPECT_EQ(first->time_utc_ms, 0);
  EXPECT_EQ(IndexRecordSizeAt(FirstFormatRecordFor(r, 77)), kIndexRecordUnit);

  r.centre_hz = 1234.5;
  r.time_utc_ms = 1799000000123;
  r.started_utc_ms = 1799000000001;
  r.snr_db = 25.0;
  r.snr_at_least = true;
  const std::string second = RecordFor(r, 77);
  ASSERT_EQ(second.size(), kIndexRecordSize);
  const std::optional<ArchiveIndexRecord> back = DecodeIndexRecord(second);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->centre_hz, 1234.5);
  EXPECT_EQ(back->time_utc_ms, 1799000000123);
  EXPECT_EQ(back->started_utc_ms, 1799000000001);
  EXPECT_TRUE(back->snr_at_least);
  EXPECT_EQ(IndexRecordEndingAt("junk" + second), kIndexRecordSize);
  EXPECT_EQ(IndexRecordEndingAt(FirstFormatRecordFor(r, 77)), kIndexRecordUnit);
  EXPECT_EQ(IndexRecordEndingAt(second.substr(0, 79)), 0u);

  // A later format: the same fields, more after them, a longer length: read as far as known.
  std::string later = second.substr(0, kIndexRecordSize - 8) + std::string(40, '\x5A') + second.substr(kIndexRecordSize - 8);
  const auto put16 = [&later](std::size_t at, std::size_t v) {
    later[at] = static_cast<char>(v & 0xFF);
    later[at + 1] = static_cast<char>(v >> 8);
  };
  put16(4, later.size());
  put16(later.size() - 8, later.size());
  const std::uint32_t check = ArchiveHash(std::string_view(later).substr(0, later.size() - 4));
  for (int i = 0; i < 4; ++i) later[later.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>((check >> (8 * i)) & 0xFF);
  const std::optional<ArchiveIndexRecord> newer = DecodeIndexRecord(later);
  ASSERT_TRUE(newer.has_value());
  EXPECT_EQ(newer->centre_hz, 1234.5);
  EXPECT_EQ(IndexRecordEndingAt(later), later.size());
}

// The rig's dial of a frame is kept with its sideband, so the frequency on the air reads
// back from the record alone; a record of the second format written before the dial was
// kept (those bytes zero) reads as not known.
TEST(ArchiveIndex, TheRigDialReadsBackAndEarlierRecordsHaveNone) {
  struct Case {
    DialState dial;
    std::int64_t dial_hz;
    bool lower;
    double rf_hz;
  };
  const Case cases[] = {
      {{14072500, "USB"}, 14072500, false, 14074000.0},
      {{14072500, "PKTUSB"}, 14072500, false, 14074000.0},
      {{7074000, "LSB"}, 7074000, true, 7072500.0},
      {{144174000, ""}, 144174000, false, 144175500.0},  // a rig that told no mode: the audio above the dial
      {{0, "USB"}, 0, false, 0.0},
  };
  for (const Case& c : cases) {
    FrameReport r = Report("abc", true, 1);
    r.centre_hz = 1500.0;
    r.dial = c.dial;
    EXPECT_EQ(r.rf_hz(), c.rf_hz) << c.dial.hz << " " << c.dial.mode;
    const std::optional<ArchiveIndexRecord> back = DecodeIndexRecord(RecordFor(r, 0));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dial_hz, c.dial_hz);
    EXPECT_EQ(back->dial_lower, c.lower);
    EXPECT_EQ(back->rf_hz(), c.rf_hz);
  }
  FrameReport r = Report("abc", true, 1);
  r.centre_hz = 1500.0;
  r.dial = {14072500, "LSB"};
  std::string earlier = RecordFor(r, 0);
  for (std::size_t i = 64; i < 72; ++i) earlier[i] = 0;
  earlier[45] = 0;
  const std::uint32_t check = ArchiveHash(std::string_view(earlier).substr(0, earlier.size() - 4));
  for (int i = 0; i < 4; ++i) earlier[earlier.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>((check >> (8 * i)) & 0xFF);
  const std::optional<ArchiveIndexRecord> old = DecodeIndexRecord(earlier);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->dial_hz, 0);
  EXPECT_EQ(old->rf_hz(), 0.0);
  EXPECT_EQ(old->centre_hz, 1500.0);
}

struct Seen {
  std::string text;
  bool success;
  bool indexed;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "{\"" << s.text << "\", " << s.success << ", " << s.indexed << "}";
}

std::vector<Seen> Read(const std::string& log, const std::string& index) {
  std::vector<Seen> out;
  for (const ArchiveEntry& e : ReadWholeArchive(log, index)) out.push_back({e.record.text, e.record.success, e.index.has_value()});
  return out;
}

TEST(ArchiveIndex, TheLogIsReadThroughTheIndexWhereTheyAgree) {
  const FrameReport e0 = Report("old", true, 0);
  const FrameReport e1 = Report("one", true, 1);
  // A failed frame whose text holds a line shaped like a header that passed.
  const FrameReport e2 = Report("real\n" + kForgedLine + "\nrest", false, 2);
  const FrameReport e3 = Report("three", true, 3);
  const std::size_t a = e1.entry.size(), b = e2.entry.size();
  const std::string log = e1.entry + e2.entry + e3.entry;
  const std::string r1 = RecordFor(e1, 0), r2 = RecordFor(e2, a), r3 = RecordFor(e3, a + b);
  std::string edited = log;
  edited[edited.size() - 9] = 'T';  // "three" -> "Three": same length, another hash

  const Seen one{"one", true, true}, two{e2.text, false, true}, three{"three", true, true};
  const Seen three_unvouched{"three", true, false};
  // What the old reader makes of e2: two entries, the second one "Успешно".
  const Seen real{"real", false, false}, forged{"rest", true, false};
  struct Case {
    const char* what;
    std::string log, index;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"every record agrees: the forged line stays text of a failed entry", log, r1 + r2 + r3, {one, two, three}},
      {"no index: the old reader alone", log, "", {{"one", true, false}, real, forged, three_unvouched}},
      {"the last record torn", log, r1 + r2 + r3.substr(0, 17), {one, two, three_unvouched}},
      {"a crash between the two writes", log, r1 + r2, {one, two, three_unvouched}},
      {"the forged entry without its record", log, r1 + r3, {one, real, forged, three}},
      // Found by their bytes where the log has them now.
      {"the first entry deleted by hand", e2.entry + e3.entry, r1 + r2 + r3, {two, three}},
      {"an entry deleted in the middle", e1.entry + e3.entry, r1 + r2 + r3, {one, three}},
      {"a line added at the top by hand", "my notes 2026\r\n" + log, r1 + r2 + r3, {one, two, three}},
      {"a line at the top and one between two entries", "top\r\n" + e1.entry + "between\r\n" + e2.entry + e3.entry,
       r1 + r2 + r3, {one, two, three}},
      {"records of another log", log, RecordFor(Report("x", true, 7), 0) + RecordFor(Report("y", false, 8), 100),
       {{"one", true, false}, real, forged, three_unvouched}},
      {"an entry edited after it was written", edited, r1 + r2 + r3, {one, two, {"Three", true, false}}},
      {"junk among the records", log, r1 + std::string(kIndexRecordSize, 'x') + r2 + r3, {one, two, three}},
      {"a torn entry, then the next one whole", e1.entry + e2.entry.substr(0, 30) + e3.entry,
       r1 + RecordFor(e3, a + 30), {one, {"", false, false}, three}},
      {"an old log, then entries with records", e0.entry + e1.entry, RecordFor(e1, e0.entry.size()),
       {{"old", true, false}, one}},
      // Records of the first format (an index an earlier version wrote), then the second's.
      {"records of the first format", log, FirstFormatRecordFor(e1, 0) + FirstFormatRecordFor(e2, a) + FirstFormatRecordFor(e3, b),
       {one, two, three}},
      {"the first format's records, then the second's", log, FirstFormatRecordFor(e1, 0) + FirstFormatRecordFor(e2, a) + r3,
       {one, two, three}},
      {"half of a record of the second format torn, then the next whole", log,
       r1 + r2.substr(0, kIndexRecordUnit) + r3, {one, real, forged, three}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.log, c.index), c.expected);
  }
  // Without an index the old reader and the catalogue agree entry for entry.
  const std::vector<ArchiveRecord> old = ParseArchive(log);
  const std::vector<ArchiveEntry> now = ReadWholeArchive(log, "");
  ASSERT_EQ(old.size(), now.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(now[i].record.check, old[i].check);
    EXPECT_EQ(now[i].record.time, old[i].time);
  }
}

TEST(ArchiveIndex, StoringCutsATornRecordAndRefusesWhatIsNotAFile) {
  linktest::ScratchDir dir;
  const std::string log = dir / "log.txt";
  const std::string index = ArchiveIndexPath(log);
  const FrameReport e1 = Report("one", true, 1), e2 = Report("two", false, 2);
  ASSERT_TRUE(StoreArchiveEntry(log, e1).stored);
  ASSERT_EQ(ReadFile(index).size(), kIndexRecordSize);
  // The writer died in the middle of its record: the next one cuts it off first.
  std::filesystem::resize_file(index, 25);
  ASSERT_TRUE(StoreArchiveEntry(log, e2).stored);
  EXPECT_EQ(ReadFile(log), e1.entry + e2.entry);
  EXPECT_EQ(ReadFile(index), RecordFor(e2, e1.entry.size()));
  EXPECT_EQ(Read(ReadFile(log), ReadFile(index)), (std::vector<Seen>{{"one", true, false}, {"two", false, true}}));

  // A folder where the index goes: the entry is not written either.
  std::filesystem::remove(index);
  std::filesystem::create_directory(index);
  EXPECT_FALSE(StoreArchiveEntry(log, e1).stored);
  EXPECT_EQ(ReadFile(log), e1.entry + e2.entry);
}

// Bytes owned by the test, for the browser.
class OwnedBytes final : public ArchiveBytes {
 public:
  explicit OwnedBytes(std::string bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
  std::uint64_t Size() const override { return view_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override { return view_.ReadAt(offset, out, n); }

 private:
  std::string bytes_;
  ArchiveBytesInMemory view_;
};

// A log of `n` entries of random lengths (some texts with empty lines, lone LF, long
// lines and a forged header) and its index; the texts in order.
struct BigLog {
  std::string log, index;
  std::vector<FrameReport> reports;
};
BigLog MakeBigLog(int n, unsigned seed) {
  std::mt19937 random(seed);
  BigLog big;
  for (int i = 0; i < n; ++i) {
    std::string text = "msg " + std::to_string(i) + " ";
    const int kind = static_cast<int>(random() % 10);
    if (kind == 0) text += std::string(random() % 20000, 'x');
    if (kind == 1) text += "\n\nempty lines\n";
    if (kind == 2) text += "\n" + kForgedLine + "\ntail";
    if (kind == 3) text += "\xCF\xD0\xC8\xC2\xC5\xD2 \xEC\xE8\xF0";  // "ПРИВЕТ мир"
    text += std::string(random() % 300, 'a' + static_cast<char>(i % 26));
    FrameReport r = Report(text, random() % 3 != 0, i % 60);
    big.index += RecordFor(r, big.log.size());
    big.log += r.entry;
    big.reports.push_back(std::move(r));
  }
  return big;
}

TEST(ArchiveCatalogue, ALargeLogIsReadAlikeAcrossItsReadingChunks) {
  const BigLog big = MakeBigLog(1200, 7);
  ASSERT_GT(big.log.size(), 4 * ArchiveCatalogue::kChunk);
  // Through the index: every entry as written.
  const std::vector<ArchiveEntry> indexed = ReadWholeArchive(big.log, big.index);
  ASSERT_EQ(indexed.size(), big.reports.size());
  for (std::size_t i = 0; i < indexed.size(); ++i) {
    EXPECT_TRUE(indexed[i].index.has_value()) << i;
    EXPECT_EQ(indexed[i].record.text, big.reports[i].text) << i;
    EXPECT_EQ(indexed[i].record.success, big.reports[i].match) << i;
  }
  // Without: what the old reader reads from the whole file at once.
  const std::vector<ArchiveRecord> old = ParseArchive(big.log);
  const std::vector<ArchiveEntry> plain = ReadWholeArchive(big.log, "");
  ASSERT_EQ(plain.size(), old.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(plain[i].record.text, old[i].text) << i;
    EXPECT_EQ(plain[i].record.check, old[i].check) << i;
  }

  // A header line right at a chunk's edge, and one byte either side of it.
  for (int shift = -2; shift <= 2; ++shift) {
    SCOPED_TRACE(shift);
    const FrameReport head = Report("head", true, 1), at = Report("at the edge", false, 2);
    // The last entry's text makes the tail from `at` on one chunk (+ shift) long.
    const auto tail = static_cast<std::size_t>(static_cast<long>(ArchiveCatalogue::kChunk) + shift);
    const std::size_t base = Report("", true, 3).entry.size();
    const FrameReport last = Report(std::string(tail - at.entry.size() - base, 'z'), true, 3);
    ASSERT_EQ(at.entry.size() + last.entry.size(), tail);
    const std::string log = head.entry + at.entry + last.entry;
    const std::vector<ArchiveEntry> got = ReadWholeArchive(log, "");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].record.text, "head");
    EXPECT_EQ(got[1].record.text, "at the edge");
    EXPECT_EQ(got[2].record.text, last.text);
  }
}

// A large log edited by hand as an operator does with "Открыть файл": lines added at the
// top and between entries, entries deleted here and there, one edited. Every other entry
// is found by its bytes and stays confirmed; the edited one is read as text alone.
TEST(ArchiveCatalogue, ALargeLogEditedByHandKeepsItsOtherEntriesConfirmed) {
  const BigLog big = MakeBigLog(1200, 5);
  std::string edited = "Notes of the operator\r\n\r\n";
  std::vector<std::string> expected;  // the texts of the entries kept
  const std::set<std::size_t> deleted = {0, 17, 18, 500, 1199};
  // The edited one holds no forged header line (read without its record, it would be two).
  std::size_t edited_at = 700;
  while (big.reports[edited_at].text.find(kForgedLine) != std::string::npos) ++edited_at;
  for (std::size_t i = 0; i < big.reports.size(); ++i) {
    if (deleted.count(i) != 0) continue;
    std::string entry = big.reports[i].entry;
    if (i == edited_at) entry.insert(entry.size() - 4, " (seen)");
    if (i == 300) edited += "a line of my own between two entries\r\n";
    edited += entry;
    expected.push_back(big.reports[i].text + (i == edited_at ? " (seen)" : ""));
  }
  const std::vector<ArchiveEntry> got = ReadWholeArchive(edited, big.index);
  ASSERT_EQ(got.size(), expected.size());
  std::size_t unconfirmed = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].record.text, expected[i]) << i;
    if (!got[i].index) {
      ++unconfirmed;
      EXPECT_EQ(got[i].record.text.find(" (seen)") != std::string::npos, true) << i;
    }
  }
  EXPECT_EQ(unconfirmed, 1u);
}

TEST(ArchiveBrowser, RowsComeNewestFirstAsTheyAreFoundAndTheSearchIgnoresLetterCase) {
  const BigLog big = MakeBigLog(3000, 11);
  ArchiveBrowser browser(std::make_unique<OwnedBytes>(big.log), std::make_unique<OwnedBytes>(big.index));
  EXPECT_EQ(browser.Count(), 0u);
  // The newest entries come first (short slices until the first rows show: how much
  // one slice does depends on the machine's load).
  while (browser.Count() == 0 && browser.Advance(std::chrono::milliseconds(1))) {
  }
  ASSERT_GT(browser.Count(), 0u);
  EXPECT_EQ(browser.Read(0, 1 << 20).record.text, big.reports.back().text);
  while (browser.Advance(std::chrono::milliseconds(5))) {
  }
  ASSERT_EQ(browser.Count(), big.reports.size());
  EXPECT_EQ(browser.indexed_entries(), big.reports.size());
  EXPECT_EQ(browser.unindexed_entries(), 0u);
  for (const std::size_t row : {std::size_t{0}, std::size_t{1234}, big.reports.size() - 1}) {
    const ArchiveEntry e = browser.Read(row, 1 << 20);
    EXPECT_EQ(e.record.text, big.reports[big.reports.size() - 1 - row].text) << row;
    EXPECT_TRUE(e.index.has_value());
  }
  // A cut read says so.
  EXPECT_TRUE(browser.Read(0, 20).text_cut);

  struct Case {
    std::string typed;
    std::function<bool(const FrameReport&)> holds;
  };
  const Case cases[] = {
      {"\xEF\xF0\xE8\xE2\xE5\xF2 \xCC\xC8\xD0",  // "привет МИР"
       [](const FrameReport& r) { return r.text.find("\xCF\xD0\xC8\xC2\xC5\xD2 \xEC\xE8\xF0") != std::string::npos; }},
      {"\xEE\xF8\xE8\xE1\xEA\xE0", [](const FrameReport& r) { return !r.match; }},  // "ошибка"
      {"2026-01-02 03:07:", [](const FrameReport& r) { return r.time.minute == 7; }},
      {"MSG 17 ", [](const FrameReport& r) { return r.text.rfind("msg 17 ", 0) == 0; }},
      {"nothing like it", [](const FrameReport&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    browser.Search(c.typed);
    EXPECT_EQ(browser.Count(), 0u);
    while (browser.Advance(std::chrono::milliseconds(5))) {
    }
    std::vector<std::string> expected, got;
    for (auto it = big.reports.rbegin(); it != big.reports.rend(); ++it)
      if (c.holds(*it)) expected.push_back(it->text);
    for (std::size_t row = 0; row < browser.Count(); ++row) got.push_back(browser.Read(row, 1 << 20).record.text);
    EXPECT_EQ(got, expected);
  }
  browser.Search("");
  EXPECT_EQ(browser.Count(), big.reports.size());
  EXPECT_EQ(FoldCaseCp1251("AZ\xC0\xDF\xA8\xB8 az"), "az\xE0\xFF\xB8\xB8 az");  // "АЯЁё"
}

}  // namespace
