// The settings reader and the window placement made of what it read: the first 32
// bytes are a settings file (or less of one), the rest the screens, 16 bytes each
// (left, top, right, bottom as little-endian 32-bit values). Whatever they hold, the
// reader takes the bytes as they are, and a saved frame or position comes out wholly
// on one of the screens, within the size limits where the screen allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/settings.h"
#include "station/audio_format.h"

namespace {

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

bool OnAScreen(int64_t l, int64_t t, int64_t r, int64_t b, const std::vector<platform::RECT>& screens) {
  for (const platform::RECT& s : screens)
    if (s.right > s.left && s.bottom > s.top && l >= s.left && t >= s.top && r <= s.right && b <= s.bottom)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SettingsValues defaults = {kCmdOutputDefault, kCmdInputDefault, kDefaultWindowPos, kDefaultWindowPos, 0, 0, 0, 0};
  const std::size_t file = size < kSettingsBytes ? size : kSettingsBytes;
  const SettingsValues v = ParseSettings(data, size, defaults);
  // Bytes as they are: each value holds its four bytes, or the default's beyond the file.
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto u = static_cast<uint32_t>(v[i]);
    const auto d = static_cast<uint32_t>(defaults[i]);
    for (std::size_t b = 0; b < 4; ++b) {
      const std::size_t at = i * 4 + b;
      const auto byte = static_cast<uint8_t>(u >> (8 * b));
      Check(byte == (at < file ? data[at] : static_cast<uint8_t>(d >> (8 * b))));
    }
  }

  std::vector<platform::RECT> screens;
  for (std::size_t at = kSettingsBytes; at + 16 <= size && screens.size() < 4; at += 16)
    screens.push_back({Le32(data + at), Le32(data + at + 4), Le32(data + at + 8), Le32(data + at + 12)});
  const WindowSizeLimits limits{230, 130, 900, 600, 400, 200};
  const SettingsValues fit = FitWindowToScreens(v, screens, limits);

  Check(fit[0] == v[0] && fit[1] == v[1]);
  bool any_screen = false;
  for (const platform::RECT& s : screens) any_screen = any_screen || (s.right > s.left && s.bottom > s.top);
  if (!any_screen) {
    Check(fit == v);
    return 0;
  }
  if (v[2] != kDefaultWindowPos && v[3] != kDefaultWindowPos) {
    // A window of the creation size, or the part of it a small screen has room for.
    bool placed = false;
    for (const platform::RECT& s : screens) {
      if (s.right <= s.left || s.bottom <= s.top) continue;
      const int64_t w = std::min<int64_t>(limits.create_w, int64_t{s.right} - s.left);
      const int64_t h = std::min<int64_t>(limits.create_h, int64_t{s.bottom} - s.top);
      placed = placed || OnAScreen(fit[2], fit[3], int64_t{fit[2]} + w, int64_t{fit[3]} + h, {s});
    }
    Check(placed);
  } else {
    Check(fit[2] == v[2] && fit[3] == v[3]);
  }
  if (v[4] != 0 || v[5] != 0 || v[6] != 0 || v[7] != 0) {
    Check(OnAScreen(fit[4], fit[5], fit[6], fit[7], screens));
    const int64_t w = int64_t{fit[6]} - fit[4];
    const int64_t h = int64_t{fit[7]} - fit[5];
    Check(w > 0 && h > 0 && w <= limits.max_w && h <= limits.max_h);
  } else {
    Check(fit[4] == 0 && fit[5] == 0 && fit[6] == 0 && fit[7] == 0);
  }
  return 0;
}
