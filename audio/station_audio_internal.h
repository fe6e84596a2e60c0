#pragma once
// Thread handles of one StationAudio, shared by its source files.
#include <mutex>
#include <thread>

#include "audio/station_audio.h"

struct StationAudio::Threads {
  std::mutex capture_lock;  // guards `capture` (started by the application or the driver)
  std::thread capture;
  std::mutex playback_lock;  // guards `playback`
  std::thread playback;
  std::mutex driver_lock;  // guards `driver`
  std::thread driver;
};
