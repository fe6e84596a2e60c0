#pragma once
// What the modem's receive side (run on the driver thread) hands the link thread:
// the received characters, one value each (station/received_code.h), and the
// receiver's reading at its latest decision (offset, SNR, signal heard).
#include <atomic>
#include <cstdint>

#include "station/receiver_reading.h"
#include "station/ring.h"

struct ReceivePath {
  Ring<int32_t, 10000> codes;
  ReceiverReading reading;
  // Transmissions the receiver follows now, whichever one its reading is of (the deep
  // receiver follows several at once); written by the receive side, read by any thread.
  std::atomic<int32_t> transmissions{0};
};
