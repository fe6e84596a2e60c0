#pragma once
// What the modem's receive side (run on the driver thread) hands the link thread:
// the received characters, one value each (station/received_code.h), and the
// receiver's reading at its latest decision (offset, SNR, signal heard).
#include <cstdint>

#include "station/receiver_reading.h"
#include "station/ring.h"

struct ReceivePath {
  Ring<int32_t, 10000> codes;
  ReceiverReading reading;
};
