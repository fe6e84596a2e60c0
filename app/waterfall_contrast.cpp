#include "app/waterfall_contrast.h"

#include <algorithm>
#include <cmath>

namespace {
// How fast the floor follows a row's reading: at once downwards (a quieter band), over
// about two seconds of rows upwards.
constexpr double kRise = 0.05;
constexpr double kFall = 0.5;
constexpr double kLevelsPerDb = 255.0 / (kWaterfallTopDb - kWaterfallFloorDb);
}  // namespace

void WaterfallContrast::Map(const std::uint8_t* levels, std::uint8_t* out) {
  std::copy(levels, levels + kWaterfallBins, sorted_.begin());
  const auto at = static_cast<std::ptrdiff_t>(kFloorQuantile * kWaterfallBins);
  std::nth_element(sorted_.begin(), sorted_.begin() + at, sorted_.end());
  const double reading = sorted_[static_cast<std::size_t>(at)];
  if (floor_ < 0)
    floor_ = reading;
  else
    floor_ += (reading < floor_ ? kFall : kRise) * (reading - floor_);
  constexpr double kGain = (255.0 - kFloorLevel) / (kRangeDb * kLevelsPerDb);
  for (int i = 0; i < kWaterfallBins; ++i) {
    const double v = kFloorLevel + (levels[i] - floor_) * kGain;
    out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  }
}
