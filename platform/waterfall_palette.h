// The waterfall's colours, shared by the window-system backends: a level 0..255
// becomes 0xRRGGBB, dark blue through blue, cyan and yellow to white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace platform {

constexpr std::uint32_t WaterfallLevelRgb(int v) {
  struct Stop {
    int at, r, g, b;
  };
  constexpr Stop kStops[] = {{0, 0, 0, 24}, {64, 0, 0, 160}, {128, 0, 170, 220}, {192, 240, 230, 0}, {255, 255, 255, 255}};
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
