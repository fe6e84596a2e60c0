#pragma once
// What the sound threads tell the driver thread and the window about the sound and
// the transceiver: the state of each direction, the counters of what went wrong, and
// whether the rig has confirmed it is keyed.
#include <atomic>
#include <cstdint>

// States of a sound direction.
constexpr int32_t kSoundStarting = 0;  // its thread has not tried yet
constexpr int32_t kSoundUp = 1;        // a stream is open
constexpr int32_t kSoundDown = 2;      // waiting to retry (no server, or the stream ended)
constexpr int32_t kSoundMissing = 3;   // the chosen device is not in the server's list: nothing
                                       // opened in its place; waiting for it to come back

struct SoundLines {
  std::atomic<int32_t> input{kSoundStarting};
  std::atomic<int32_t> output{kSoundStarting};
  // Keying the transceiver, written by the playback thread: 1 while the rig has
  // confirmed transmitting; keyings or releases it refused or did not answer.
  std::atomic<int32_t> ptt_keyed{0};
  std::atomic<int32_t> ptt_failures{0};
};
