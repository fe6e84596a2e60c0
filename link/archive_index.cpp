#include "link/archive_index.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kMagic[4] = {'V', 'X', 'I', '1'};
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
constexpr std::size_t kCheckAt = kIndexRecordSize - 4;  // the record's own check value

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
  std::filesystem::resize_file(path, before, ec);
  return false;
}

std::uintmax_t SizeOr0(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

}  // namespace

std::string ArchiveIndexPath(const std::string& log_path) { return log_path + kArchiveIndexSuffix; }

std::uint32_t ArchiveHash(std::string_view bytes, std::uint32_t running) {
  std::uint32_t c = running ^ 0xFFFFFFFFu;
  for (const char ch : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string EncodeIndexRecord(const ArchiveIndexRecord& r) {
  std::string out(kIndexRecordSize, '\0');
  for (std::size_t i = 0; i < 4; ++i) out[i] = kMagic[i];
  Put(out, 4, r.start, 8);
  Put(out, 12, r.length, 4);
  Put(out, 16, r.entry_hash, 4);
  out[20] = r.success ? 1 : 0;
  out[21] = static_cast<char>((r.cut_off() ? 1 : 0) | (r.from_repeat ? 2 : 0));
  out[22] = static_cast<char>(static_cast<std::uint8_t>(r.receiver));
  out[23] = static_cast<char>(static_cast<std::uint8_t>(r.end));
  Put(out, 24, r.mode, 2);
  Put(out, 26, r.repaired, 2);
  Put(out, 28, static_cast<std::uint32_t>(Hundredths(r.frequency_offset_hz)), 4);
  Put(out, 32, static_cast<std::uint32_t>(Hundredths(r.snr_db)), 4);
  Put(out, kCheckAt, ArchiveHash(std::string_view(out).substr(0, kCheckAt)), 4);
  return out;
}

std::optional<ArchiveIndexRecord> DecodeIndexRecord(std::string_view in) {
  if (in.size() != kIndexRecordSize || in.substr(0, 4) != std::string_view(kMagic, 4)) return std::nullopt;
  if (Get(in, kCheckAt, 4) != ArchiveHash(in.substr(0, kCheckAt))) return std::nullopt;
  const auto verdict = static_cast<unsigned char>(in[20]);
  const auto flags = static_cast<unsigned char>(in[21]);
  const auto receiver = static_cast<unsigned char>(in[22]);
  const auto end = static_cast<unsigned char>(in[23]);
  if (verdict > 1 || flags > 3 || end > static_cast<unsigned char>(FrameEnd::Closing) || ((flags & 1) != 0) != (end != 0))
    return std::nullopt;
  ArchiveIndexRecord r;
  r.start = Get(in, 4, 8);
  r.length = static_cast<std::uint32_t>(Get(in, 12, 4));
  r.entry_hash = static_cast<std::uint32_t>(Get(in, 16, 4));
  r.success = verdict == 1;
  r.end = static_cast<FrameEnd>(end);
  r.from_repeat = (flags & 2) != 0;
  r.receiver = receiver <= 2 ? static_cast<ArchiveReceiver>(receiver) : ArchiveReceiver::Unknown;
  r.mode = static_cast<std::uint16_t>(Get(in, 24, 2));
  r.repaired = static_cast<std::uint16_t>(Get(in, 26, 2));
  r.frequency_offset_hz = FromHundredths(static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(in, 28, 4))));
  r.snr_db = FromHundredths(static_cast<std::int32_t>(static_cast<std::uint32_t>(Get(in, 32, 4))));
  if (r.start > std::numeric_limits<std::uint64_t>::max() - r.length) return std::nullopt;
  return r;
}

ArchiveReceiver ArchiveReceiverOf(std::uint8_t receivers) {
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
  r.repaired = static_cast<std::uint16_t>(report.repaired < 0 ? 0 : report.repaired > 0xFFFF ? 0xFFFF : report.repaired);
  if (!report.cut()) {
    r.frequency_offset_hz = report.frequency_offset_hz;
    r.snr_db = report.snr_db;
  }
  return r;
}

ArchiveWriteResult StoreArchiveEntry(const std::string& log_path, const FrameReport& report) {
  const std::string index_path = ArchiveIndexPath(log_path);
  if (!AbsentOrRegular(log_path) || !AbsentOrRegular(index_path)) return false;
  const std::uintmax_t log_before = SizeOr0(log_path);
  if (!AppendBytes(log_path, report.entry, log_before)) return false;
  // A torn last record (a crash while it was written) goes first.
  std::error_code ec;
  const std::uintmax_t index_size = SizeOr0(index_path);
  const std::uintmax_t whole = index_size - index_size % kIndexRecordSize;
  if (whole != index_size) std::filesystem::resize_file(index_path, whole, ec);
  if (ec || !AppendBytes(index_path, EncodeIndexRecord(IndexRecordOf(report, log_before)), whole)) {
    std::filesystem::resize_file(log_path, log_before, ec);
    return false;
  }
  return true;
}
