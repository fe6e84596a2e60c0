#include "app/waterfall_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// How fast the floor follows a line's reading, per line of the normal speed: within a
// few lines either way. A signal does not lift the reading (it takes at most 77 % of
// the span, the reading lies below 90 % of it), and the noise coming back after a
// silence (the station's own transmission, a muted receiver) is at its colour at once.
constexpr double kFollow = 0.5;
constexpr int kNeighbours = 2;  // bins each side the power is smoothed over

// A bin's neighbourhood: +-kEmphasisBins, 125 Hz. Strong signals' lines: a bin's
// difference from the neighbourhood's mean counts twice where that mean lies
// kEmphasisFromDb above the noise, growing to it from kEmphasisStartDb. Weak ones: up to
// kWeakUpToDb above the noise (bin and neighbourhood alike) the neighbourhood's mean is
// shown, the bin's own level again from kWeakOverDb: the noise's speckle averages out
// over 17 bins more, and a signal a dB above it shows as a band of its own.
constexpr int kEmphasisBins = 8;
constexpr double kEmphasisStartDb = 8.0;
constexpr double kEmphasisFromDb = 16.0;
constexpr double kEmphasisGain = 1.0;
constexpr double kWeakUpToDb = 4.0;
constexpr double kWeakOverDb = 6.0;

constexpr double kDbPerLevel = (kWaterfallTopDb - kWaterfallFloorDb) / 255.0;

double PowerOfLevel(std::uint8_t v) { return std::pow(10.0, (kWaterfallFloorDb + v * kDbPerLevel) / 10.0); }

}  // namespace

WaterfallContrast::WaterfallContrast() : recent_(static_cast<std::size_t>(4 * kRowsAveragedPerLineRow)) {}

void WaterfallContrast::SetSpeed(WaterfallSpeed speed) {
  speed_ = speed;
  rows_ = 0;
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
  Powers& row = recent_[static_cast<std::size_t>(next_)];
  for (int i = 0; i < kWaterfallBins; ++i) row[static_cast<std::size_t>(i)] = PowerOfLevel(levels[i]);
  next_ = (next_ + 1) % static_cast<int>(recent_.size());
  held_ = std::min(held_ + 1, static_cast<int>(recent_.size()));
  if (++rows_ < RowsPerLine()) return false;
  rows_ = 0;
  // The mean of the latest rows, the newest first.
  const int n = std::min(held_, RowsAveraged());
  mean_.fill(0.0);
  for (int k = 1; k <= n; ++k) {
    const Powers& r = recent_[static_cast<std::size_t>((next_ - k + static_cast<int>(recent_.size())) % static_cast<int>(recent_.size()))];
    for (int i = 0; i < kWaterfallBins; ++i) mean_[static_cast<std::size_t>(i)] += r[static_cast<std::size_t>(i)];
  }
  for (double& p : mean_) p /= n;
  MakeLine(out);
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
      sum += w * mean_[static_cast<std::size_t>(j)];
      weight += w;
    }
    const double power = sum / weight;
    line_db_[static_cast<std::size_t>(i)] = power > 0 ? 10.0 * std::log10(power) : kWaterfallFloorDb;
  }

  std::copy(line_db_.begin(), line_db_.end(), sorted_.begin());
  const auto at = static_cast<std::ptrdiff_t>(kFloorQuantile * kWaterfallBins);
  std::nth_element(sorted_.begin(), sorted_.begin() + at, sorted_.end());
  const double reading = sorted_[static_cast<std::size_t>(at)];
  const double lines_per_normal = RowsPerLine() / 2.0;  // the followers' steps are per line of the normal speed
  if (std::isnan(floor_db_)) {
    floor_db_ = reading;
  } else {
    floor_db_ += std::min(1.0, kFollow * lines_per_normal) * (reading - floor_db_);
  }
  Shape();
  // The line's own strongest level: the line is a mean over a second or more already, and
  // once a strong signal has left it the noise is at its colour at once.
  top_db_ = *std::max_element(line_db_.begin(), line_db_.end());

  const double factor = ContrastFactor();
  const double base = std::max(floor_db_ + kNoiseAboveQuantileDb, top_db_ - kSpanDb * factor);
  constexpr double kLevelsPerUnit = 255.0 / (kBelowDb + kSpanDb);
  for (int i = 0; i < kWaterfallBins; ++i) {
    const double units = (line_db_[static_cast<std::size_t>(i)] - base) / factor + kBelowDb;
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(units * kLevelsPerUnit, 0.0, 255.0)));
  }
}

void WaterfallContrast::Shape() {
  // The neighbourhoods' means first (a running sum over the bins), then each bin.
  double sum = 0;
  int count = 0;
  int in = 0, out = -kEmphasisBins;
  for (int i = 0; i < kWaterfallBins; ++i) {
    for (; in <= std::min(i + kEmphasisBins, kWaterfallBins - 1); ++in, ++count) sum += line_db_[static_cast<std::size_t>(in)];
    for (; out < i - kEmphasisBins; ++out)
      if (out >= 0) {
        sum -= line_db_[static_cast<std::size_t>(out)];
        --count;
      }
    around_db_[static_cast<std::size_t>(i)] = sum / count;
  }
  const double noise = floor_db_ + kNoiseAboveQuantileDb;
  for (int i = 0; i < kWaterfallBins; ++i) {
    double& level = line_db_[static_cast<std::size_t>(i)];
    const double around = around_db_[static_cast<std::size_t>(i)];
    // Near the noise: the neighbourhood's mean, where the bin itself is no peak either.
    const double above = std::max(level, around) - noise;
    const double smooth = 1.0 - std::clamp((above - kWeakUpToDb) / (kWeakOverDb - kWeakUpToDb), 0.0, 1.0);
    // Well above it: the difference from the neighbourhood, twice.
    const double sharpen =
        std::clamp((around - noise - kEmphasisStartDb) / (kEmphasisFromDb - kEmphasisStartDb), 0.0, 1.0);
    level += smooth * (around - level) + kEmphasisGain * sharpen * (level - around);
  }
}
