#pragma once
// The waterfall's colours follow the noise: the station's rows hold absolute levels
// (station/waterfall_rows.h: 0 at kWaterfallFloorDb, 255 at full scale), and this maps
// them so that the noise floor shows dark but visible and everything above it spreads
// over the palette, whatever the level of the sound card's input. The floor is a low
// quantile of each row (most of the span is noise even while a signal is on: the widest
// mode takes 2000 of its 2600 Hz), followed quickly down and slowly up, so a signal
// that comes and goes does not lift it. GUI thread; nothing allocates.
#include <array>
#include <cstdint>

#include "station/waterfall_rows.h"

class WaterfallContrast {
 public:
  // Where the floor is drawn, and how many dB above it reach the top of the palette.
  static constexpr int kFloorLevel = 40;
  static constexpr double kRangeDb = 60.0;
  // The share of a row's bins below its floor reading.
  static constexpr double kFloorQuantile = 0.2;

  // Maps one row of kWaterfallBins levels into `out`.
  void Map(const std::uint8_t* levels, std::uint8_t* out);
  // The floor followed so far, in the rows' levels; negative before the first row.
  double floor() const { return floor_; }

 private:
  double floor_ = -1.0;
  std::array<std::uint8_t, kWaterfallBins> sorted_{};
};
