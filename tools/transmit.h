#pragma once
// The audio Veskor plays for a message, made by the station's own transmit
// path: a station core's frame sender frames the text on the transmit ring, the Olivia
// modem turns it into blocks on the transmit-audio ring, and each block is
// scaled to 16-bit samples as the playback thread does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli_options.h"

namespace cli {

struct Transmission {
  std::vector<int16_t> samples;  // kStationRate samples per second
  size_t data_begin = 0;         // first sample after the opening marker tones
  size_t data_end = 0;           // first sample of the closing marker tones
  int number = -1;               // the message number its trailer carries; -1 none
};

// Transmits a Windows-1251 text (already checked as sendable); with `confirm` its
// trailer asks for a confirmation, carrying `number` (0..4095; -1: the station's own).
Transmission TransmitText(const std::string& cp1251, const ModemSettings& modem, bool confirm = false,
                          int number = -1);

}  // namespace cli
