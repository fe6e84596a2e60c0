// Starting, stopping and joining the sound threads and the driver.
//
// Each direction keeps its thread handle behind a small lock, because the
// application starts the devices at start-up and the driver re-opens them
// later; the threads themselves share nothing but atomics with the callers.
#include "audio/station_audio.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "platform/sound.h"
#include "platform/system.h"

namespace {

constexpr int kWaitStepMs = 100;  // InitWave*/CloseWave* poll the thread's state this often
constexpr int kWaitSteps = 6;     // ... at most this many times (600 ms)

// Starts a sound thread on `device` with the StartCapture/StartPlayback contract.
int32_t StartSoundThread(SoundControl& c, std::thread& thread, std::mutex& lock, int32_t device,
                         const std::string& device_id, StationAudio* self, void (StationAudio::*entry)()) {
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
  c.device_id = device_id;  // no thread of this direction runs now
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
                                                        std::atomic<int32_t>& line) {
  const platform::SoundFormat format{c.rate.load(), c.channels.load(), kSamplesPerBlock};
  platform::SoundOpenError why = platform::SoundOpenError::None;
  auto stream = c.device_id.empty() ? platform::SoundStream::Open(direction, c.device.load(), format, &why)
                                    : platform::SoundStream::OpenById(direction, c.device_id, format, &why);
  c.state.store(stream ? 1 : 0);
  line.store(stream                                           ? kSoundUp
             : why == platform::SoundOpenError::NoSuchDevice ? kSoundMissing
                                                              : kSoundDown);
  return stream;
}

int32_t LineAfterStreamEnded(const SoundControl& c, platform::SoundDirection direction) {
  const int32_t position = c.device.load();
  if (c.device_id.empty() && position < 0) return kSoundDown;
  const std::vector<platform::SoundDevice> devices = platform::ListSoundDeviceIds(direction);
  if (devices.empty()) return kSoundDown;  // no server answered: it is the server that is gone
  const bool listed = c.device_id.empty()
                          ? static_cast<std::size_t>(position) < devices.size()
                          : std::any_of(devices.begin(), devices.end(),
                                        [&c](const platform::SoundDevice& d) { return d.id == c.device_id; });
  return listed ? kSoundDown : kSoundMissing;
}

StationAudio::StationAudio(StationCore& core, const SettingsBoard& settings)
    : core_(core),
      settings_(settings),
      tx_(core.transmit_path()),
      flags_(core.flags()),
      threads_(std::make_unique<Threads>()),
      keying_(std::make_unique<TransmitKeying>(sound_, &core_.rig_dial())) {}

StationAudio::~StationAudio() { Join(); }

int32_t StationAudio::StartCapture(int32_t device, const std::string& device_id) {
  return StartSoundThread(capture_control, threads_->capture, threads_->capture_lock, device, device_id, this,
                          &StationAudio::CaptureThread);
}

int32_t StationAudio::StartPlayback(int32_t device, const std::string& device_id) {
  return StartSoundThread(playback_control, threads_->playback, threads_->playback_lock, device, device_id, this,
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
