#pragma once
// The station's state flags, written by the link thread (the station core's tick) and
// read by any thread: the window shows them in its icon and button, the driver looks
// at them before it replaces a modem.
#include <atomic>
#include <cstdint>

struct LinkFlags {
  // A transmission runs (until its hold-off ends), a frame is being received by any
  // receiver, the last frame delivered passed its check (the window clears it too).
  std::atomic<int32_t> transmitting{0};
  std::atomic<int32_t> receiving{0};
  std::atomic<int32_t> last_frame_passed{0};
};
