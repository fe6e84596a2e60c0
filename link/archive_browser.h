#pragma once
// The archive as the archive view browses it: entries newest first, found a
// piece at a time (ArchiveCatalogue) so the first ones show at once at any
// size of log.txt, and a search that narrows them as it goes. Only where each
// entry lies is kept in memory (24 bytes an entry); an entry's text is read
// from the file when it is shown. Single-threaded: the view calls Advance
// whenever its thread is idle.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/archive_reader.h"

// Windows-1251 letters folded to lower case (Latin and Cyrillic), for
// searches where letter case does not matter.
std::string FoldCaseCp1251(std::string_view text);

class ArchiveBrowser {
 public:
  // Bytes read of an entry to search it: any entry the station writes fits.
  static constexpr std::size_t kSearchBytes = 32 * 1024;

  // `index` may be null: no index, the log is read the old way.
  ArchiveBrowser(std::unique_ptr<ArchiveBytes> log, std::unique_ptr<ArchiveBytes> index);

  // Walks the log further back and searches what is found, for about `budget`;
  // true while work is left.
  bool Advance(std::chrono::steady_clock::duration budget);

  // Rows: the entries holding the search text (all of them without one),
  // newest first, as far as they are found.
  std::size_t Count() const;
  // Row `row` (< Count()), at most `byte_limit` bytes of it.
  ArchiveEntry Read(std::size_t row, std::size_t byte_limit) const;

  // A new search (Windows-1251; letter case does not matter): the rows start
  // again from none and grow as Advance goes. The time as shown
  // ("2026-12-14 13:05:07"), the verdict, the check and the text are searched.
  void Search(std::string_view text);

  bool finished() const { return catalogue_.done() && searched_ == Searchable(); }
  // Entries found so far: those the index vouches for, and the others.
  std::size_t indexed_entries() const { return indexed_; }
  std::size_t unindexed_entries() const { return spans_.size() - indexed_; }
  bool has_index() const { return index_ != nullptr; }

 private:
  std::size_t Searchable() const { return needle_.empty() ? 0 : spans_.size(); }
  bool Holds(const ArchiveSpan& span) const;

  std::unique_ptr<ArchiveBytes> log_;
  std::unique_ptr<ArchiveBytes> index_;
  ArchiveCatalogue catalogue_;
  std::vector<ArchiveSpan> spans_;  // every entry found, newest first
  std::size_t indexed_ = 0;
  std::string needle_;                // folded search text; empty: every entry is a row
  std::vector<std::uint32_t> rows_;   // with a search: the spans holding it
  std::size_t searched_ = 0;          // spans looked at for the search
};
