#pragma once
// What the capture thread hands the driver thread: captured blocks, each tagged with
// the capture stream it came from, and the number of the last stream that ended.
#include <atomic>
#include <cstdint>

#include "station/audio_format.h"
#include "station/ring.h"

// A captured block and the capture stream it came from. The capture thread
// numbers every stream it opens (from 1), so the driver can tell where the
// audio of one stream ends and the next begins.
struct CapturedBlock {
  uint32_t stream;
  CaptureBlock samples;
};

struct CaptureLine {
  Ring<CapturedBlock, 100> blocks;
  // The capture streams opened so far, and the number of the last one that has
  // ended (0: none), stored with release after its last block was pushed.
  std::atomic<uint32_t> streams{0};
  std::atomic<uint32_t> stream_ended{0};
};
