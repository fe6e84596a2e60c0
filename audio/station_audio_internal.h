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

// Full scale of a transmit sample on the sound card, and of a captured sample
// in the modem: x * kTransmitScale is played, s / kCaptureScale is heard.
inline constexpr double kTransmitScale = 20000.0;
inline constexpr double kCaptureScale = 32767.0;
