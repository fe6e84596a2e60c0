#include "tools/recording_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace cli {
namespace {

using Clock = std::chrono::system_clock;

ArchiveTime LocalTime(Clock::time_point when) {
  const std::time_t secs = Clock::to_time_t(when);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;  // before 1970
  ArchiveTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(ms);
  return t;
}

}  // namespace

RecordingClock::RecordingClock(const AudioFileFacts& facts) {
  from_file_ = facts.modified_known;
  if (from_file_)
    start_ = facts.modified -
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(facts.length_s));
}

ArchiveTime RecordingClock::At(double position_s) const {
  if (!std::isfinite(position_s) || position_s < 0) position_s = 0;
  const auto offset = std::chrono::milliseconds(std::llround(position_s * 1000.0));
  if (from_file_) return LocalTime(start_ + std::chrono::duration_cast<Clock::duration>(offset));
  const long long ms = offset.count();
  ArchiveTime t;  // date 0000/00/00: none known
  t.hour = static_cast<int>(ms / 3600000);
  t.minute = static_cast<int>(ms / 60000 % 60);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.millisecond = static_cast<int>(ms % 1000);
  return t;
}

std::int64_t RecordingClock::UtcAt(double position_s) const {
  if (!from_file_) return 0;
  if (!std::isfinite(position_s) || position_s < 0) position_s = 0;
  const auto at = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(std::llround(position_s * 1000.0)));
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

std::string RecordingClock::Describe() const {
  if (!from_file_) return "(время сообщений — место в записи от её начала: когда она сделана, неизвестно)";
  const ArchiveTime t = LocalTime(start_);
  char text[512];
  std::snprintf(text, sizeof text,
                "(время сообщений — по записи: её начало %04d-%02d-%02d %02d:%02d:%02d по времени изменения файла, "
                "плюс место в ней)",
                t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

FrameReport Restamped(const FrameReport& frame, const ArchiveTime& time, std::int64_t utc_ms) {
  FrameReport out = frame;
  out.time = time;
  // The decoder's own clock says when the file was read, not when the frame was on the air.
  const std::int64_t lasted = frame.started_utc_ms != 0 ? frame.time_utc_ms - frame.started_utc_ms : 0;
  out.time_utc_ms = utc_ms;
  out.started_utc_ms = utc_ms != 0 ? utc_ms - lasted : 0;
  out.entry = FormatArchiveEntry(frame.crc, frame.digits.data(), frame.match,
                                 reinterpret_cast<const unsigned char*>(frame.text.c_str()), time);
  return out;
}

}  // namespace cli
