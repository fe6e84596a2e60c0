// Several processes appending to one archive as veskor-cli receive --archive does
// (cli::AppendToArchive), killed with SIGKILL at random moments and started again, until
// a thousand entries are in: every entry whole and once, every index record agreeing
// with the log, and nothing left over but what a killed writer could leave (an entry
// whose record it did not get to write, the start of the entry it was writing). Then
// the real veskor-cli appending to a log that a station-like writer is appending to.
// Figures go to standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli_test_support.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "tools/archive_append.h"

namespace {

using clitest::ReadFile;
using clitest::ScratchDir;

const std::string kForged =
    "------------   CRC 0000 = 0000 \xD3\xF1\xEF\xE5\xF8\xED\xEE     2026 / 01 / 01     00:00:00.000";

// The entry a writer appends as its n-th after its start number `start`: everything in it
// follows from its name, so the test can tell a whole entry from a cut one.
FrameReport EntryNamed(const std::string& name) {
  const std::uint32_t h = ArchiveHash(name);
  FrameReport r;
  r.text = name + " " + std::string(h % 400, static_cast<char>('a' + h % 26));
  if (h % 7 == 0) r.text += "\n" + kForged + "\nend";
  r.match = h % 3 != 0;
  r.crc = static_cast<std::uint16_t>(h & 0xFFFF);
  r.digits = {'1', '2', '3', '4'};
  r.time = ArchiveTime{2026, 1, 1, 0, 0, 0, 0};
  r.mode = 102;
  r.receivers = kHeardByClassic;
  r.frequency_offset_hz = 1.5;
  r.snr_db = -3.0;
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), r.match, reinterpret_cast<const unsigned char*>(r.text.c_str()),
                               r.time);
  return r;
}

// A writer process: appends entries "w<writer>-l<life>-n<k>" until it is killed, with
// `pause` between them.
pid_t StartWriter(const std::string& log, int writer, int life,
                  std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (int k = 0;; ++k) {
    const std::string name = "w" + std::to_string(writer) + "-l" + std::to_string(life) + "-n" + std::to_string(k);
    cli::AppendToArchive(log, EntryNamed(name));
    std::this_thread::sleep_for(pause);
  }
}

std::uint64_t FileSize(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
}

struct Census {
  int indexed = 0;      // entries the index vouches for
  int orphans = 0;      // whole entries without their record (killed between the writes)
  int fragments = 0;    // the start of an entry (killed while writing it)
  int foreign = 0;      // anything else: must stay 0
  int duplicates = 0;   // an entry twice: must stay 0
  int disagreeing = 0;  // whole index records that do not agree with the log: must stay 0
  int torn_pieces = 0;  // pieces of records cut by a kill, a unit each
};

constexpr std::string_view kHeader = "------------   CRC ";

// The name in the entry starting at `p`, empty when the bytes end before it is whole.
std::string NameAt(std::string_view bytes, std::size_t p) {
  const std::size_t text = bytes.find("\r\n\r\n", p);
  if (text == std::string_view::npos) return std::string();
  const std::size_t end = bytes.find_first_of(" \r", text + 4);
  return end == std::string_view::npos ? std::string() : std::string(bytes.substr(text + 4, end - text - 4));
}

// A stretch of the log no index record covers: whole entries of the test's writers one
// after the other, the starts of entries cut while they were written among them.
void TakeStretch(std::string_view bytes, Census& c, std::set<std::string>& names) {
  std::size_t p = 0;
  while (p < bytes.size()) {
    const std::string_view rest = bytes.substr(p);
    if (kHeader.substr(0, std::min(kHeader.size(), rest.size())) != rest.substr(0, kHeader.size())) {
      ++c.foreign;
      return;
    }
    const std::string name = NameAt(bytes, p);
    const std::string entry = name.empty() ? std::string() : EntryNamed(name).entry;
    if (!entry.empty() && rest.substr(0, entry.size()) == entry) {
      ++c.orphans;
      if (!names.insert(name).second) ++c.duplicates;
      p += entry.size();
      continue;
    }
    // A cut entry: its bytes as far as they go, then the next entry's header or the end.
    std::size_t cut = rest.find(kHeader, 1);
    if (cut == std::string_view::npos) cut = rest.size();
    if (!entry.empty() && entry.compare(0, cut, rest.substr(0, cut)) != 0) {
      ++c.foreign;
      return;
    }
    ++c.fragments;
    p += cut;
  }
}

Census Count(const std::string& log_path) {
  Census c;
  const std::string log = ReadFile(log_path), index = ReadFile(ArchiveIndexPath(log_path));
  const ArchiveBytesInMemory log_bytes(log), index_bytes(index);
  ArchiveCatalogue catalogue(log_bytes, &index_bytes);
  std::vector<ArchiveSpan> spans;
  while (catalogue.Step(spans)) {
  }
  std::set<std::string> names;
  std::uint64_t at = 0;  // where the bytes no record vouches for begin
  for (auto s = spans.rbegin(); s != spans.rend(); ++s) {
    if (s->record_at < 0) continue;
    TakeStretch(std::string_view(log).substr(at, s->start - at), c, names);
    const std::string bytes = log.substr(s->start, s->length);
    const std::string name = NameAt(bytes, 0);
    if (bytes != EntryNamed(name).entry) {
      ++c.foreign;
    } else {
      ++c.indexed;
      if (!names.insert(name).second) ++c.duplicates;
    }
    at = s->start + s->length;
  }
  TakeStretch(std::string_view(log).substr(at), c, names);
  // Every whole record agrees with the log (a torn last one is cut by the next writer).
  // Every whole record, from the last one down (a record cut at a kill leaves a piece of
  // a unit's size, which the writer after it keeps and readers pass).
  for (std::size_t end = index.size() - index.size() % kIndexRecordUnit; end > 0;) {
    const std::size_t n = IndexRecordEndingAt(std::string_view(index).substr(0, end));
    if (n == 0) {
      end -= kIndexRecordUnit;
      ++c.torn_pieces;
      continue;
    }
    const auto record = DecodeIndexRecord(std::string_view(index).substr(end - n, n));
    end -= n;
    if (!record || record->stop() > log.size() ||
        ArchiveHash(std::string_view(log).substr(record->start, record->length)) != record->entry_hash)
      ++c.disagreeing;
  }
  return c;
}

TEST(ArchiveKill, AThousandAppendsWithRandomKillsLeaveEveryEntryWholeAndTheIndexAgreeing) {
  ScratchDir dir;
  const std::string log = dir / "log.txt";
  constexpr int kWriters = 3;
  constexpr std::uint64_t kEntries = 1000;
  std::mt19937 random(20260101);
  std::vector<pid_t> writers;
  int lives = 0, kills = 0;
  for (int w = 0; w < kWriters; ++w) writers.push_back(StartWriter(log, w, lives++));
  const auto started = std::chrono::steady_clock::now();
  while (FileSize(ArchiveIndexPath(log)) / kIndexRecordSize < kEntries &&
         std::chrono::steady_clock::now() - started < std::chrono::minutes(4)) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    const auto w = static_cast<std::size_t>(random() % kWriters);
    ::kill(writers[w], SIGKILL);
    ::waitpid(writers[w], nullptr, 0);
    ++kills;
    writers[w] = StartWriter(log, static_cast<int>(w), lives++);
  }
  // The last ones die the same way, wherever they are.
  for (const pid_t pid : writers) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  kills += kWriters;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::uint64_t torn_record = FileSize(ArchiveIndexPath(log)) % kIndexRecordUnit;

  Census c = Count(log);
  std::printf("archive kill test: %d entries in %.1f s by %d writer lives, %d kills: %d vouched by the index, "
              "%d whole without a record, %d cut while written, last record torn: %s\n",
              c.indexed + c.orphans + c.fragments, seconds, lives, kills, c.indexed, c.orphans, c.fragments,
              torn_record != 0 ? "yes" : "no");
  EXPECT_GE(static_cast<std::uint64_t>(c.indexed), kEntries - 5);  // all but the last kills' records
  EXPECT_EQ(c.foreign, 0);
  EXPECT_EQ(c.duplicates, 0);
  EXPECT_EQ(c.disagreeing, 0);
  EXPECT_LE(c.orphans + c.fragments, kills);
  EXPECT_LE(c.torn_pieces, kills);

  // One more writer takes over: a torn last record goes, its entry gets one.
  ASSERT_FALSE(cli::AppendToArchive(log, EntryNamed("after")));
  EXPECT_EQ(FileSize(ArchiveIndexPath(log)) % kIndexRecordUnit, 0u);
  const Census after = Count(log);
  EXPECT_EQ(after.indexed, c.indexed + 1);
  EXPECT_EQ(after.disagreeing, 0);
}

// The real veskor-cli, twice, while another process (the station's part) appends all
// the time: its messages are in, vouched for, and nothing is mixed.
TEST(ArchiveKill, VeskorCliAppendsWholeEntriesToALogAnotherProcessWritesMeanwhile) {
  ScratchDir dir;
  const std::string log = dir / "log.txt", wav = dir / "m.wav";
  const clitest::Run made = clitest::RunCli(dir, {"send", "CQ DE VESKOR", "-o", wav});
  ASSERT_EQ(made.status, 0) << made.err;
  // A station appends once a frame, seconds apart; here every 20 ms. (Writers that never
  // pause can keep the lock from each other past the wait: the lock is not fair.)
  const pid_t station = StartWriter(log, 9, 0, std::chrono::milliseconds(20));
  for (int i = 0; i < 2; ++i) {
    const clitest::Run run = clitest::RunCli(dir, {"receive", "--archive", log, wav});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  ::kill(station, SIGKILL);
  ::waitpid(station, nullptr, 0);
  ASSERT_FALSE(cli::AppendToArchive(log, EntryNamed("last")));

  const std::vector<ArchiveEntry> entries = ReadWholeArchive(ReadFile(log), ReadFile(ArchiveIndexPath(log)));
  int received = 0, station_entries = 0;
  for (const ArchiveEntry& e : entries) {
    if (e.record.text == "CQ DE VESKOR") {
      ++received;
      EXPECT_TRUE(e.index.has_value());
      EXPECT_TRUE(e.record.success);
    } else {
      ++station_entries;
    }
  }
  EXPECT_EQ(received, 2);
  EXPECT_GT(station_entries, 2);
  const Census c = Count(log);
  EXPECT_EQ(c.disagreeing, 0);
  // The station's writer was killed once, at the end: at most its last entry is short of
  // its record. The cli's two entries are not the test's named ones: counted as foreign.
  EXPECT_EQ(c.foreign, 2);
  EXPECT_EQ(c.duplicates, 0);
  EXPECT_LE(c.orphans + c.fragments, 1);
}

}  // namespace
