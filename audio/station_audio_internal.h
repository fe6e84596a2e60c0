#pragma once
// Thread handles of one StationAudio, shared by its source files.
#include <mutex>
#include <thread>

#include "audio/station_audio.h"
#include "platform/sound.h"
#include "platform/system.h"

struct StationAudio::Threads {
  std::mutex capture_lock;  // guards `capture` (started by the application or the driver)
  std::thread capture;
  std::mutex playback_lock;  // guards `playback`
  std::thread playback;
  std::mutex driver_lock;  // guards `driver`
  std::thread driver;
};

// Opens the control block's device (by its id, else its position) in its rate
// and channels, moved in the station's blocks; nothing else in its place.
// Reports in `state` (1 open, 0 not) and in `line` (kSoundUp; kSoundMissing when
// the server does not list the device; kSoundDown). nullptr when nothing opened.
std::unique_ptr<platform::SoundStream> OpenThreadStream(SoundControl& c, platform::SoundDirection direction,
                                                        std::atomic<int32_t>& line);

// The line's state once a stream of the control block's device has ended: kSoundMissing
// when the server, answering, no longer lists the chosen device (it was removed), else
// kSoundDown. The default device is not looked up.
int32_t LineAfterStreamEnded(const SoundControl& c, platform::SoundDirection direction);

// The pause before the next attempt to open a sound device: 0.5 s, doubling up to 5 s.
class RetryDelay {
 public:
  int NextMs() {
    const int ms = next_ms_;
    next_ms_ = next_ms_ * 2 > kMaxMs ? kMaxMs : next_ms_ * 2;
    return ms;
  }
  void Reset() { next_ms_ = kFirstMs; }
  static constexpr int kFirstMs = 500;
  static constexpr int kMaxMs = 5000;

 private:
  int next_ms_ = kFirstMs;
};

// Sleeps `ms` in short steps, calling `each_step` at every one; false as soon as
// the thread is told to stop (c.run != 1).
template <class Step>
bool PauseUnlessStopped(const SoundControl& c, int ms, Step each_step) {
  constexpr int kStepMs = 20;
  for (int waited = 0; waited < ms; waited += kStepMs) {
    if (c.run.load() != 1) return false;
    each_step();
    platform::SleepMs(kStepMs);
  }
  return c.run.load() == 1;
}

// Which capture stream the driver is hearing, and whether its end was handled:
// each stream ends once, when its blocks give way to another stream's or when
// the capture thread says it ended and every block of it has been taken.
class CaptureStreams {
 public:
  // A block of `stream` is next: true when that ends the stream heard so far.
  bool NewStream(uint32_t stream) {
    if (stream == current_) return false;
    const bool end = current_ != 0 && handled_ != current_;
    current_ = stream;
    return end;
  }
  // The capture thread's last ended stream, read before the ring was emptied:
  // true once when that is the stream heard so far.
  bool Ended(uint32_t ended) {
    if (current_ == 0 || ended != current_ || handled_ == current_) return false;
    handled_ = current_;
    return true;
  }

 private:
  uint32_t current_ = 0;
  uint32_t handled_ = 0;
};
