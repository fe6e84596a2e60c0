// The program's entry: start-up, message loop, shutdown.
#pragma once

#include <cstdint>

#include "link/frame_report.h"

class LinkWindow;
struct Station;
namespace radio {
struct PttConfig;
}

// The sound side as the start-up and shutdown sequence sees it: the capture and playback
// threads and the modem driver thread (which starts the link thread). The program passes
// the real one; tests pass a recording one.
class SoundSide {
 public:
  virtual ~SoundSide() = default;
  virtual std::int32_t StartCapture(std::int32_t device) = 0;
  virtual std::int32_t StartPlayback(std::int32_t device) = 0;
  virtual void StartDriver(LinkWindow& window) = 0;
  virtual std::int32_t StopPlayback() = 0;
  virtual std::int32_t StopCapture() = 0;
  virtual void Join() = 0;  // every thread of the sound side has ended when it returns
  // The keying of the transceiver from the next transmission on (none: nothing keyed).
  virtual void SetPtt(const radio::PttConfig& /*config*/) {}
  // Who gets each received frame's record (on the link thread); set before StartDriver.
  virtual void SetFrameListener(FrameListener) {}
};

// The exit code of a second copy started on a data folder that a running one holds.
inline constexpr int kExitAlreadyRunning = 3;

// Start-up: data_folder = the working directory (app/home_directory.h); "init.ini" and "veskor.conf" read; the main window made
// (without one: "Window Creation Failed!" on standard error, result 0); device numbers
// derived; capture, playback and the driver started; the message loop run. Shutdown, once
// the window is gone: stopping = 1, playback and capture closed, "init.ini" and "veskor.conf" written, every
// thread joined. Returns the quit message's exit code.
int RunProgram(int& argc, char** argv, Station& st, SoundSide& sound);
