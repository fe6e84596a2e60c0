// Capture thread: records the input device in 512-sample blocks into the
// captured-audio ring until asked to stop; a device that cannot be opened or a
// stream that ends is retried after a growing pause.
#include <atomic>
#include <span>

#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "platform/sound.h"
#include "platform/system.h"

void StationAudio::CaptureThread() {
  SoundControl& c = capture_control;
  platform::RaiseThreadPriority();  // a refusal changes nothing
  RetryDelay delay;
  CapturedBlock block{};
  while (c.run.load() == 1) {
    auto stream = OpenThreadStream(c, platform::SoundDirection::Input, sound_.input);
    if (stream) {
      delay.Reset();
      block.stream = capture_.streams.fetch_add(1) + 1;
      // A read returns after the next 64 ms block (or fails within the stall
      // time), so run is seen soon. A failed read: the server is gone or frozen,
      // or the device was removed.
      while (c.run.load() == 1) {
        if (stream->Read(std::span<int16_t>(block.samples)) != 0) {
          c.state.store(0);
          sound_.input.store(LineAfterStreamEnded(c, platform::SoundDirection::Input));
          break;
        }
        // The slot about to be refilled was last read by the driver, which freed
        // it with a release store of its index; this acquire orders that read
        // before the overwrite. (The ring has no full test: a driver a whole ring
        // behind loses those blocks, as the ring documents.)
        (void)capture_.blocks.load.load(std::memory_order_acquire);
        capture_.blocks.Push(block);
      }
      // Every block of this stream is on the ring: the driver may end it.
      capture_.stream_ended.store(block.stream, std::memory_order_release);
      stream.reset();
    }
    if (c.run.load() != 1) break;
    PauseUnlessStopped(c, delay.NextMs(), [] {});
  }
  c.state.store(0);
  c.running.store(0);
}
