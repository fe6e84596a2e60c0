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

// The stream format a sound thread opens its device with: its control block's
// rate and channels, moved in the station's blocks.
inline platform::SoundFormat StreamFormat(const SoundControl& c) {
  return platform::SoundFormat{c.rate.load(), c.channels.load(), kSamplesPerBlock};
}
