// The waterfall's colours, shared by the window-system backends: a picture level 0..255
// becomes 0xRRGGBB. The picture's levels (app/waterfall_contrast.h) put the noise floor
// at 23, and every 7.7 levels above it are a dB (at the normal contrast): the noise
// dark blue, a signal a dB or two above it lighter blue, then cyan, yellow from 5.6 dB
// (an 8/1000 signal at 0 dB SNR), orange, red from 17.5 dB, and white at the top, 30 dB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {

constexpr std::uint32_t WaterfallLevelRgb(int v) {
  struct Stop {
    int at, r, g, b;
  };
  constexpr Stop kStops[] = {{0, 0, 0, 25},     {23, 0, 0, 100},    {34, 0, 40, 200},   {44, 0, 130, 255},
                             {55, 0, 230, 255}, {66, 255, 255, 0},  {110, 255, 140, 0}, {158, 240, 0, 0},
                             {255, 255, 255, 255}};
  if (v <= 0) return static_cast<std::uint32_t>((kStops[0].r << 16) | (kStops[0].g << 8) | kStops[0].b);
  for (std::size_t i = 1; i < std::size(kStops); ++i) {
    if (v <= kStops[i].at) {
      const Stop& a = kStops[i - 1];
      const Stop& b = kStops[i];
      const int t = v - a.at;
      const int d = b.at - a.at;
      const int r = a.r + (b.r - a.r) * t / d;
      const int g = a.g + (b.g - a.g) * t / d;
      const int bl = a.b + (b.b - a.b) * t / d;
      return static_cast<std::uint32_t>((r << 16) | (g << 8) | bl);
    }
  }
  return 0xFFFFFFu;
}

}  // namespace platform
