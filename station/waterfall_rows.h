#pragma once
// The waterfall's rows: one spectrum of the captured audio each, made by the
// driver thread and shown by the window, handed over through a Ring.
//
// A row (one every kWaterfallRowSamples) holds the levels of kWaterfallBins FFT bins (kWaterfallFftSize points
// at kStationRate, so kWaterfallBinHz apart) from bin kWaterfallFirstBin up,
// each as a byte (0 at kWaterfallFloorDb and below, 255 at kWaterfallTopDb and
// above, linear in dB between), and the peak of the samples it covers in dBFS.
//
// The writer drops a row rather than run a whole ring ahead of a reader that
// does not keep up (WaterfallRowRing::HasRoom): a lost row is harmless, and
// no slot is ever rewritten while the reader may be reading it.
#include <array>
#include <cstdint>

#include "station/ring.h"

constexpr int kWaterfallFftSize = 1024;
constexpr int kWaterfallRowSamples = 400;                       // a row every 50 ms at kStationRate
constexpr double kWaterfallBinHz = 8000.0 / kWaterfallFftSize;  // 7.8125 Hz at kStationRate
constexpr int kWaterfallFirstBin = 26;                          // 203 Hz
constexpr int kWaterfallBins = 333;                             // up to bin 358, 2797 Hz
constexpr double kWaterfallFloorDb = -100.0;                    // byte 0, dB relative to full-scale power
constexpr double kWaterfallTopDb = 0.0;                         // byte 255: a full-scale sine

// Frequency of the row's bin i, and the edges of the span the row covers.
constexpr double WaterfallBinHz(int i) { return (kWaterfallFirstBin + i) * kWaterfallBinHz; }
constexpr double kWaterfallLowHz = (kWaterfallFirstBin - 0.5) * kWaterfallBinHz;
constexpr double kWaterfallHighHz = (kWaterfallFirstBin + kWaterfallBins - 0.5) * kWaterfallBinHz;

struct WaterfallRow {
  std::array<uint8_t, kWaterfallBins> level;
  float peak_dbfs;  // largest sample magnitude since the row before, dB full scale (-120 for silence)
};

class WaterfallRowRing : public Ring<WaterfallRow, 32> {
 public:
  // Writer side: true while at least two slots are free, so a push never laps the reader.
  bool HasRoom() const { return Waiting() < kSlotCount - 2; }
};
