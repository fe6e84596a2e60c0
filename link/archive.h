#pragma once
// The message archive: "log.txt" in the start directory, one entry appended
// for every completed received frame. Windows-1251 text with CR LF line ends:
// every line feed byte written becomes CR LF, whatever platform we run on.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

constexpr const char* kArchiveFileName = "log.txt";

// The verdict words of the archive and the window, Windows-1251:
// "Успешно" (the check digits matched) and "Ошибка".
extern const char* const kVerdictSuccess;
extern const char* const kVerdictFailure;

// Local date and time with milliseconds; hours 0..23.
struct ArchiveTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Where an entry's time stamp comes from; tests fix it.
using ArchiveClock = ArchiveTime (*)();

// A moment as the station stamps a frame: the local time (what log.txt shows) and
// the same moment in UTC, milliseconds since 1970.
struct StationTime {
  ArchiveTime local;
  std::int64_t utc_ms = 0;
};
// Where a frame's times come from: the wall clock in a running station; a test, or
// the command-line tool reading a recording, may give its own.
using StationClock = std::function<StationTime()>;
StationTime StationTimeNow();

struct FrameReport;

// What an archive writer tells its caller: the entry was stored whole
// (with its index record), or it was not, and then why in a few words for the
// status bar (Windows-1251; empty when there is nothing to add).
struct ArchiveWriteResult {
  // Implicit, so a writer may answer with a plain bool.
  ArchiveWriteResult(bool stored_whole = false, std::string why = {}, bool held_by_another = false)
      : stored(stored_whole), problem(std::move(why)), busy(held_by_another) {}
  bool stored = false;
  std::string problem;
  bool busy = false;  // another writer held the archive: worth another try in a moment
};

// Where a finished frame's archive entry (FrameReport::entry) and its index record
// go: the program's and veskor-cli's writers store them under the archive's lock
// (platform::AppendWithIndex); tests use StoreArchiveEntry (link/archive_index.h).
using ArchiveWriter = std::function<ArchiveWriteResult(const FrameReport& report)>;

// The status bar text after the verdict when the entry was not stored:
// "Архив не записан", then ": " and the writer's reason when it gave one.
std::string ArchiveNotWrittenText(const std::string& problem);

// The local time now.
ArchiveTime LocalTimeNow();

// "<home>/log.txt".
std::string ArchivePath(const std::string& home);

// One archive entry as it goes into the file (Windows-1251, CR LF):
//   ------------   CRC <crc> = <digits> Успешно     <time stamp>
//   <empty line>
//   <text>
//   <empty line>
// (" != " and "Ошибка" when the digits did not match). `digits` are the four
// check bytes as they arrived, whatever they are; control bytes among them are
// written as '?' (ShowableCheckDigits), so the header stays one readable line.
// `text` is zero-terminated.
std::string FormatArchiveEntry(uint16_t crc, const unsigned char digits[4], bool match, const unsigned char* text,
                               const ArchiveTime& time);

// The four check digits as the header line and the status bar show them: a
// control byte (below 0x20) becomes '?', every other byte stays.
void ShowableCheckDigits(const unsigned char digits[4], unsigned char shown[4]);

// Appends `entry` (already formatted) to the archive in `home`, creating the
// file when it is missing, with one write. False when the file could not be
// opened or written; the file is then cut back to its old size, so no part of
// the entry stays. (Standard library only: not flushed to the disk; the
// program and veskor-cli store entries through platform::AppendFileDurably.)
bool WriteArchiveEntry(const std::string& home, const std::string& entry);

// Formats an entry stamped with clock() and appends it to the archive in `home`.
// Returns false when the file could not be opened or written; the entry is
// then lost and nothing else happens.
bool AppendArchiveEntry(const std::string& home, uint16_t crc, const unsigned char digits[4], bool match,
                        const unsigned char* text, ArchiveClock clock = LocalTimeNow);
