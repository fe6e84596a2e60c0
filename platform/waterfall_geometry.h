// Where the waterfall draws what, shared by the window-system backends: frequency to
// pixel and back, the steps of the scale's ticks and labels, how many rows the picture
// shows and where a row is, and where the caption may go without covering the band.
// Pure arithmetic on pixels; every function is total (a zero width gives zero).
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/waterfall.h"

namespace platform::waterfall_geometry {

// The horizontal position of `hz` in a span drawn `width` pixels wide: 0 at low_hz, width
// at high_hz (pixel column c covers [c, c + 1)).
// A frequency far outside the span is placed just outside it, so that what is drawn from
// it stays within int; NaN is placed at 0.
inline double XOfHz(double hz, double low_hz, double high_hz, int width) {
  if (!(high_hz > low_hz) || width <= 0 || std::isnan(hz)) return 0.0;
  return std::clamp((hz - low_hz) / (high_hz - low_hz) * width, -1.0 - width, 2.0 * width + 1.0);
}

// The pixel column that shows `hz`, within [0, width - 1].
inline int ColumnOfHz(double hz, double low_hz, double high_hz, int width) {
  if (width <= 0) return 0;
  const double x = XOfHz(hz, low_hz, high_hz, width);
  return std::clamp(static_cast<int>(std::floor(x)), 0, width - 1);
}

// The frequency at the middle of pixel column x.
inline double HzOfColumn(double x, double low_hz, double high_hz, int width) {
  if (width <= 0) return low_hz;
  return low_hz + (high_hz - low_hz) * std::clamp((x + 0.5) / width, 0.0, 1.0);
}

// The scale: a tick every `minor_hz`, a longer one with its label every `label_hz`.
struct ScaleSteps {
  double minor_hz = 100;
  double label_hz = 500;
};

// The smallest label step of 100, 200, 500, 1000, 2000 Hz whose labels (`label_px` wide at
// most) keep at least `gap_px` apart over a span `width` pixels wide; ticks every 50 Hz
// under 100-Hz labels, 100 Hz under 200 and 500, a quarter of the step above.
inline ScaleSteps ChooseScaleSteps(double low_hz, double high_hz, int width, int label_px, int gap_px) {
  constexpr double kSteps[] = {100, 200, 500, 1000, 2000};
  ScaleSteps s;
  s.label_hz = kSteps[std::size(kSteps) - 1];
  const double px_per_hz = high_hz > low_hz && width > 0 ? width / (high_hz - low_hz) : 0.0;
  for (double step : kSteps) {
    if (step * px_per_hz >= label_px + gap_px) {
      s.label_hz = step;
      break;
    }
  }
  s.minor_hz = s.label_hz <= 100 ? 50 : s.label_hz <= 500 ? 100 : s.label_hz / 4;
  return s;
}

// Rows the picture shows in `picture_h` pixel rows: one a pixel row, but never fewer than
// kWaterfallMinRowsShown nor more than are kept.
inline int RowsShown(int picture_h, int kept_rows) {
  return std::clamp(std::max(picture_h, kWaterfallMinRowsShown), 1, std::max(1, kept_rows));
}

// The pixel row of the row `age` rows older than the newest, in a picture `picture_h`
// high showing `shown` rows; -1 when it is out of the picture.
inline int YOfRowAge(long long age, int shown, int picture_h) {
  if (age < 0 || age >= shown || shown <= 0) return -1;
  return static_cast<int>((age * picture_h) / shown);
}

// Where a caption `caption_w` wide may go in the top corners of a picture `width` wide
// whose band (with its labels) takes the columns [band_x0, band_x1): the left edge x of
// the caption in the corner with more room, `margin` from the picture's edge and at least
// `margin` from the band; -1 when it fits in neither.
inline int CaptionX(int width, int caption_w, int band_x0, int band_x1, int margin) {
  const int left_room = band_x0 - 2 * margin;
  const int right_room = width - band_x1 - 2 * margin;
  const bool left_fits = caption_w <= left_room;
  const bool right_fits = caption_w <= right_room;
  if (right_fits && (!left_fits || right_room >= left_room)) return width - margin - caption_w;
  if (left_fits) return margin;
  return -1;
}

// The receive level bar `bar_w` pixels wide: how many of its pixels `dbfs` fills
// (kWaterfallLevelLowDbfs none, 0 dBFS all; NaN none), and the zone of pixel x (0 green,
// 1 yellow, 2 red) by the dBFS it stands for.
inline int LevelBarFill(double dbfs, int bar_w) {
  if (bar_w <= 0 || !(dbfs > kWaterfallLevelLowDbfs)) return 0;
  const double share = std::min(1.0, (dbfs - kWaterfallLevelLowDbfs) / -kWaterfallLevelLowDbfs);
  return static_cast<int>(std::lround(share * bar_w));
}
inline int LevelBarZone(int x, int bar_w) {
  if (bar_w <= 0) return 0;
  const double dbfs = kWaterfallLevelLowDbfs * (1.0 - (x + 0.5) / bar_w);
  return dbfs >= kWaterfallLevelHotDbfs ? 2 : dbfs >= kWaterfallLevelWarnDbfs ? 1 : 0;
}

// Where the band's labels go along the top of the picture, for a band drawn from column
// x0 to x1 with its centre at xc: the centre's label (`centre_w` wide) centred on xc; the
// low edge's (`low_w`) ending `gap` left of x0 and the high edge's (`high_w`) starting
// `gap` right of x1, each left out where it would run into the centre's. [left, right)
// spans the band and the labels shown, for CaptionX.
struct BandLabels {
  int centre_x = 0;
  int low_x = 0;
  bool low_shown = false;
  int high_x = 0;
  bool high_shown = false;
  int left = 0;
  int right = 0;
};

inline BandLabels PlaceBandLabels(int x0, int x1, int xc, int centre_w, int low_w, int high_w, int gap) {
  BandLabels b;
  b.centre_x = xc - centre_w / 2;
  const int centre_end = b.centre_x + centre_w;
  b.low_x = x0 - gap - low_w;
  b.high_x = x1 + gap;
  const auto overlaps = [&](int x, int w) { return x < centre_end && b.centre_x < x + w; };
  b.low_shown = !overlaps(b.low_x, low_w);
  b.high_shown = !overlaps(b.high_x, high_w);
  b.left = std::min(x0, b.centre_x);
  b.right = std::max(x1, centre_end);
  if (b.low_shown) b.left = std::min(b.left, b.low_x);
  if (b.high_shown) b.right = std::max(b.right, b.high_x + high_w);
  return b;
}

}  // namespace platform::waterfall_geometry
