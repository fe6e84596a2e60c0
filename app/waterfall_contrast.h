#pragma once
// The waterfall's picture from the station's rows (station/waterfall_rows.h: absolute
// levels, 0 at kWaterfallFloorDb, 255 at full scale, twenty a second): lines of
// picture levels for the palette (platform/waterfall_palette.h), so that the noise
// floor shows dark blue whatever the level of the sound card's input, a weak signal
// lighter above it and signals from yellow to red and white, the tones of a strong one
// as lines of their own. GUI thread, a few hundred additions a row; nothing allocates.
//
//  - Speed: a line of picture from every 4, 2 or 1 rows (5, 10 or 20 lines a second).
//  - Smoothing: the power of each bin is followed over the rows (over a second at the
//    slow speed, half a second at the normal, a quarter at the fast) and over its
//    neighbours (+-2 bins, 31 Hz), which takes the speckle out of an 8-ms symbol's
//    spectrum and lets a signal a dB above the noise show; the tones of 8/1000, 125 Hz
//    apart, stay apart.
//  - The floor: a low quantile of each line (most of the span is noise even while a
//    signal is on: the widest mode takes 2000 of its 2600 Hz), followed quickly down
//    and slowly up, so a signal that comes and goes does not lift it.
//  - The top: the strongest level of the recent lines; the picture spans kSpanDb above
//    the floor (times the contrast's factor), but never further below the top, so that a
//    clean strong signal's own skirts (40 dB and more below its tones) stay dark instead
//    of smearing over the band.
#include <array>
#include <cstdint>
#include <limits>

#include "station/waterfall_rows.h"

enum class WaterfallSpeed { Slow, Normal, Fast };
enum class WaterfallContrastLevel { Low, Normal, High };

class WaterfallContrast {
 public:
  // Picture levels: 0 lies kBelowDb under the floor, kFloorLevel at the floor, 255 at
  // kSpanDb above it (dB times the contrast's factor).
  static constexpr double kBelowDb = 3.0;
  static constexpr double kSpanDb = 26.0;
  static constexpr int kFloorLevel = 26;  // 255 * kBelowDb / (kBelowDb + kSpanDb)
  // The share of a line's bins below its floor reading, and how far above that reading
  // the noise typically lies (drawn at kFloorLevel), dB.
  static constexpr double kFloorQuantile = 0.1;
  static constexpr double kNoiseAboveQuantileDb = 1.0;

  void SetSpeed(WaterfallSpeed speed);
  void SetContrast(WaterfallContrastLevel contrast);
  WaterfallSpeed speed() const { return speed_; }
  WaterfallContrastLevel contrast() const { return contrast_; }
  // Station rows a line of picture takes at the speed set.
  int RowsPerLine() const;
  // The dB that one dB of signal spans on the picture's scale is divided by.
  double ContrastFactor() const;

  // Takes one station row of kWaterfallBins levels; true when a line of picture is
  // complete, in `out` (kWaterfallBins levels).
  bool Add(const std::uint8_t* levels, std::uint8_t* out);
  // The floor and the top followed so far, dB relative to full scale (the floor is
  // NaN before the first line).
  double floor_db() const { return floor_db_; }
  double top_db() const { return top_db_; }

 private:
  void MakeLine(std::uint8_t* out);

  WaterfallSpeed speed_ = WaterfallSpeed::Normal;
  WaterfallContrastLevel contrast_ = WaterfallContrastLevel::Normal;
  std::array<double, kWaterfallBins> summed_{};    // power of this line's rows, summed
  int rows_ = 0;                                   // how many
  std::array<double, kWaterfallBins> followed_{};  // each bin's power followed over the rows
  bool following_ = false;
  std::array<double, kWaterfallBins> line_db_{};   // the line, smoothed over the bins, dB
  std::array<double, kWaterfallBins> sorted_{};
  double floor_db_ = std::numeric_limits<double>::quiet_NaN();
  int settling_lines_ = 0;  // lines since the first
  double top_db_ = 0.0;
};
