// libFuzzer target: the archive read back through its index (link/archive_reader.h,
// link/archive_browser.h), from any log and any index.
//
// Input: the first byte picks the form. Bit 0 clear: the next two bytes (little-endian)
// are the index's length, the index follows, the log is the rest. Bit 0 set: the log is
// everything after the first three bytes, and its index is made from it as a writer
// would have (a record for each stretch from one header line to the next, verdict from
// the header), then spoiled as bits 1..7 and the second and third bytes say: some
// records dropped, one moved by a byte, the last one torn. Checked: the entries found
// lie inside the log one after the other, newest first; a record is used only where it
// agrees; without an index the entries are exactly those of the old reader; the
// browser's rows and search stay within what it found.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/archive.h"
#include "link/archive_browser.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "link_archive_reader_fuzz: %s\n", what);
    std::abort();
  }
}

constexpr std::string_view kHeader = "------------   ";

// Records for the stretches between header lines, as a writer appending them would
// have written them.
std::string IndexOf(std::string_view log, unsigned drop_every, std::size_t moved, std::size_t torn) {
  std::vector<std::size_t> starts;
  for (std::size_t p = 0; p < log.size();) {
    if (log.substr(p, kHeader.size()) == kHeader) starts.push_back(p);
    const std::size_t feed = log.find('\n', p);
    p = feed == std::string_view::npos ? log.size() : feed + 1;
  }
  std::string index;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (drop_every != 0 && i % drop_every == 0) continue;
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : log.size();
    ArchiveIndexRecord r;
    r.start = starts[i] + (i == moved ? 1 : 0);
    r.length = static_cast<std::uint32_t>(end - r.start);
    r.entry_hash = ArchiveHash(log.substr(starts[i], end - starts[i]));
    r.success = ParseArchiveEntry(log.substr(starts[i], end - starts[i])).success;
    index += EncodeIndexRecord(r);
  }
  index.resize(index.size() - std::min(index.size(), torn));
  return index;
}

class OwnedBytes final : public ArchiveBytes {
 public:
  explicit OwnedBytes(std::string bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
  std::uint64_t Size() const override { return view_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override { return view_.ReadAt(offset, out, n); }

 private:
  std::string bytes_;
  ArchiveBytesInMemory view_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string log, index;
  if ((data[0] & 1) == 0) {
    const std::size_t length = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    index = std::string(input.substr(3, length));
    log = std::string(input.substr(3 + length));
  } else {
    log = std::string(input.substr(3));
    index = IndexOf(log, data[0] >> 1, data[1], data[2] % kIndexRecordSize);
  }

  const ArchiveBytesInMemory log_bytes(log), index_bytes(index);
  ArchiveCatalogue catalogue(log_bytes, &index_bytes);
  std::vector<ArchiveSpan> spans;
  while (catalogue.Step(spans)) {
  }
  std::set<std::uint64_t> record_ends;
  for (const ArchiveSpan& s : spans)
    if (s.record_at >= 0) record_ends.insert(s.start + s.length);
  std::uint64_t below = log.size();  // newest first: each entry ends where the one after begins, or lower
  for (const ArchiveSpan& s : spans) {
    Check(s.length > 0 && s.start + s.length <= below, "entries overlap or leave the log");
    below = s.start;
    const std::string_view bytes = std::string_view(log).substr(s.start, s.length);
    Check(bytes.substr(0, kHeader.size()) == kHeader, "an entry does not start with a header line");
    if (s.record_at >= 0) {
      const std::string_view raw = std::string_view(index).substr(static_cast<std::size_t>(s.record_at));
      const auto r = DecodeIndexRecord(raw.substr(0, IndexRecordSizeAt(raw)));
      // Where the record says, or moved (found by its bytes).
      Check(r && r->length == s.length && ArchiveHash(bytes) == r->entry_hash, "a record used that does not agree");
    } else {
      Check(s.start == 0 || log[s.start - 1] == '\n' || record_ends.count(s.start) != 0,
            "an entry found off a line start");
    }
  }

  // Without an index: the old reader's entries, one for one.
  const std::vector<ArchiveRecord> old = ParseArchive(log);
  const std::vector<ArchiveEntry> plain = ReadWholeArchive(log, "");
  Check(old.size() == plain.size(), "the catalogue and the old reader count differently");
  for (std::size_t i = 0; i < old.size(); ++i) {
    const ArchiveRecord& a = old[i];
    const ArchiveRecord& b = plain[i].record;
    Check(a.text == b.text && a.check == b.check && a.time == b.time && a.success == b.success,
          "the catalogue and the old reader read an entry differently");
  }

  // The browser, in small slices, with a search from the input.
  ArchiveBrowser browser(std::make_unique<OwnedBytes>(log), std::make_unique<OwnedBytes>(index));
  while (browser.Advance(std::chrono::microseconds(50))) {
  }
  Check(browser.Count() == spans.size(), "the browser found another number of entries");
  browser.Search(input.substr(0, std::min<std::size_t>(size, 4)));
  while (browser.Advance(std::chrono::microseconds(50))) {
  }
  Check(browser.Count() <= spans.size(), "more rows than entries");
  for (std::size_t row = 0; row < browser.Count() && row < 4; ++row) browser.Read(row, 64);
  return 0;
}
