#pragma once
// The waterfall's spectra, made on the driver thread from the captured audio it
// already takes: every kHopSamples samples one row (station/waterfall_rows.h)
// from the latest kWaterfallFftSize samples under a Hann window, pushed on the
// row ring when it has room and dropped when not. All storage is made once;
// Feed allocates nothing and takes no lock.
#include <array>
#include <complex>
#include <cstdint>

#include "station/waterfall_rows.h"

class WaterfallAnalyser {
 public:
  static constexpr int kHopSamples = 800;  // 10 rows a second at kStationRate

  WaterfallAnalyser();

  // Samples as the receive path hears them (full scale 1.0).
  void Feed(const double* samples, int count, WaterfallRowRing& rows);

  // The row of the latest kWaterfallFftSize samples fed, with `peak` as its peak.
  void MakeRow(WaterfallRow& row, double peak) const;

 private:
  std::array<double, kWaterfallFftSize> history_{};  // ring of the latest samples
  int pos_ = 0;                                      // next slot of history_
  int since_row_ = 0;                                // samples since the last row
  double peak_ = 0.0;                                // largest magnitude since the last row
  std::array<double, kWaterfallFftSize> window_{};
  std::array<std::complex<double>, kWaterfallFftSize / 2> twiddle_{};
  std::array<uint16_t, kWaterfallFftSize> bit_reverse_{};
  mutable std::array<std::complex<double>, kWaterfallFftSize> work_{};
};

// Peak magnitude (full scale 1.0) in dB full scale; -120 for silence and below.
double PeakDbfs(double peak);
