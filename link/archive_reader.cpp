#include "link/archive_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "link/archive.h"

namespace {

constexpr std::string_view kHeaderStart = "------------   ";
constexpr std::size_t kIndexBlockBytes = 64 * 1024;  // index bytes read at once

// The file's lines without their line ends (CR LF, or a lone LF).
std::vector<std::string_view> Lines(std::string_view file) {
  // The views point into `file`, so its bytes must outlive the result. A line feed at the very end
  // adds no empty line: "a\nb\n" gives two lines.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool IsHeader(std::string_view line) { return line.substr(0, kHeaderStart.size()) == kHeaderStart; }

// Looks for the success word first and for the failure word only without it; what precedes the
// word is the check, what follows is the stamp.
void ReadHeader(std::string_view line, ArchiveRecord& r) {
  line.remove_prefix(std::min(line.size(), kHeaderStart.size()));
  const std::string_view success = kVerdictSuccess;
  const std::string_view failure = kVerdictFailure;
  std::size_t verdict = line.find(success);
  r.success = verdict != std::string_view::npos;
  if (!r.success) verdict = line.find(failure);
  // With neither word the whole rest of the line becomes the check, and the time stays empty.
  if (verdict == std::string_view::npos) {
    r.check = std::string(line);
    return;
  }
  std::string_view check = line.substr(0, verdict);
  while (!check.empty() && check.back() == ' ') check.remove_suffix(1);
  r.check = std::string(check);
  // Copied because sscanf needs a terminating zero, which a view does not promise.
  const std::string stamp(line.substr(verdict + (r.success ? success : failure).size()));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // All six numbers must be read, or the time stays empty. Blanks in the format match any run of
  // spaces, even none: "2026 / 12 / 14 13:05:07" becomes "2026-12-14 13:05:07".
  if (std::sscanf(stamp.c_str(), " %d / %d / %d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
    // Room for the longest output: six ints of up to 11 characters, five separators and the zero
    // make 72.
    char t[96];
    std::snprintf(t, sizeof t, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    r.time = t;
  }
}

// An entry from its lines [first, end): the header, then the text between the
// empty line after it and, when `closed`, the closing empty line.
ArchiveRecord EntryFromLines(const std::vector<std::string_view>& lines, std::size_t first, std::size_t end,
                             bool closed) {
  ArchiveRecord r;
  ReadHeader(lines[first], r);
  std::size_t from = first + 1;
  if (from < end && lines[from].empty()) ++from;
  std::size_t last = end;
  // `last > from` keeps a single empty line after the header from being dropped twice, which would
  // put `last` below `from`.
  if (closed && last > from && lines[last - 1].empty()) --last;
  for (std::size_t k = from; k < last; ++k) {
    if (k > from) r.text += '\n';
    r.text += lines[k];
  }
  return r;
}

std::string ReadString(const ArchiveBytes& bytes, std::uint64_t offset, std::size_t n) {
  // A short read shows as a shorter string; callers compare sizes to notice it.
  std::string out(n, '\0');
  out.resize(bytes.ReadAt(offset, out.data(), n));
  return out;
}

}  // namespace

std::vector<ArchiveRecord> ParseArchive(std::string_view file) {
  std::vector<ArchiveRecord> out;
  const std::vector<std::string_view> lines = Lines(file);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!IsHeader(lines[i])) {
      ++i;
      continue;
    }
    // The entry takes every line up to the next header, so `i` lands on a header or at the end.
    std::size_t end = i + 1;
    while (end < lines.size() && !IsHeader(lines[end])) ++end;
    out.push_back(EntryFromLines(lines, i, end, true));
    i = end;
  }
  return out;
}

ArchiveRecord ParseArchiveEntry(std::string_view entry, bool closed) {
  const std::vector<std::string_view> lines = Lines(entry);
  if (lines.empty()) return ArchiveRecord{};
  return EntryFromLines(lines, 0, lines.size(), closed);
}

std::size_t ArchiveBytesInMemory::ReadAt(std::uint64_t offset, char* out, std::size_t n) const {
  if (offset >= bytes_.size()) return 0;
  // The offset is below the size here, so the subtraction cannot wrap; the minimum is taken in 64
  // bits before narrowing.
  const std::size_t got = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(out, bytes_.data() + offset, got);
  return got;
}

// ---------------------------------------------------------------- catalogue

ArchiveCatalogue::ArchiveCatalogue(const ArchiveBytes& log, const ArchiveBytes* index)
    : log_(log), index_(index), log_size_(log.Size()), upper_(log_size_) {
  // Taken after the log's size: every record of an entry inside it is there
  // (the writer writes the entry first). A torn last record is left out.
  if (index_ != nullptr) next_end_ = index_->Size() - index_->Size() % kIndexRecordUnit;
}

std::optional<ArchiveIndexRecord> ArchiveCatalogue::RecordEndingAt(std::uint64_t end, std::size_t& size) {
  size = 0;
  // The bytes before `end`, as much as the longest record, from the block read ahead.
  const std::uint64_t want = std::min<std::uint64_t>(end, kMaxIndexRecordSize);
  if (end - want < block_first_ || end > block_first_ + block_.size()) {
    block_first_ = end > kIndexBlockBytes ? end - kIndexBlockBytes : 0;
    block_ = ReadString(*index_, block_first_, static_cast<std::size_t>(end - block_first_));
    if (block_first_ + block_.size() < end) return std::nullopt;
  }
  const std::string_view tail = std::string_view(block_).substr(static_cast<std::size_t>(end - want - block_first_),
                                                                 static_cast<std::size_t>(want));
  size = IndexRecordEndingAt(tail);
  if (size == 0) return std::nullopt;
  return DecodeIndexRecord(tail.substr(tail.size() - size));
}

bool ArchiveCatalogue::AgreesAt(const ArchiveIndexRecord& record, std::uint64_t start) const {
  if (record.length < kHeaderStart.size() || start > upper_ || record.length > upper_ - start) return false;
  std::string piece(std::min<std::size_t>(record.length, kChunk), '\0');
  std::uint32_t hash = 0;
  const std::uint64_t stop = start + record.length;
  for (std::uint64_t at = start; at < stop;) {
    const std::size_t n = std::min<std::uint64_t>(piece.size(), stop - at);
    if (log_.ReadAt(at, piece.data(), n) != n) return false;
    const std::string_view got(piece.data(), n);
    if (at == start && got.substr(0, kHeaderStart.size()) != kHeaderStart) return false;
    hash = ArchiveHash(got, hash);
    at += n;
  }
  return hash == record.entry_hash;
}

std::optional<std::uint64_t> ArchiveCatalogue::Locate(const ArchiveIndexRecord& record) {
  if (record.length > upper_) return std::nullopt;
  // Moved as the entry found before it was (where the record says, while nothing moved);
  // where the record says; right below the entry found before it. Unsigned arithmetic
  // wraps: a place beyond the log is simply not agreed with.
  const std::uint64_t moved = record.start + static_cast<std::uint64_t>(shift_);
  const std::uint64_t below = upper_ - record.length;
  const std::uint64_t places[] = {moved, record.start, below};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    if (std::find(places, places + i, places[i]) != places + i) continue;  // tried already
    if (AgreesAt(record, places[i])) {
      searches_in_vain_ = 0;
      return places[i];
    }
  }
  if (searches_in_vain_ >= kSearchesInVain) return std::nullopt;
  const std::optional<std::uint64_t> found = SearchNear(record, std::min(moved, below));
  searches_in_vain_ = found ? 0 : searches_in_vain_ + 1;
  return found;
}

// The header lines within kSearchReach of `expected` where the entry can start (it ends
// below upper_), nearest first.
std::optional<std::uint64_t> ArchiveCatalogue::SearchNear(const ArchiveIndexRecord& record,
                                                          std::uint64_t expected) const {
  const std::uint64_t last = upper_ - record.length;  // the highest start it can have
  const std::uint64_t low = expected > kSearchReach ? expected - kSearchReach : 0;
  const std::uint64_t high = std::min(last, expected + kSearchReach);
  if (low > high) return std::nullopt;
  // One byte before (a line feed) and the header's length after.
  const std::uint64_t from = low > 0 ? low - 1 : 0;
  const std::string bytes = ReadString(log_, from, static_cast<std::size_t>(high + kHeaderStart.size() - from));
  std::vector<std::uint64_t> starts;
  if (from == 0 && std::string_view(bytes).substr(0, kHeaderStart.size()) == kHeaderStart) starts.push_back(0);
  const std::string line_start = "\n" + std::string(kHeaderStart);
  for (std::size_t at = bytes.find(line_start); at != std::string::npos; at = bytes.find(line_start, at + 1))
    if (from + at + 1 >= low && from + at + 1 <= high) starts.push_back(from + at + 1);
  const auto distance = [expected](std::uint64_t p) { return p > expected ? p - expected : expected - p; };
  std::sort(starts.begin(), starts.end(),
            [&distance](std::uint64_t a, std::uint64_t b) { return distance(a) < distance(b); });
  for (const std::uint64_t p : starts)
    if (AgreesAt(record, p)) return p;
  return std::nullopt;
}

// Looks at the next index record down: one whose entry is found ends the
// unindexed stretch above it; without records left, the stretch reaches the start.
void ArchiveCatalogue::NextRecord() {
  if (next_end_ == 0) {
    in_gap_ = true;
    gap_low_ = 0;
    pending_.reset();
  } else {
    std::size_t size = 0;
    const std::optional<ArchiveIndexRecord> record = RecordEndingAt(next_end_, size);
    // Something that is no record (a torn one, junk) is passed a unit at a time.
    next_end_ -= size != 0 ? size : std::min<std::uint64_t>(next_end_, kIndexRecordUnit);
    const auto record_at = static_cast<std::int64_t>(next_end_);
    if (!record) return;
    const std::optional<std::uint64_t> at = Locate(*record);
    if (!at) return;
    shift_ = static_cast<std::int64_t>(*at - record->start);
    in_gap_ = true;
    pending_ = record;
    pending_->start = *at;
    gap_low_ = pending_->stop();
    pending_record_at_ = record_at;
  }
  scan_ = upper_;
  span_end_ = upper_;
}

// Searches the stretch [gap_low_, upper_) from scan_ down for header lines,
// one chunk at a time: a header starts at the stretch's start or after a line
// feed, and lies inside the stretch.
void ArchiveCatalogue::ScanGap(std::vector<ArchiveSpan>& out) {
  if (scan_ > gap_low_) {
    const std::uint64_t low = scan_ - std::min<std::uint64_t>(scan_ - gap_low_, kChunk);
    // One byte before (its line feed) and the header's length after.
    const std::uint64_t from = low > gap_low_ ? low - 1 : low;
    const std::uint64_t to = std::min<std::uint64_t>(upper_, scan_ + kHeaderStart.size());
    const std::string bytes = ReadString(log_, from, static_cast<std::size_t>(to - from));
    const std::string_view view(bytes);
    for (std::uint64_t p = scan_; p > low;) {
      // The last line start below p: after a line feed, or the stretch's start.
      std::optional<std::uint64_t> line;
      if (p >= from + 2) {
        const std::size_t feed = view.rfind('\n', static_cast<std::size_t>(p - 2 - from));
        if (feed != std::string_view::npos && from + feed + 1 >= low) line = from + feed + 1;
      }
      if (!line && low == gap_low_ && gap_low_ < p) line = gap_low_;
      if (!line) break;
      p = *line;
      const auto at = static_cast<std::size_t>(p - from);
      if (p + kHeaderStart.size() <= upper_ && at <= view.size() &&
          view.substr(at, kHeaderStart.size()) == kHeaderStart) {
        out.push_back({p, span_end_ - p, -1});
        span_end_ = p;
      }
    }
    scan_ = low;
    return;
  }
  // The stretch is done: the record below it follows, then the next record.
  in_gap_ = false;
  if (pending_) {
    out.push_back({pending_->start, pending_->length, pending_record_at_});
    upper_ = pending_->start;
    pending_.reset();
  } else {
    done_ = true;
  }
}

// The call that returns false adds no span, so a caller's loop loses nothing by stopping there.
bool ArchiveCatalogue::Step(std::vector<ArchiveSpan>& out) {
  if (done_) return false;
  if (in_gap_) {
    ScanGap(out);
  } else {
    NextRecord();
  }
  return !done_;
}

// ---------------------------------------------------------------- entries

ArchiveEntry ReadArchiveEntry(const ArchiveBytes& log, const ArchiveBytes* index, const ArchiveSpan& span,
                              std::size_t byte_limit) {
  ArchiveEntry e;
  e.length = span.length;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(span.length, byte_limit));
  const std::string bytes = ReadString(log, span.start, want);
  e.text_cut = bytes.size() < span.length;
  e.record = ParseArchiveEntry(bytes, !e.text_cut);
  if (span.record_at >= 0 && index != nullptr) {
    const auto at = static_cast<std::uint64_t>(span.record_at);
    const std::string head = ReadString(*index, at, 8);
    e.index = DecodeIndexRecord(ReadString(*index, at, IndexRecordSizeAt(head)));
    // The catalogue found the record's entry here (where the record says, or moved).
    if (e.index && e.index->length != span.length) e.index.reset();
    if (e.index) {
      e.index->start = span.start;
      e.record.success = e.index->success;
    }
  }
  return e;
}

std::vector<ArchiveEntry> ReadWholeArchive(std::string_view log, std::string_view index) {
  const ArchiveBytesInMemory log_bytes(log);
  // An empty index gives a first slot of -1, and the whole log is then searched for headers.
  const ArchiveBytesInMemory index_bytes(index);
  ArchiveCatalogue catalogue(log_bytes, &index_bytes);
  std::vector<ArchiveSpan> spans;
  while (catalogue.Step(spans)) {
  }
  std::vector<ArchiveEntry> out;
  out.reserve(spans.size());
  // Spans come newest first, hence the reverse walk; the log's size as limit cuts no entry.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) out.push_back(ReadArchiveEntry(log_bytes, &index_bytes, *it, log.size()));
  return out;
}
