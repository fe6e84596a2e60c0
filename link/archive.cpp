/*
 * Turns a received frame into a Windows-1251 text entry and appends it to the archive file.
 * FormatArchiveEntry builds the whole entry in memory, passing each piece through PutText so that
 * line feeds gain their CR, and WriteArchiveEntry then stores those bytes unchanged.
 * AppendArchiveEntry joins the two and takes the time from the clock it is given. The file is
 * opened in binary mode because the line ends are already made.
 */
#include "link/archive.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "text/cp1251_literal.h"

using namespace text::literals;

constinit const char* const kVerdictSuccess = "Успешно"_cp1251;
constinit const char* const kVerdictFailure = "Ошибка"_cp1251;

std::string ArchiveNotWrittenText(const std::string& problem) {
  std::string text = "Архив не записан"_cp1251;
  if (!problem.empty()) text += ": " + problem;
  return text;
}

namespace {

// Appends bytes as a text-mode stream would write them on the archive's home
// system: each line feed becomes CR LF.
void PutText(std::string& out, const char* p, std::size_t n) {
  // A CR already in the input is copied as it is, so CR LF comes out as CR CR LF.
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') out += '\r';
    out += p[i];
  }
}
void PutText(std::string& out, const char* s) { PutText(out, s, std::strlen(s)); }

}  // namespace

namespace {

ArchiveTime LocalTimeAt(std::chrono::system_clock::time_point now) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  ArchiveTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  // The remainder keeps the sign of a time before 1970: -250 becomes 750, which keeps the field in
  // 0..999.
  t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  return t;
}

}  // namespace

ArchiveTime LocalTimeNow() { return LocalTimeAt(std::chrono::system_clock::now()); }

StationTime StationTimeNow() {
  // The clock is read once, so that both times name the same moment.
  const auto now = std::chrono::system_clock::now();
  StationTime t;
  t.local = LocalTimeAt(now);
  t.utc_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return t;
}

std::string ArchivePath(const std::string& home) { return home + "/" + kArchiveFileName; }

std::string FormatArchiveEntry(uint16_t crc, const unsigned char digits[4], bool match, const unsigned char* text,
                               const ArchiveTime& t) {
  char head[32];
  std::snprintf(head, sizeof head, "------------   CRC %04X", static_cast<unsigned>(crc));
  char stamp[128];
  std::snprintf(stamp, sizeof stamp, "   %04d / %02d / %02d     %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  const char* body = reinterpret_cast<const char*>(text);

  std::string out;
  // Only an estimate that spares regrowth: the 128 is for the header and blank lines, and each
  // line feed in the body still adds a byte.
  out.reserve(std::strlen(body) + 128);
  PutText(out, head);
  PutText(out, match ? " = " : " != ");
  unsigned char shown[4];
  ShowableCheckDigits(digits, shown);
  PutText(out, reinterpret_cast<const char*>(shown), 4);
  PutText(out, " ");
  PutText(out, match ? kVerdictSuccess : kVerdictFailure);
  PutText(out, "  ");
  PutText(out, stamp);
  PutText(out, "\n\n");
  PutText(out, body);
  PutText(out, "\n\n");
  return out;
}

void ShowableCheckDigits(const unsigned char digits[4], unsigned char shown[4]) {
  for (int i = 0; i < 4; ++i) shown[i] = digits[i] < 0x20 ? static_cast<unsigned char>('?') : digits[i];
}

bool WriteArchiveEntry(const std::string& home, const std::string& entry) {
  const std::string path = ArchivePath(home);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  std::error_code ec;
  // Opening with "ab" has already created a missing file, so a new archive measures 0 here instead
  // of failing. Without a size there is nothing to cut back to, and the entry is not written.
  const std::uintmax_t before = std::filesystem::file_size(path, ec);
  // One buffer for the whole entry, so it reaches the file in one write.
  std::setvbuf(f, nullptr, _IOFBF, entry.size() + 1);
  const bool written = !ec && std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
  // The entry may still sit in the buffer, so a full disk can show only when fclose flushes it;
  // both results count.
  const bool closed = std::fclose(f) == 0;
  if (written && closed) return true;
  if (!ec) std::filesystem::resize_file(path, before, ec);  // no partial entry stays
  return false;
}

bool AppendArchiveEntry(const std::string& home, uint16_t crc, const unsigned char digits[4], bool match,
                        const unsigned char* text, ArchiveClock clock) {
  return WriteArchiveEntry(home, FormatArchiveEntry(crc, digits, match, text, clock()));
}
