// Capture thread: records the input device in 512-sample blocks into the
// captured-audio ring until asked to stop or until the stream ends.
#include <atomic>
#include <span>

#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "platform/sound.h"
#include "platform/system.h"

void StationAudio::GoInWave() {
  SoundControl& c = buf_sound_in;
  auto stream = OpenThreadStream(c, platform::SoundDirection::Input);
  if (!stream) return;
  CaptureBlock block{};
  // A read blocks until the next 64 ms block is in, so run is seen after at
  // most one block. A failed read means the server is gone: the stream ends.
  while (c.run.load() == 1) {
    if (stream->Read(std::span<int16_t>(block)) != 0) break;
    // The slot about to be refilled was last read by the driver, which freed
    // it with a release store of its index; this acquire orders that read
    // before the overwrite. (The ring has no full test: a driver a whole ring
    // behind loses those blocks, as the ring documents.)
    (void)st_.DTMF_LOAD_uk.load(std::memory_order_acquire);
    st_.DTMFbuffer.Push(block);
  }
  stream.reset();
  c.state.store(0);
}
