// Starting, stopping and joining the sound threads and the driver.
//
// Each direction keeps its thread handle behind a small lock, because the
// application starts the devices at start-up and the driver re-opens them
// later; the threads themselves share nothing but atomics with the callers.
#include "audio/station_audio.h"

#include <mutex>
#include <thread>

#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "platform/sound.h"
#include "platform/system.h"

namespace {

constexpr int kWaitStepMs = 100;  // InitWave*/CloseWave* poll the thread's state this often
constexpr int kWaitSteps = 6;     // ... at most this many times (600 ms)

// Starts a sound thread on `device` with the StartCapture/StartPlayback contract.
int32_t StartSoundThread(SoundControl& c, std::thread& thread, std::mutex& lock, int32_t device,
                         StationAudio* self, void (StationAudio::*entry)()) {
  std::lock_guard<std::mutex> guard(lock);
  if (c.state.load() == 1 && c.run.load() == 1) return 0;  // already running: keep it
  if (thread.joinable()) {
    // A thread that ended, is closing (playing out its tail) or is still
    // opening: let it finish before the control block is reused.
    c.run.store(0);
    thread.join();
  }
  c.state.store(0);
  c.run.store(0);
  c.device.store(device);
  c.channels.store(1);
  c.rate.store(kStationRate);
  c.run.store(1);
  c.state.store(-1);
  c.running.store(1);
  thread = std::thread(entry, self);
  for (int i = 0; i < kWaitSteps && c.state.load() == -1; ++i) platform::SleepMs(kWaitStepMs);
  return c.state.load();
}

int32_t StopSoundThread(SoundControl& c) {
  const bool open = c.state.load() == 1;
  if (c.running.load() == 0) return 0;
  c.run.store(0);
  if (!open) return 0;  // waiting to retry: it ends by itself, joined later
  for (int i = 0; i < kWaitSteps && c.running.load() != 0; ++i) platform::SleepMs(kWaitStepMs);
  return 1;
}

void JoinUnder(std::mutex& lock, std::thread& thread) {
  std::lock_guard<std::mutex> guard(lock);
  if (thread.joinable()) thread.join();
}

}  // namespace

std::unique_ptr<platform::SoundStream> OpenThreadStream(SoundControl& c, platform::SoundDirection direction,
                                                        SoundLines& lines, std::atomic<int32_t>& line) {
  const platform::SoundFormat format{c.rate.load(), c.channels.load(), kSamplesPerBlock};
  const int32_t device = c.device.load();
  platform::SoundOpenError why = platform::SoundOpenError::None;
  auto stream = platform::SoundStream::Open(direction, device, format, &why);
  if (!stream && device != platform::kDefaultSoundDevice && why == platform::SoundOpenError::NoSuchDevice) {
    stream = platform::SoundStream::Open(direction, platform::kDefaultSoundDevice, format, &why);
    if (stream) lines.fallbacks.fetch_add(1);
  }
  c.state.store(stream ? 1 : 0);
  line.store(stream ? kSoundUp : kSoundDown);
  return stream;
}

StationAudio::StationAudio(StationCore& core, const SettingsBoard& settings)
    : core_(core),
      settings_(settings),
      tx_(core.transmit_path()),
      flags_(core.flags()),
      threads_(std::make_unique<Threads>()),
      keying_(std::make_unique<TransmitKeying>(sound_)) {}

StationAudio::~StationAudio() { Join(); }

int32_t StationAudio::StartCapture(int32_t device) {
  return StartSoundThread(capture_control, threads_->capture, threads_->capture_lock, device, this,
                          &StationAudio::CaptureThread);
}

int32_t StationAudio::StartPlayback(int32_t device) {
  return StartSoundThread(playback_control, threads_->playback, threads_->playback_lock, device, this,
                          &StationAudio::PlaybackThread);
}

int32_t StationAudio::StopCapture() { return StopSoundThread(capture_control); }

int32_t StationAudio::StopPlayback() { return StopSoundThread(playback_control); }

void StationAudio::StartDriver() {
  std::lock_guard<std::mutex> guard(threads_->driver_lock);
  if (threads_->driver.joinable()) return;  // one driver per station
  threads_->driver = std::thread(&StationAudio::DriverThread, this);
}

void StationAudio::Join() {
  {
    std::lock_guard<std::mutex> guard(threads_->driver_lock);
    if (threads_->driver.joinable()) stopping_.store(true);
  }
  // The driver waits for playback to stop before it destroys the modem.
  playback_control.run.store(0);
  capture_control.run.store(0);
  JoinUnder(threads_->driver_lock, threads_->driver);
  JoinUnder(threads_->playback_lock, threads_->playback);
  JoinUnder(threads_->capture_lock, threads_->capture);
}
