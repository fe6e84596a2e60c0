#include "app/waterfall_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// How fast the floor follows a line's reading, per line of the normal speed: at once
// downwards (a quieter band), over about two seconds upwards.
constexpr double kRise = 0.05;
constexpr double kFall = 0.5;
// How fast the top falls back after a strong signal, dB a second.
constexpr double kTopFallDbPerSecond = 3.0;
// How far the power is followed over the rows: the share of each new row, at the
// fast speed (a quarter second at twenty rows a second); the slower speeds take
// proportionally less, so a line's own rows count as much at every speed.
constexpr double kFollowFast = 0.2;
constexpr int kNeighbours = 2;  // bins each side the power is smoothed over
constexpr double kSettlingLines = 20;  // lines of the normal speed the picture needs to settle

constexpr double kDbPerLevel = (kWaterfallTopDb - kWaterfallFloorDb) / 255.0;
constexpr double kRowsPerSecond = 8000.0 / kWaterfallRowSamples;

double PowerOfLevel(std::uint8_t v) { return std::pow(10.0, (kWaterfallFloorDb + v * kDbPerLevel) / 10.0); }

}  // namespace

void WaterfallContrast::SetSpeed(WaterfallSpeed speed) {
  speed_ = speed;
  rows_ = 0;
  summed_.fill(0.0);
}

void WaterfallContrast::SetContrast(WaterfallContrastLevel contrast) { contrast_ = contrast; }

int WaterfallContrast::RowsPerLine() const {
  switch (speed_) {
    case WaterfallSpeed::Slow:
      return 4;
    case WaterfallSpeed::Fast:
      return 1;
    case WaterfallSpeed::Normal:
      break;
  }
  return 2;
}

double WaterfallContrast::ContrastFactor() const {
  switch (contrast_) {
    case WaterfallContrastLevel::Low:
      return 1.5;
    case WaterfallContrastLevel::High:
      return 0.65;
    case WaterfallContrastLevel::Normal:
      break;
  }
  return 1.0;
}

bool WaterfallContrast::Add(const std::uint8_t* levels, std::uint8_t* out) {
  const int per_line = RowsPerLine();
  const double share = kFollowFast / per_line;
  for (int i = 0; i < kWaterfallBins; ++i) {
    const double power = PowerOfLevel(levels[i]);
    double& f = followed_[static_cast<std::size_t>(i)];
    f = following_ ? f + share * (power - f) : power;
    summed_[static_cast<std::size_t>(i)] += f;
  }
  following_ = true;
  if (++rows_ < per_line) return false;
  MakeLine(out);
  rows_ = 0;
  summed_.fill(0.0);
  return true;
}

void WaterfallContrast::MakeLine(std::uint8_t* out) {
  // Over the neighbouring bins, weighted 1 2 3 2 1.
  for (int i = 0; i < kWaterfallBins; ++i) {
    double sum = 0, weight = 0;
    for (int d = -kNeighbours; d <= kNeighbours; ++d) {
      const int j = i + d;
      if (j < 0 || j >= kWaterfallBins) continue;
      const double w = kNeighbours + 1 - std::abs(d);
      sum += w * summed_[static_cast<std::size_t>(j)];
      weight += w;
    }
    const double power = sum / (weight * rows_);
    line_db_[static_cast<std::size_t>(i)] = power > 0 ? 10.0 * std::log10(power) : kWaterfallFloorDb;
  }

  std::copy(line_db_.begin(), line_db_.end(), sorted_.begin());
  const auto at = static_cast<std::ptrdiff_t>(kFloorQuantile * kWaterfallBins);
  std::nth_element(sorted_.begin(), sorted_.begin() + at, sorted_.end());
  const double reading = sorted_[static_cast<std::size_t>(at)];
  const double lines_per_normal = RowsPerLine() / 2.0;  // the followers' steps are per line of the normal speed
  if (std::isnan(floor_db_)) {
    floor_db_ = reading;
    top_db_ = reading;
    settling_lines_ = 0;
  } else {
    // Over the first seconds the smoothing itself settles: the floor follows both ways.
    const bool settling = settling_lines_ * lines_per_normal < kSettlingLines;
    const double step = reading < floor_db_ || settling ? kFall : kRise;
    floor_db_ += std::min(1.0, step * lines_per_normal) * (reading - floor_db_);
  }
  ++settling_lines_;
  const double strongest = *std::max_element(line_db_.begin(), line_db_.end());
  top_db_ = std::max(strongest, top_db_ - kTopFallDbPerSecond * RowsPerLine() / kRowsPerSecond);

  const double factor = ContrastFactor();
  const double base = std::max(floor_db_ + kNoiseAboveQuantileDb, top_db_ - kSpanDb * factor);
  constexpr double kLevelsPerUnit = 255.0 / (kBelowDb + kSpanDb);
  for (int i = 0; i < kWaterfallBins; ++i) {
    const double units = (line_db_[static_cast<std::size_t>(i)] - base) / factor + kBelowDb;
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(units * kLevelsPerUnit, 0.0, 255.0)));
  }
}
