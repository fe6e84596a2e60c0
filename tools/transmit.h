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
};

// Transmits a Windows-1251 text (already checked as sendable).
Transmission TransmitText(const std::string& cp1251, const ModemSettings& modem);

}  // namespace cli
