#pragma once
// The time stamps of messages found in a recording: the time in the recording,
// not the time it was decoded. A file's last write is taken as the end of the
// recording, so its start is that time less its length, and a message is
// stamped with the start plus where in the recording it was completed (where
// the station, listening then, would have stamped it). Without a file time (a
// pipe) the stamp is the place in the recording alone, on the date 0000/00/00.
#include <chrono>
#include <cstdint>
#include <string>

#include "link/archive.h"
#include "link/frame_report.h"
#include "tools/audio_file.h"

namespace cli {

class RecordingClock {
 public:
  explicit RecordingClock(const AudioFileFacts& facts);

  bool from_file() const { return from_file_; }
  // The stamp of a message completed `position_s` into the recording.
  ArchiveTime At(double position_s) const;
  // The same moment in UTC, ms since 1970; 0 (not known) without a file time.
  std::int64_t UtcAt(double position_s) const;
  // Says where the stamps come from, for a note before the messages (UTF-8).
  std::string Describe() const;
  // "file" or "position", for JSON.
  const char* SourceName() const { return from_file_ ? "file" : "position"; }

 private:
  bool from_file_ = false;
  std::chrono::system_clock::time_point start_;
};

// The frame's record with its time stamp, and its archive entry, set to `time`, and its
// UTC times to `utc_ms` at its end (its start as far before it as the frame lasted; both
// 0 when `utc_ms` is 0: not known).
FrameReport Restamped(const FrameReport& frame, const ArchiveTime& time, std::int64_t utc_ms);

}  // namespace cli
