#pragma once
// The archive's index: a file beside log.txt ("log.txt.idx") with one
// fixed-size record for each entry appended to the log: where the entry lies
// in log.txt, a hash of its bytes, its verdict and its signal report. log.txt
// keeps its bytes exactly; the index is what tells an entry from text that
// merely looks like one (a received message may hold a line shaped like an
// entry's header). The byte layout is in ARCHITECTURE.md.
//
// Writing order: the entry goes to log.txt first, then its record to the
// index. A reader trusts a record only where it agrees with log.txt (the
// record is whole and checks, its range lies inside the file, the bytes there
// start with a header line and hash to the record's value); every other part
// of log.txt is read as the old format: entries split at header lines.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "link/archive.h"
#include "link/frame_report.h"

// The index's name is the log's name with this appended.
inline constexpr const char* kArchiveIndexSuffix = ".idx";
// Every record's size is a whole number of units (the first format's size, which old
// writers cut a torn index back to); the records written now are kIndexRecordSize long.
inline constexpr std::size_t kIndexRecordUnit = 40;
inline constexpr std::size_t kIndexRecordSize = 80;
inline constexpr std::size_t kMaxIndexRecordSize = 4000;

// Which receivers completed a frame; Unknown when the writer was not told.
enum class ArchiveReceiver : std::uint8_t { Classic = 0, Deep = 1, Both = 2, Unknown = 255 };
// The byte of a frame record's receivers (FrameReport::receivers).
ArchiveReceiver ArchiveReceiverOf(std::uint8_t receivers);

struct ArchiveIndexRecord {
  std::uint64_t start = 0;        // byte offset of the entry's header line in log.txt
  std::uint32_t length = 0;       // bytes of the entry, its closing empty line included
  std::uint32_t entry_hash = 0;   // ArchiveHash of those bytes
  bool success = false;           // the verdict: the check digits matched
  FrameEnd end = FrameEnd::Checked;  // how the frame ended; all but Checked cut it off
  bool from_repeat = false;       // decided from a transmission and its repeat together
  ArchiveReceiver receiver = ArchiveReceiver::Unknown;
  std::uint16_t mode = 0;         // mode number of the Olivia mode table; 0 not known
  std::uint16_t repaired = 0;     // characters taken from the receiver's second choices
  double frequency_offset_hz = std::numeric_limits<double>::quiet_NaN();  // Hz, NaN: none
  double snr_db = std::numeric_limits<double>::quiet_NaN();               // dB in 2500 Hz, NaN: none
  // From the second format on (NaN, false and 0 in the first one's records):
  bool snr_at_least = false;                                              // the SNR is a lower limit
  double centre_hz = std::numeric_limits<double>::quiet_NaN();            // the receiver's centre, Hz
  std::int64_t time_utc_ms = 0;     // the frame's end, ms since 1970 UTC; 0 not known
  std::int64_t started_utc_ms = 0;  // its start marker, likewise
  // From the second format's later records on (0 and false in earlier ones):
  std::int64_t dial_hz = 0;         // the rig's dial when the frame ended, Hz; 0 not known
  bool dial_lower = false;          // the rig was on a lower sideband (the audio below the dial)

  std::uint64_t stop() const { return start + length; }  // the byte after the entry
  // The message's frequency on the air (the dial and the centre), Hz; 0 not known.
  double rf_hz() const {
    if (dial_hz <= 0 || !(centre_hz > 0)) return 0.0;
    return static_cast<double>(dial_hz) + (dial_lower ? -centre_hz : centre_hz);
  }
  bool cut_off() const { return end != FrameEnd::Checked; }
};

// "<log path>.idx".
std::string ArchiveIndexPath(const std::string& log_path);

// CRC-32 (the common reflected 0xEDB88320 one) of `bytes`, continuing from
// `running`, the result over the bytes before them (0 to begin).
std::uint32_t ArchiveHash(std::string_view bytes, std::uint32_t running = 0);

// The record as kIndexRecordSize bytes of the second format. Offsets, the SNR and the
// centre are kept in hundredths, rounded; values beyond the field's range count as none.
std::string EncodeIndexRecord(const ArchiveIndexRecord& record);
// A record read back (of either format); nothing when `bytes` is not one whole record
// whose own check value matches.
std::optional<ArchiveIndexRecord> DecodeIndexRecord(std::string_view bytes);
// The size of the record that starts `bytes`, from its own first bytes; 0 when it does
// not start with a record's mark.
std::size_t IndexRecordSizeAt(std::string_view bytes);
// The size of a whole record, its check value right, that ends where `tail` ends; 0 when
// none does (a torn record, or something else).
std::size_t IndexRecordEndingAt(std::string_view tail);

// The index record of `report`'s entry (FrameReport::entry) once it starts at
// `start` in log.txt, with the frame's own mode, receivers, offset and SNR (a cut
// frame has none of the last two).
ArchiveIndexRecord IndexRecordOf(const FrameReport& report, std::uint64_t start);

// Appends `report`'s entry to the log at `log_path` and its record to the
// index beside it, with the standard library alone (no lock, not flushed to
// the disk: the program and veskor-cli store entries through
// platform::AppendWithIndex). A log or index that is there but is not a
// regular file is refused; an index whose last record is torn is cut back to
// its whole records first. When either write fails nothing of the entry stays.
ArchiveWriteResult StoreArchiveEntry(const std::string& log_path, const FrameReport& report);
