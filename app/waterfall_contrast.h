#pragma once
// The waterfall's picture from the station's rows (station/waterfall_rows.h: absolute
// levels, 0 at kWaterfallFloorDb, 255 at full scale, twenty a second): lines of
// picture levels for the palette (platform/waterfall_palette.h), so that the noise
// floor shows dark blue whatever the level of the sound card's input, a weak signal
// lighter above it and signals from yellow to red and white, the tones of a strong one
// as lines of their own. GUI thread, a few thousand additions a line; nothing allocates
// after construction.
//
//  - Speed: a line of picture from every 4, 2 or 1 rows (5, 10 or 20 lines a second).
//  - Smoothing: each line shows the mean power of each bin over the latest rows (two
//    seconds of them at the slow speed, one at the normal, half a second at the fast)
//    and over its neighbours (+-2 bins, 31 Hz). That takes the speckle out of the
//    spectra of 8-ms symbols, lets a signal a dB above the noise show, and shows the
//    tones of 8/1000, 125 Hz apart, as lines (their mean over many symbols is some 3 dB
//    above the points between them); a signal that ends is gone from the picture that
//    time later, with no tail.
//  - The floor: a low quantile of each line (most of the span is noise even while a
//    signal is on: the widest mode takes 2000 of its 2600 Hz), followed within a few
//    lines, so the noise keeps its colour when it comes back after a silence.
//  - Weak signals: within 4 dB of the noise (the bin and the 125 Hz around it alike),
//    the mean of those 125 Hz is shown (from 6 dB above the noise the bin's own level
//    again): the noise's speckle averages out, and a signal at -10 dB, a dB above the
//    noise, shows as a lighter band.
//  - Strong signals' lines: well above the noise (from 8 dB, fully from 16 dB), each
//    bin's difference from the mean of its 125 Hz around it is doubled, so that the
//    tones of a strong signal stand as lines apart and the edges of its band sharp.
//    The picture's levels are no longer dB as heard there (the level bar gives those).
//  - The top: the strongest level of the line; the picture spans kSpanDb above the floor
//    (times the contrast's factor), but never further below the top, so that a clean
//    strong signal's own skirts (40 dB and more below its tones) stay dark instead of
//    smearing over the band.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "station/waterfall_rows.h"

enum class WaterfallSpeed { Slow, Normal, Fast };
enum class WaterfallContrastLevel { Low, Normal, High };

class WaterfallContrast {
 public:
  // Picture levels: 0 lies kBelowDb under the floor, kFloorLevel at the floor, 255 at
  // kSpanDb above it (dB times the contrast's factor).
  static constexpr double kBelowDb = 3.0;
  static constexpr double kSpanDb = 30.0;
  static constexpr int kFloorLevel = 23;  // 255 * kBelowDb / (kBelowDb + kSpanDb)
  // The share of a line's bins below its floor reading, and how far above that reading
  // the noise typically lies (drawn at kFloorLevel), dB.
  static constexpr double kFloorQuantile = 0.1;
  static constexpr double kNoiseAboveQuantileDb = 1.0;

  WaterfallContrast();

  void SetSpeed(WaterfallSpeed speed);
  void SetContrast(WaterfallContrastLevel contrast);
  WaterfallSpeed speed() const { return speed_; }
  WaterfallContrastLevel contrast() const { return contrast_; }
  // Station rows a line of picture takes at the speed set, and how many of the latest
  // rows its mean covers.
  int RowsPerLine() const;
  int RowsAveraged() const { return kRowsAveragedPerLineRow * RowsPerLine(); }
  static constexpr int kRowsAveragedPerLineRow = 10;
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
  // Smooths what is near the noise over the bins' neighbourhoods, sharpens what is well
  // above it.
  void Shape();

  WaterfallSpeed speed_ = WaterfallSpeed::Normal;
  WaterfallContrastLevel contrast_ = WaterfallContrastLevel::Normal;
  using Powers = std::array<double, kWaterfallBins>;
  std::vector<Powers> recent_;   // the latest rows' powers, a ring of the most ever averaged
  int next_ = 0;                 // the slot of recent_ for the next row
  int held_ = 0;                 // rows in recent_ (up to RowsAveraged)
  int rows_ = 0;                 // rows since the last line
  Powers mean_{};                // the line's mean over the rows
  std::array<double, kWaterfallBins> line_db_{};   // the line, smoothed over the bins, dB
  std::array<double, kWaterfallBins> sorted_{};
  std::array<double, kWaterfallBins> around_db_{};  // the mean of each bin's neighbourhood
  double floor_db_ = std::numeric_limits<double>::quiet_NaN();
  double top_db_ = 0.0;
};
