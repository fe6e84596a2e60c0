/*
 * Keeps a binary index beside the log, with one checked record for each entry stored here.
 * StoreArchiveEntry appends the entry, then a record built by IndexRecordOf and packed by
 * EncodeIndexRecord; if the record cannot be added, the log is cut back, so the two files stay in
 * step. Reading accepts two formats: IndexRecordSizeAt tells a record's length from its front,
 * IndexRecordEndingAt from its back, and DecodeIndexRecord verifies the check value before it
 * reads the fields. Sizes are multiples of kIndexRecordUnit, so records of both formats can follow
 * one another in one file.
 */
#include "link/archive_index.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The first format: 40 bytes, its mark, the fields, its check value.
constexpr char kMagicV1[4] = {'V', 'X', 'I', '1'};
// The check value takes the last four bytes, from 36 on, and covers all those before it.
constexpr std::size_t kCheckAtV1 = kIndexRecordUnit - 4;
// The second: its mark and its length first; its fields; at its end the length again, a
// mark and its check value, so that a reader going backwards finds where it starts.
constexpr char kMagicV2[4] = {'V', 'X', 'I', '2'};
constexpr char kTrailerMarkV2[2] = {'I', '2'};
constexpr std::size_t kTrailerV2 = 8;  // length (2), mark (2), check value (4)
// Stands for "no value" in a hundredths field. Hundredths gives it to no real measurement, so it
// reads back as NaN without doubt.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();

// The table of the common reflected CRC-32: each slot holds what eight single-bit steps make of
// that byte, so ArchiveHash can take a byte at a time.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Lowest byte first, whatever the machine's own order: 0x0102 in two bytes is stored as 02 01. It
// overwrites bytes in place, so `out` must already reach past the field.
void Put(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t Get(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}

// Hundredths of `v` as a field value; kNone for NaN and for what does not fit.
std::int32_t Hundredths(double v) {
  if (!std::isfinite(v)) return kNone;
  const double h = std::round(v * 100.0);
  // The range is tested while the value is still a double, because converting one that does not
  // fit is undefined. 12.34 becomes 1234; anything beyond about 21.4 million either way becomes
  // kNone.
  if (h <= static_cast<double>(kNone) || h > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return kNone;
  return static_cast<std::int32_t>(h);
}
double FromHundredths(std::int32_t v) {
  return v == kNone ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v) / 100.0;
}

// True when `path` is missing or a regular file: anything else (a directory,
// a FIFO, a device, a socket) is never opened.
bool AbsentOrRegular(const std::string& path) {
  std::error_code ec;
  // Links are followed, so a link to a regular file passes. A status that cannot be read matches
  // neither type and is refused, without an exception.
  const auto status = std::filesystem::status(path, ec);
  return status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::regular;
}

// Appends `bytes` with one buffered write; false (and the file cut back to
// `before`) when it fails.
bool AppendBytes(const std::string& path, const std::string& bytes, std::uintmax_t before) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  std::setvbuf(f, nullptr, _IOFBF, bytes.size() + 1);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  std::error_code ec;
  // The cut comes after fclose, when no buffered bytes are left that could still reach the file.
  std::filesystem::resize_file(path, before, ec);
  return false;
}

// A missing file counts as 0 bytes, so its first entry starts at 0 and a failed append leaves it
// empty.
std::uintmax_t SizeOr0(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

}  // namespace

std::string ArchiveIndexPath(const std::string& log_path) { return log_path + kArchiveIndexSuffix; }

// The inversions at the start and the end cancel between calls, so a long text can be hashed in
// pieces: pass the result for the first piece as `running` for the next and the outcome equals
// that of one call over both.
std::uint32_t ArchiveHash(std::string_view bytes, std::uint32_t running) {
  std::uint32_t c = running ^ 0xFFFFFFFFu;
  for (const char ch : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The offsets here must match those in DecodeIndexRecord and CommonFields. The string starts as
// zeros, so bytes that no field takes, such as 6 and 7, are zero in the file.
std::string EncodeIndexRecord(const ArchiveIndexRecord& r) {
  std::string out(kIndexRecordSize, '\0');
  for (std::size_t i = 0; i < 4; ++i) out[i] = kMagicV2[i];
  Put(out, 4, kIndexRecordSize, 2);
  Put(out, 8, r.start, 8);
  Put(out, 16, r.length, 4);
  Put(out, 20, r.entry_hash, 4);
  out[24] = r.success ? 1 : 0;
  // Bit 0 marks an entry that was cut off, bit 1 one from a repeat, so both together give 3.
  // Decoding refuses a record whose bit 0 disagrees with its end kind.
  out[25] = static_cast<char>((r.cut_off() ? 1 : 0) | (r.from_repeat ? 2 : 0));
  out[26] = static_cast<char>(static_cast<std::uint8_t>(r.receiver));
  out[27] = static_cast<char>(static_cast<std::uint8_t>(r.end));
  Put(out, 28, r.mode, 2);
  Put(out, 30, r.repaired, 2);
  Put(out, 32, static_cast<std::uint32_t>(Hundredths(r.frequency_offset_hz)), 4);
  Put(out, 36, static_cast<std::uint32_t>(Hundredths(r.snr_db)), 4);
  Put(out, 40, static_cast<std::uint32_t>(Hundredths(r.centre_hz)), 4);
  out[44] = r.snr_at_least ? 1 : 0;
  out[45] = r.dial_lower ? 1 : 0;
  Put(out, 48, static_cast<std::uint64_t>(r.time_utc_ms), 8);
  Put(out, 56, static_cast<std::uint64_t>(r.started_utc_ms), 8);
  Put(out, 64, static_cast<std::uint64_t>(r.dial_hz > 0 ? r.dial_hz : 0), 8);
  const std::size_t trailer = kIndexRecordSize - kTrailerV2;
  Put(out, trailer, kIndexRecordSize, 2);
  out[trailer + 2] = kTrailerMarkV2[0];
  out[trailer + 3] = kTrailerMarkV2[1];
  // Written last, since it covers every byte before it, the trailer's length and mark included.
  Put(out, kIndexRecordSize - 4, ArchiveHash(std::string_view(out).substr(0, kIndexRecordSize - 4)), 4);
  return out;
}

namespace {

// The fields both formats share, checked; `at` is where the first of them (the entry's
// start) lies, `kinds` where the verdict, flags, receiver and end lie.
std::optional<ArchiveIndexRecord> CommonFields(std::string_view in, std::size_t at, std::size_t kinds) {
  // The shared fields keep the same spacing in both formats, with `kinds` 16 bytes after `at`. In
  // the first format (4 and 20) the last of them, at 20 + 12, ends at 36, right where the check
  // value begins; in the second (8 and 24) everything lies four bytes later.
  const auto verdict = static_cast<unsigned char>(in[kinds]);
  const auto flags = static_cast<unsigned char>(in[kinds + 1]);
  const auto receiver = static_cast<unsigned char>(in[kinds + 2]);
  const auto end = static_cast<unsigned char>(in[kinds + 3]);
  if (verdict > 1 || flags > 3 || end > static_cast<unsigned char>(FrameEnd::Closing) || ((flags & 1) != 0) != (end != 0))
    return std::nullopt;
  ArchiveIndexRecord r;
  r.start = Get(in, at, 8);
  r.length = static_cast<std::uint32_t>(Get(in, at + 8, 4));
  r.entry_hash = static_cast<std::uint32_t>(Get(in, at + 12, 4));
  r.success = verdict == 1;
  r.end = static_cast<FrameEnd>(end);
  r.from_repeat = (flags & 2) != 0;
  // An unfamiliar receiver does not spoil the record, unlike an unfamiliar verdict, flag or end
  // kind.
  r.receiver = receiver <= 2 ? static_cast<ArchiveReceiver>(receiver) : ArchiveReceiver::Unknown;
  r.mode = static_cast<std::uint16_t>(Get(in, kinds + 4, 2));
  r.repaired = static_cast<std::uint16_t>(Get(in, kinds + 6, 2));
  r.frequency_offset_hz = FromHundredths(static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(in, kinds + 8, 4))));
  r.snr_db = FromHundredths(static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(in, kinds + 12, 4))));
  // Refuses an entry whose end would overflow, so start + length can be computed from a decoded
  // record without wrapping.
  if (r.start > std::numeric_limits<std::uint64_t>::max() - r.length) return std::nullopt;
  return r;
}

}  // namespace

// Looks only at the mark and the length, so a size from here does not mean that the record is
// whole or undamaged. The second format needs six bytes to answer; fewer give 0.
std::size_t IndexRecordSizeAt(std::string_view bytes) {
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view(kMagicV1, 4)) return kIndexRecordUnit;
  if (bytes.size() < 6 || bytes.substr(0, 4) != std::string_view(kMagicV2, 4)) return 0;
  const auto size = static_cast<std::size_t>(Get(bytes, 4, 2));
  return size >= kIndexRecordSize && size <= kMaxIndexRecordSize && size % kIndexRecordUnit == 0 ? size : 0;
}

std::optional<ArchiveIndexRecord> DecodeIndexRecord(std::string_view in) {
  const std::size_t size = IndexRecordSizeAt(in);
  // The view must be exactly one record long, because the trailer and the check value are found
  // from its end.
  if (size == 0 || in.size() != size) return std::nullopt;
  if (size == kIndexRecordUnit) {
    // The first format has no centre, times or dial, so those fields keep their defaults.
    if (Get(in, kCheckAtV1, 4) != ArchiveHash(in.substr(0, kCheckAtV1))) return std::nullopt;
    return CommonFields(in, 4, 20);
  }
  // A later format's record is longer: its fields after these are left unread.
  const std::size_t trailer = size - kTrailerV2;
  if (Get(in, trailer, 2) != size || in[trailer + 2] != kTrailerMarkV2[0] || in[trailer + 3] != kTrailerMarkV2[1])
    return std::nullopt;
  if (Get(in, size - 4, 4) != ArchiveHash(in.substr(0, size - 4))) return std::nullopt;
  std::optional<ArchiveIndexRecord> r = CommonFields(in, 8, 24);
  if (!r) return r;
  r->centre_hz = FromHundredths(static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(in, 40, 4))));
  r->snr_at_least = in[44] != 0;
  r->time_utc_ms = static_cast<std::int64_t>(Get(in, 48, 8));
  r->started_utc_ms = static_cast<std::int64_t>(Get(in, 56, 8));
  // Zero in the records written before the dial was kept.
  const auto dial = static_cast<std::int64_t>(Get(in, 64, 8));
  r->dial_hz = dial > 0 ? dial : 0;
  // The sideband means something only together with a dial frequency.
  r->dial_lower = r->dial_hz > 0 && in[45] == 1;
  return r;
}

std::size_t IndexRecordEndingAt(std::string_view tail) {
  // The second format's trailer says how long the record is.
  if (tail.size() >= kIndexRecordSize) {
    const std::string_view trailer = tail.substr(tail.size() - kTrailerV2);
    const auto size = static_cast<std::size_t>(Get(trailer, 0, 2));
    // The mark may turn up by chance in other data, so the stated length is believed only when a
    // whole record of that length decodes. Otherwise the last 40 bytes are tried as the first
    // format.
    if (trailer[2] == kTrailerMarkV2[0] && trailer[3] == kTrailerMarkV2[1] && size <= tail.size() &&
        DecodeIndexRecord(tail.substr(tail.size() - size)))
      return size;
  }
  if (tail.size() >= kIndexRecordUnit && DecodeIndexRecord(tail.substr(tail.size() - kIndexRecordUnit)))
    return kIndexRecordUnit;
  return 0;
}

ArchiveReceiver ArchiveReceiverOf(std::uint8_t receivers) {
  // Other bits are masked off first, so they cannot turn a known receiver into Unknown.
  switch (receivers & (kHeardByClassic | kHeardByDeep)) {
    case kHeardByClassic:
      return ArchiveReceiver::Classic;
    case kHeardByDeep:
      return ArchiveReceiver::Deep;
    case kHeardByClassic | kHeardByDeep:
      return ArchiveReceiver::Both;
    default:
      return ArchiveReceiver::Unknown;
  }
}

// `start` is the byte offset of the entry in the log, which is the log's size before the append.
// Length and hash are taken from the entry as stored, with its CR LF line ends.
ArchiveIndexRecord IndexRecordOf(const FrameReport& report, std::uint64_t start) {
  ArchiveIndexRecord r;
  r.start = start;
  r.length = static_cast<std::uint32_t>(report.entry.size());
  r.entry_hash = ArchiveHash(report.entry);
  r.success = report.match;
  r.end = report.end;
  r.from_repeat = report.from_repeat;
  r.receiver = ArchiveReceiverOf(report.receivers);
  r.mode = static_cast<std::uint16_t>(report.mode <= 0xFFFF ? report.mode : 0);
  // A count out of range goes to the nearest end, so 70000 is kept as 65535, whereas a mode that
  // does not fit becomes 0.
  r.repaired = static_cast<std::uint16_t>(report.repaired < 0 ? 0 : report.repaired > 0xFFFF ? 0xFFFF : report.repaired);
  // For a frame that was cut, these measurements are not taken over and the record's defaults
  // stay.
  if (!report.cut()) {
    r.frequency_offset_hz = report.frequency_offset_hz;
    r.snr_db = report.snr_db;
    r.snr_at_least = report.snr_at_least;
  }
  r.centre_hz = report.centre_hz;
  r.time_utc_ms = report.time_utc_ms;
  r.started_utc_ms = report.started_utc_ms;
  r.dial_hz = report.dial.hz > 0 ? report.dial.hz : 0;
  r.dial_lower = r.dial_hz > 0 && report.dial.mode.find("LSB") != std::string::npos;
  return r;
}

ArchiveWriteResult StoreArchiveEntry(const std::string& log_path, const FrameReport& report) {
  const std::string index_path = ArchiveIndexPath(log_path);
  if (!AbsentOrRegular(log_path) || !AbsentOrRegular(index_path)) return false;
  // Serves both as the entry's start in the index and as the size to return to on failure, so
  // nothing else may append to the log until this call is done.
  const std::uintmax_t log_before = SizeOr0(log_path);
  if (!AppendBytes(log_path, report.entry, log_before)) return false;
  // A torn last record (a crash while it was written) goes first.
  std::error_code ec;
  const std::uintmax_t index_size = SizeOr0(index_path);
  // Rounds down to whole units of 40 bytes: 95 becomes 80, and the new record starts on a unit
  // boundary.
  const std::uintmax_t whole = index_size - index_size % kIndexRecordUnit;
  if (whole != index_size) std::filesystem::resize_file(index_path, whole, ec);
  if (ec || !AppendBytes(index_path, EncodeIndexRecord(IndexRecordOf(report, log_before)), whole)) {
    // Without its record the entry must not stay either, so a false result means that the caller
    // may store the same report again without doubling it.
    std::filesystem::resize_file(log_path, log_before, ec);
    return false;
  }
  return true;
}
