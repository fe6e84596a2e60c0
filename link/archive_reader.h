#pragma once
// Reading the archive back: the entries of a log.txt file (Windows-1251, CR LF,
// as FormatArchiveEntry writes them), through its index where the index agrees
// with the file (link/archive_index.h), for the window's archive view.
//
// Two ways in: ParseArchive reads a whole file held in memory the old way
// (entries split at header lines); ArchiveCatalogue walks a file of any size
// from its end, a piece at a time, and finds where each entry lies, so a view
// can show the newest entries at once and keep only their places in memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/archive_index.h"

struct ArchiveRecord {
  std::string check;    // "CRC 1DFA = 1DFA" (Windows-1251, as in the header line)
  bool success = false; // the verdict: "Успешно" or "Ошибка"
  std::string time;     // "2026-12-14 13:05:07", empty when the stamp is unreadable
  std::string text;     // the message, line breaks as LF
};

// The entries in file order (oldest first). Lines before the first header and a
// damaged tail are read as well as they go; nothing is refused.
std::vector<ArchiveRecord> ParseArchive(std::string_view file);

// One entry's bytes read as one entry: the first line is its header, every
// other line belongs to the text (the empty line after the header and, when
// `closed`, the closing empty line left out), header-like lines included.
ArchiveRecord ParseArchiveEntry(std::string_view entry, bool closed = true);

// Random access to a file's bytes. ReadAt may be called from any thread.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  // Bytes in the file, as it was when it was opened.
  virtual std::uint64_t Size() const = 0;
  // Reads up to `n` bytes at `offset` into `out`; how many were read (fewer
  // only at the end of the file or on an error).
  virtual std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const = 0;
};

// Bytes held by someone else, in memory.
class ArchiveBytesInMemory final : public ArchiveBytes {
 public:
  explicit ArchiveBytesInMemory(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override;

 private:
  std::string_view bytes_;
};

// Where one entry lies in log.txt.
struct ArchiveSpan {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  std::int64_t record_at = -1;  // where the index record that vouches for it starts in the index; -1: found by its header line alone
};

// Finds the entries of a log, newest first. Index records are taken from the
// last one down; a record is used when it is whole and its entry is found below
// the entries found so far: a header line there and the bytes of the record's
// length hashing to its value. An entry is looked for where the record says,
// then moved as the one found before it was (a line added above it by hand, an
// entry deleted before it), right below the entries found so far, and at last
// among the header lines near there (up to kSearchReach either way; after
// kSearchesInVain such searches in a row found nothing, only the first three
// places are tried until an entry is found again, so an index of another log
// costs little). The stretches of the log that no used record covers (an old
// log without index, entries of a writer that died between its two writes, the
// tail of one that died while writing, lines added by hand) are split at header
// lines, as ParseArchive does. Single-threaded.
class ArchiveCatalogue {
 public:
  // `index` may be null (no index). Both must outlive the catalogue.
  ArchiveCatalogue(const ArchiveBytes& log, const ArchiveBytes* index);

  // One piece of work (one index record checked, or up to kChunk bytes of an
  // unindexed stretch searched); the entries it found go to `out`, newest
  // first. False once the whole log has been walked.
  bool Step(std::vector<ArchiveSpan>& out);
  bool done() const { return done_; }

  static constexpr std::size_t kChunk = 256 * 1024;
  static constexpr std::uint64_t kSearchReach = 64 * 1024;
  static constexpr int kSearchesInVain = 8;

 private:
  // The record's entry lies at `start`, below the entries found so far.
  bool AgreesAt(const ArchiveIndexRecord& record, std::uint64_t start) const;
  // Where the record's entry is now, or nothing.
  std::optional<std::uint64_t> Locate(const ArchiveIndexRecord& record);
  std::optional<std::uint64_t> SearchNear(const ArchiveIndexRecord& record, std::uint64_t expected) const;
  // The record that ends at byte `end` of the index, and its size; nothing (size 0) when
  // no whole record ends there.
  std::optional<ArchiveIndexRecord> RecordEndingAt(std::uint64_t end, std::size_t& size);
  void NextRecord();
  void ScanGap(std::vector<ArchiveSpan>& out);

  const ArchiveBytes& log_;
  const ArchiveBytes* index_;
  std::uint64_t log_size_ = 0;
  std::uint64_t upper_ = 0;     // from here to the end of the log, everything is found
  std::uint64_t next_end_ = 0;  // where the next index record to look at ends (0: none left)
  // Index bytes read ahead: [block_first_, block_first_ + block_.size()).
  std::string block_;
  std::uint64_t block_first_ = 0;
  // The unindexed stretch being searched, [gap_low_, upper_), from scan_ down;
  // its newest entry found so far starts at span_end_. When the stretch ends at
  // a record, `pending_` is that record, given out once the stretch is done.
  bool in_gap_ = false;
  std::uint64_t gap_low_ = 0;
  std::uint64_t scan_ = 0;
  std::uint64_t span_end_ = 0;
  std::optional<ArchiveIndexRecord> pending_;  // its start where the entry was found
  std::int64_t pending_record_at_ = -1;
  std::int64_t shift_ = 0;        // how far the last entry found lay from its record's start
  int searches_in_vain_ = 0;      // searches in a row that found nothing
  bool done_ = false;
};

// One entry read back.
struct ArchiveEntry {
  ArchiveRecord record;                      // the header's check and time, the text; the verdict (the index's when it has one)
  std::optional<ArchiveIndexRecord> index;   // present when the index vouches for the entry; its start where the entry is now
  std::uint64_t length = 0;                  // bytes of the entry in log.txt
  bool text_cut = false;                     // more bytes than were read: the text is cut
};

// Reads the entry at `span`, at most `byte_limit` bytes of it.
ArchiveEntry ReadArchiveEntry(const ArchiveBytes& log, const ArchiveBytes* index, const ArchiveSpan& span,
                              std::size_t byte_limit);

// Every entry at once, oldest first, each read whole (tests, the fuzz target).
std::vector<ArchiveEntry> ReadWholeArchive(std::string_view log, std::string_view index);
