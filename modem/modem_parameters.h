#pragma once
// Configuration record of the modem.
//
// The program has one record, `default_modem_parameters`, and every modem reads it unless
// it was given another one: a test or a simulator that runs two stations in
// one process gives each modem its own record, so neither writes the other's.
//
// The record is written and read from several threads (the driver thread at
// start-up, the link thread when a transmission starts, the playback thread
// while it runs, the driver thread while receiving), so each field is an
// atomic; plain assignment and reading work as for ordinary fields.
#include <atomic>

struct ModemParameters {
  std::atomic<int> tones_index{0};        // tone count = 2 << tones_index (0: 2 .. 5: 64)
  std::atomic<int> bandwidth_index{0};    // bandwidth = 125 Hz << bandwidth_index (0: 125 .. 4: 2000)
  std::atomic<bool> ext_charset{false};   // codes 128..255 travel as 127, code - 128
  std::atomic<int> search_margin{0};      // receiver's frequency search margin
  std::atomic<int> integration_depth{0};  // receiver's integration depth, blocks
  std::atomic<double> tx_level_db{0.0};   // transmit level, dB relative to full scale
};

// The program's record: all fields zero at start.
extern ModemParameters default_modem_parameters;
