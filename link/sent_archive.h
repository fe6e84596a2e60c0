#pragma once
// The archive of sent messages: "sent.txt" beside log.txt (log.txt keeps the received
// ones, its bytes as ever), with its index "sent.txt.idx". Every message the station
// sends gets an entry when it first goes on the air (its time local and UTC, text,
// mode, centre, keying, number and check value), and every change of its delivery
// (another transmission, confirmed, unconfirmed) an entry of its own after it; each
// entry has one index record, which names the message it belongs to. sent.txt is
// Windows-1251 with CR LF, readable as it is; the index is what the readers go by. The
// byte layout is in ARCHITECTURE.md. Standard library only.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/archive.h"

inline constexpr const char* kSentArchiveFileName = "sent.txt";
inline constexpr std::size_t kSentRecordSize = 80;

// "<home>/sent.txt".
std::string SentArchivePath(const std::string& home);

enum class SentDelivery : std::uint8_t { NotRequested = 0, Waiting = 1, Confirmed = 2, Unconfirmed = 3 };
// Why a message ended unconfirmed (as the station's DeliveryEnd).
enum class SentEnd : std::uint8_t { None = 0, NoConfirmation = 1, Cancelled = 2, ChannelBusy = 3 };
enum class SentKeying : std::uint8_t { None = 0, Cat = 1, Rts = 2, Dtr = 3, Unknown = 255 };

// What one index record says.
struct SentRecord {
  bool change = false;            // a change of an earlier message's delivery; else the message
  SentDelivery delivery = SentDelivery::NotRequested;  // the delivery after it
  SentEnd end = SentEnd::None;
  std::uint64_t start = 0;        // the entry's first byte in sent.txt
  std::uint32_t length = 0;       // its bytes, the closing empty line included
  std::uint32_t entry_hash = 0;   // ArchiveHash of them
  std::uint64_t message_start = 0;  // the message's own entry (start, for the message itself)
  std::int64_t time_utc_ms = 0;   // when it happened, ms since 1970 UTC
  std::uint16_t number = 0;       // the message number its trailer carries
  std::uint16_t crc = 0;          // its check value
  std::uint16_t mode = 0;         // mode number; 0 not known
  std::uint8_t transmissions = 0; // made so far
  SentKeying keying = SentKeying::Unknown;
  double centre_hz = std::numeric_limits<double>::quiet_NaN();
  double far_snr_db = std::numeric_limits<double>::quiet_NaN();  // confirmed: as the far station heard it
  bool far_snr_at_least = false;
};

std::string EncodeSentRecord(const SentRecord& r);
// Nothing when `bytes` is not one whole record whose check value matches.
std::optional<SentRecord> DecodeSentRecord(std::string_view bytes);

// What a message's first entry shows: its text (Windows-1251), the mode's name ("8/1000")
// and local time, besides its record.
struct SentMessageEntry {
  SentRecord record;
  std::string text;
  std::string mode_name;
  ArchiveTime time;
};
// The entry of a message as sent.txt holds it.
std::string FormatSentEntry(const SentMessageEntry& m);
// The entry of a change of its delivery (record.change), at local `time`.
std::string FormatSentChange(const SentRecord& r, const ArchiveTime& time);

// The words of a delivery (Windows-1251): "Отправлено", "Ждёт подтверждения",
// "Доставлено (там -12 дБ)", "Не подтверждено (3 передачи)".
std::string DeliveryText(SentDelivery delivery, int transmissions, double far_snr_db, bool far_snr_at_least);
// "1 передача", "2 передачи", "5 передач".
std::string TransmissionsText(int transmissions);

// A message read back with every change of its delivery, oldest first.
struct SentMessage {
  SentRecord record;            // its own record
  std::string text;             // Windows-1251, line breaks as LF
  std::string time;             // local, "2026-12-14 13:05:07" as the view shows it
  std::vector<SentRecord> changes;
  // Where it stands after its last change.
  const SentRecord& latest() const { return changes.empty() ? record : changes.back(); }
};

// Every message of sent.txt that its index vouches for (the record checks, its entry's
// bytes are where it says and hash to its value), oldest first; a change whose message
// is not there is left out, and so is anything the index does not cover.
std::vector<SentMessage> ReadSentArchive(std::string_view file, std::string_view index);
