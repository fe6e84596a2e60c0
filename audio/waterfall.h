#pragma once
// The waterfall's spectra, made on the driver thread from the captured audio it
// already takes: every kFftHopSamples samples the power spectrum of the latest
// kWaterfallFftSize samples under a Hann window, and every kHopSamples one row
// (station/waterfall_rows.h) of the mean of the spectra since the row before, pushed
// on the row ring when it has room and dropped when not. The mean of a few spectra
// smooths the speckle a single one shows of a signal whose tones change every few
// milliseconds. All storage is made once; Feed allocates nothing and takes no lock.
#include <array>
#include <complex>
#include <cstdint>

#include "station/waterfall_rows.h"

class WaterfallAnalyser {
 public:
  static constexpr int kHopSamples = kWaterfallRowSamples;  // 20 rows a second at kStationRate
  static constexpr int kFftHopSamples = kHopSamples / 2;    // two spectra a row

  WaterfallAnalyser();

  // Samples as the receive path hears them (full scale 1.0).
  void Feed(const double* samples, int count, WaterfallRowRing& rows);

  // The row of the spectra added since the last one (of the latest kWaterfallFftSize
  // samples fed when none was), with `peak` as its peak; starts the next row.
  void MakeRow(WaterfallRow& row, double peak);

 private:
  // Adds the power spectrum of the latest kWaterfallFftSize samples to power_.
  void AddSpectrum();

  std::array<double, kWaterfallFftSize> history_{};  // ring of the latest samples
  int pos_ = 0;                                      // next slot of history_
  int since_row_ = 0;                                // samples since the last row
  double peak_ = 0.0;                                // largest magnitude since the last row
  std::array<double, kWaterfallBins> power_{};       // spectra of this row, summed
  int spectra_ = 0;                                  // how many
  std::array<double, kWaterfallFftSize> window_{};
  std::array<std::complex<double>, kWaterfallFftSize / 2> twiddle_{};
  std::array<uint16_t, kWaterfallFftSize> bit_reverse_{};
  std::array<std::complex<double>, kWaterfallFftSize> work_{};
};

// Peak magnitude (full scale 1.0) in dB full scale; -120 for silence and below.
double PeakDbfs(double peak);
