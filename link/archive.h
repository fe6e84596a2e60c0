#pragma once
// The message archive: "log.txt" in the start directory, one entry appended
// for every completed received frame. Windows-1251 text with CR LF line ends:
// every line feed byte written becomes CR LF, whatever platform we run on.
#include <cstdint>
#include <string>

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
// check bytes as they arrived, whatever they are; `text` is zero-terminated.
std::string FormatArchiveEntry(uint16_t crc, const unsigned char digits[4], bool match, const unsigned char* text,
                               const ArchiveTime& time);

// Appends `entry` (already formatted) to the archive in `home`, creating the
// file when it is missing. False when the file could not be opened or written.
bool WriteArchiveEntry(const std::string& home, const std::string& entry);

// Formats an entry stamped with clock() and appends it to the archive in `home`.
// Returns false when the file could not be opened or written; the entry is
// then lost and nothing else happens.
bool AppendArchiveEntry(const std::string& home, uint16_t crc, const unsigned char digits[4], bool match,
                        const unsigned char* text, ArchiveClock clock = LocalTimeNow);
