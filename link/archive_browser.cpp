/*
 * Lets a view page through and search the archive while it is still being read. Advance works in
 * small steps: it first searches the spans already found, and only when those are used up asks the
 * catalogue for more. Without a search text a row is an index into spans_; with one, rows_ maps it
 * to a span. Search clears only the search state, so spans found earlier are searched again
 * without walking the log anew.
 */
#include "link/archive_browser.h"

#include <array>

#include "link/archive.h"

namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);  // А..Я
  // The other capitals of the code page and their small letters.
  constexpr unsigned char pairs[][2] = {{0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                        {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC},
                                        {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace

std::string FoldCaseCp1251(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters where char is signed: a Cyrillic byte would otherwise give a
  // negative index.
  for (char& c : out) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return out;
}

ArchiveBrowser::ArchiveBrowser(std::unique_ptr<ArchiveBytes> log, std::unique_ptr<ArchiveBytes> index)
    : log_(std::move(log)), index_(std::move(index)), catalogue_(*log_, index_.get()) {}

bool ArchiveBrowser::Advance(std::chrono::steady_clock::duration budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  // The time is tested last, so even a zero budget gets one step done.
  do {
    if (searched_ < Searchable()) {
      if (Holds(spans_[searched_])) rows_.push_back(static_cast<std::uint32_t>(searched_));
      ++searched_;
    } else if (!catalogue_.done()) {
      // A step may add no span or several, so only those past the old size are counted.
      const std::size_t before = spans_.size();
      catalogue_.Step(spans_);
      for (std::size_t i = before; i < spans_.size(); ++i) indexed_ += spans_[i].record_at >= 0;
    } else {
      return false;
    }
  } while (std::chrono::steady_clock::now() < until);
  return !finished();
}

std::size_t ArchiveBrowser::Count() const { return needle_.empty() ? spans_.size() : rows_.size(); }

ArchiveEntry ArchiveBrowser::Read(std::size_t row, std::size_t byte_limit) const {
  if (row >= Count()) return ArchiveEntry{};
  const ArchiveSpan& span = spans_[needle_.empty() ? row : rows_[row]];
  return ReadArchiveEntry(*log_, index_.get(), span, byte_limit);
}

void ArchiveBrowser::Search(std::string_view text) {
  needle_ = FoldCaseCp1251(text);
  rows_.clear();
  searched_ = 0;
}

bool ArchiveBrowser::Holds(const ArchiveSpan& span) const {
  const ArchiveEntry e = ReadArchiveEntry(*log_, index_.get(), span, kSearchBytes);
  const ArchiveRecord& r = e.record;
  // Line feeds part the fields, so a search text without one cannot match across two of them.
  const std::string shown =
      r.time + '\n' + (r.success ? kVerdictSuccess : kVerdictFailure) + '\n' + r.check + '\n' + r.text;
  return FoldCaseCp1251(shown).find(needle_) != std::string::npos;
}
