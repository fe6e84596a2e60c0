#include "app/settings.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/system.h"


std::string SettingsPath(const std::string& home) {
  return home + platform::kPathSeparator + "init.ini";
}

SettingsValues ParseSettings(const unsigned char* bytes, std::size_t size, const SettingsValues& current) {
  SettingsValues out = current;
  const std::size_t got = std::min<std::size_t>(size, kSettingsBytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Bytes beyond the end of a short file keep the value's current bytes.
    auto v = static_cast<uint32_t>(out[i]);
    for (std::size_t b = 0; b < 4; ++b) {
      const std::size_t at = i * 4 + b;
      if (at >= got) break;
      v = (v & ~(0xFFu << (8 * b))) | (static_cast<uint32_t>(bytes[at]) << (8 * b));
    }
    out[i] = static_cast<int32_t>(v);
  }
  return out;
}

bool ReadSettings(SettingsValues& record, const std::string& path, platform::FileRead* how) {
  std::string bytes;
  const platform::FileRead read = platform::ReadRegularFile(path, kSettingsBytes, bytes);
  if (how != nullptr) *how = read;
  if (read != platform::FileRead::Ok) return false;
  record = ParseSettings(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), record);
  // A device id the menus never give (a zeroed or damaged file) is the default device's,
  // and is written back as such.
  const DeviceChoice devices = DeriveDevices(record);
  if (devices.output < 0) record[0] = kCmdOutputDefault;
  if (devices.input < 0) record[1] = kCmdInputDefault;
  return true;
}

bool WriteSettings(const SettingsValues& v, const std::string& path) {
  std::array<char, kSettingsBytes> bytes{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto u = static_cast<uint32_t>(v[i]);
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(static_cast<unsigned char>(u >> (8 * b)));
  }
  return platform::ReplaceFileAtomically(path, std::string_view(bytes.data(), bytes.size()));
}

// The position an id of the device menu names: -1 for the default item and for any id
// the menu never gives.
static int32_t DevicePosition(int32_t id, int32_t first_device, int32_t last_device) {
  return id >= first_device && id <= last_device ? id - first_device : -1;
}

DeviceChoice DeriveDevices(const SettingsValues& record) {
  return {DevicePosition(record[1], kCmdInputFirstDevice, kCmdInputLastDevice),
          DevicePosition(record[0], kCmdOutputFirstDevice, kCmdOutputLastDevice)};
}

// ---------------------------------------------------------------- window on the screens

namespace {

// Rectangles in 64-bit arithmetic: no saved value can overflow it.
struct Box {
  int64_t left, top, right, bottom;
  int64_t w() const { return right - left; }
  int64_t h() const { return bottom - top; }
};

Box ToBox(const platform::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Products of sides and distances are taken of values cut to 2^30, so they never
// overflow; only absurd geometry (no real screen) is compared coarsely.
constexpr int64_t kSideCap = int64_t{1} << 30;

int64_t Overlap(const Box& a, const Box& b) {
  const int64_t w = std::min(std::min(a.right, b.right) - std::max(a.left, b.left), kSideCap);
  const int64_t h = std::min(std::min(a.bottom, b.bottom) - std::max(a.top, b.top), kSideCap);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the centres.
int64_t CentreDistance(const Box& a, const Box& b) {
  const int64_t dx = std::clamp((a.left + a.right) / 2 - (b.left + b.right) / 2, -kSideCap, kSideCap);
  const int64_t dy = std::clamp((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2, -kSideCap, kSideCap);
  return dx * dx + dy * dy;
}

// The screen the box overlaps most, else the nearest one.
const Box& ScreenFor(const Box& box, const std::vector<Box>& screens) {
  const Box* best = &screens.front();
  int64_t best_overlap = -1;
  for (const Box& s : screens) {
    const int64_t o = Overlap(box, s);
    if (o > best_overlap) best_overlap = o, best = &s;
  }
  if (best_overlap > 0) return *best;
  for (const Box& s : screens)
    if (CentreDistance(box, s) < CentreDistance(box, *best)) best = &s;
  return *best;
}

// The box no larger than the screen and moved wholly onto it.
Box PlaceOn(Box box, const Box& screen) {
  const int64_t w = std::min(box.w(), screen.w());
  const int64_t h = std::min(box.h(), screen.h());
  const int64_t left = std::clamp(box.left, screen.left, screen.right - w);
  const int64_t top = std::clamp(box.top, screen.top, screen.bottom - h);
  return {left, top, left + w, top + h};
}

int32_t To32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

SettingsValues FitWindowToScreens(const SettingsValues& values, const std::vector<platform::RECT>& screens,
                                  const WindowSizeLimits& limits) {
  std::vector<Box> areas;
  for (const platform::RECT& r : screens)
    if (r.right > r.left && r.bottom > r.top) areas.push_back(ToBox(r));
  SettingsValues out = values;
  if (areas.empty()) return out;

  // The position of creation: a window of the creation size at it.
  const int64_t x = values[2], y = values[3];
  if (x != kDefaultWindowPos && y != kDefaultWindowPos) {
    const Box at{x, y, x + limits.create_w, y + limits.create_h};
    const Box placed = PlaceOn(at, ScreenFor(at, areas));
    out[2] = To32(placed.left);
    out[3] = To32(placed.top);
  }

  // The frame: sized within the limits (a wrapped or reversed one counts as the
  // smallest), then placed on its screen.
  if (values[4] != 0 || values[5] != 0 || values[6] != 0 || values[7] != 0) {
    const int64_t left = values[4], top = values[5];
    const int64_t w = std::clamp<int64_t>(int64_t{values[6]} - left, limits.min_w, limits.max_w);
    const int64_t h = std::clamp<int64_t>(int64_t{values[7]} - top, limits.min_h, limits.max_h);
    const Box frame{left, top, left + w, top + h};
    const Box placed = PlaceOn(frame, ScreenFor(frame, areas));
    out[4] = To32(placed.left);
    out[5] = To32(placed.top);
    out[6] = To32(placed.right);
    out[7] = To32(placed.bottom);
  }
  return out;
}

void FitWindowSettings(SettingsValues& record, const std::vector<platform::RECT>& screens,
                       const WindowSizeLimits& limits) {
  record = FitWindowToScreens(record, screens, limits);
}
