#pragma once
// What simulate puts on the air: the first transmission (sent twice with --repeat) and
// every --also one, each made by a station's own transmit path in its mode at its
// centre, scaled to its level against the first and summed at its start, with the
// stretches of channel without signal before and after; and which transmission a
// received frame is of.
#include <cstddef>
#include <string>
#include <vector>

#include "link/frame_report.h"
#include "tools/cli_options.h"

namespace cli {

// One transmission in the simulated channel.
struct SentTransmission {
  std::string text;           // Windows-1251
  unsigned mode = 0;          // of the mode table
  double centre_hz = 0;       // as sent
  double level_db = 0;        // against the first
  double start_s = 0;         // after the first began
  double seconds = 0;         // its audio's length
};

struct SimulatedAir {
  std::vector<SentTransmission> sent;  // the first one, then --also in order
  std::vector<double> samples;         // kStationRate, scaled as captured (CaptureSample)
  double first_power = 0;              // the first transmission's power over its data blocks
};

// The air for `first` (the command's own text) and `others` (the --also ones, already
// checked), `lead_s` of channel before the first, `tail_s` after the last one ends.
SimulatedAir MakeSimulatedAir(const std::string& first, const std::vector<SentTransmission>& others,
                              const CliOptions& options, double lead_s, double tail_s);

// The transmission a frame is of: the one whose text it carries when it passed, else
// the one in its mode heard nearest its place within a quarter of its band (the
// channel's shift `shift_hz` added); -1 for none.
int TransmissionOf(const FrameReport& frame, const std::vector<SentTransmission>& sent, double shift_hz);

}  // namespace cli
