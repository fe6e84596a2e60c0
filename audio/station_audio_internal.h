#pragma once
// Thread handles of one StationAudio, shared by its source files.
#include <mutex>
#include <thread>

#include "audio/station_audio.h"
#include "platform/sound.h"

struct StationAudio::Threads {
  std::mutex capture_lock;  // guards `capture` (started by the application or the driver)
  std::thread capture;
  std::mutex playback_lock;  // guards `playback`
  std::thread playback;
  std::mutex driver_lock;  // guards `driver`
  std::thread driver;
};

// The start of a sound thread: asks for a higher priority (best effort), opens
// the control block's device in its rate and channels, moved in the station's
// blocks, and reports in `state`: 1 open, 0 failed (then nullptr).
std::unique_ptr<platform::SoundStream> OpenThreadStream(SoundControl& c, platform::SoundDirection direction);
