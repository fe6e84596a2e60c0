// The program's entry: start-up, message loop, shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "core/station_core.h"
#include "station/sound_lines.h"
#include "station/station_settings.h"
#include "station/waterfall_rows.h"

class MainWindow;
namespace radio {
struct PttConfig;
}

// The station's threads as the start-up and shutdown sequence sees them: capture,
// playback, and the driver thread (which starts the link thread) around the station
// core. The program passes the real one; tests pass a recording one.
class SoundSide {
 public:
  virtual ~SoundSide() = default;
  // The device with id `device_id` (platform::SoundDevice::id) when it is not empty,
  // else position `device` (-1 the default).
  virtual std::int32_t StartCapture(std::int32_t device, const std::string& device_id) = 0;
  virtual std::int32_t StartPlayback(std::int32_t device, const std::string& device_id) = 0;
  // The window exists by now (tests look at it); the threads never call it.
  virtual void StartDriver(MainWindow& window) = 0;
  virtual void Stop() = 0;  // the driver and the link thread are asked to end
  virtual std::int32_t StopPlayback() = 0;
  virtual std::int32_t StopCapture() = 0;
  virtual void Join() = 0;  // every thread of the sound side has ended when it returns
  // The keying of the transceiver from the next transmission on (none: nothing keyed).
  virtual void SetPtt(const radio::PttConfig& /*config*/) {}
  // What the window shares with the sound side's threads.
  virtual const SoundLines& sound_lines() = 0;
  virtual WaterfallRowRing& waterfall_rows() = 0;
};

// The exit code of a second copy started on a data folder that a running one holds.
inline constexpr int kExitAlreadyRunning = 3;
// The exit code when the data folder cannot be held at all (it does not open, or neither
// it nor a regular veskor.lock in it can be locked): nothing would keep a second copy off it.
inline constexpr int kExitFolderNotHeld = 4;

// Start-up: the data folder chosen (home/home_directory.h) and held (one station per
// folder: a second copy says so and returns kExitAlreadyRunning; a folder that cannot be
// held is said and gives kExitFolderNotHeld); "init.ini" and
// "veskor.conf" read; the main window made (without one: "Window Creation Failed!" on
// standard error, result 0); the settings published on `settings`; the archive writer
// started on the core's events; capture, playback and the driver started; the message
// loop run. Shutdown, once the window is gone: the sound side stopped, playback and
// capture closed, "init.ini" and "veskor.conf" written, every thread joined, the archive
// written (what could not be is said on standard error). `core` is the station the
// sound side runs. Returns the quit message's exit code.
int RunProgram(int& argc, char** argv, StationCore& core, SoundSide& sound, SettingsBoard& settings);
