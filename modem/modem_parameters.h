#pragma once
// The working parameters of a station's modems: kept by whoever builds the modems
// (one record per station), read by the modem on its threads, so each field is an
// atomic. A test or a tool that runs two stations in one process gives each its own.
#include <atomic>

struct ModemParameters {
  std::atomic<int> tones_index{5};        // mode 93: tone count = 2 << tones_index (0: 2 .. 5: 64)
  std::atomic<int> bandwidth_index{1};    // mode 93: bandwidth = 125 Hz << bandwidth_index (0: 125 .. 4: 2000)
  std::atomic<bool> ext_charset{false};   // codes 128..255 travel as 127, code - 128 (set by the first transmission)
  std::atomic<int> search_margin{8};      // receiver's frequency search margin, bins
  std::atomic<int> integration_depth{4};  // receiver's integration depth, blocks
};
