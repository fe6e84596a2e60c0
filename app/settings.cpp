#include "app/settings.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/system.h"
#include "station/station.h"

std::string SettingsPath(const std::string& home) {
  return home + platform::kPathSeparator + "init.ini";
}

bool ReadSettings(Station& st, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::array<unsigned char, kSettingsBytes> bytes{};
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  for (int i = 0; i < kSettingsCount; ++i) {
    // Bytes beyond the end of a short file keep the value's current bytes.
    auto v = static_cast<uint32_t>(st.move_v[i].load(std::memory_order_relaxed));
    for (int b = 0; b < 4; ++b) {
      const std::size_t at = static_cast<std::size_t>(i * 4 + b);
      if (at >= got) break;
      v = (v & ~(0xFFu << (8 * b))) | (static_cast<uint32_t>(bytes[at]) << (8 * b));
    }
    st.move_v[i].store(static_cast<int32_t>(v), std::memory_order_relaxed);
  }
  return true;
}

bool WriteSettings(const Station& st, const std::string& path) {
  std::array<unsigned char, kSettingsBytes> bytes{};
  for (int i = 0; i < kSettingsCount; ++i) {
    const auto v = static_cast<uint32_t>(st.move_v[i].load(std::memory_order_relaxed));
    for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(i * 4 + b)] = static_cast<unsigned char>(v >> (8 * b));
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// Saved values are taken as they are, so the subtraction wraps instead of overflowing.
static int32_t MinusWrapped(int32_t v, uint32_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) - k);
}

void DeriveDevices(Station& st) {
  st.InDECSW.store(MinusWrapped(st.move_v[1].load(), kCmdInputFirstDevice));
  st.OutDECSW.store(MinusWrapped(st.move_v[0].load(), kCmdOutputFirstDevice));
}
