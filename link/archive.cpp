#include "link/archive.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Windows-1251 texts of the verdicts.
constexpr char kSuccess[] = "\xD3\xF1\xEF\xE5\xF8\xED\xEE";  // "Успешно"
constexpr char kFailure[] = "\xCE\xF8\xE8\xE1\xEA\xE0";      // "Ошибка"

// Writes bytes to the file as a text-mode stream would on the archive's home
// system: each line feed goes out as CR LF. Goes through a small fixed buffer.
class EntryWriter {
 public:
  explicit EntryWriter(std::FILE* f) : f_(f) {}
  void Put(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] == '\n') Byte('\r');
      Byte(p[i]);
    }
  }
  void Put(const char* s) { Put(reinterpret_cast<const unsigned char*>(s), std::strlen(s)); }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  void Byte(unsigned char b) {
    if (used_ == sizeof(buf_)) Flush();
    buf_[used_++] = b;
  }
  void Flush() {
    if (used_ != 0 && std::fwrite(buf_, 1, used_, f_) != used_) ok_ = false;
    used_ = 0;
  }
  std::FILE* f_;
  unsigned char buf_[1024];
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

ArchiveTime LocalTimeNow() {
  const auto now = std::chrono::system_clock::now();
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
  t.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  return t;
}

std::string ArchivePath(const std::string& home) { return home + "/" + kArchiveFileName; }

bool AppendArchiveEntry(const std::string& home, uint16_t crc, const unsigned char digits[4], bool match,
                        const unsigned char* text, ArchiveClock clock) {
  std::FILE* f = std::fopen(ArchivePath(home).c_str(), "ab");
  if (f == nullptr) return false;

  const ArchiveTime t = clock();
  char head[32];
  std::snprintf(head, sizeof head, "------------   CRC %04X", static_cast<unsigned>(crc));
  char stamp[128];
  std::snprintf(stamp, sizeof stamp, "   %04d / %02d / %02d     %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);

  EntryWriter w(f);
  w.Put(head);
  w.Put(match ? " = " : " != ");
  w.Put(digits, 4);
  w.Put(" ");
  w.Put(match ? kSuccess : kFailure);
  w.Put("  ");
  w.Put(stamp);
  w.Put("\n\n");
  w.Put(text, std::strlen(reinterpret_cast<const char*>(text)));
  w.Put("\n\n");
  const bool written = w.Finish();
  return std::fclose(f) == 0 && written;
}
