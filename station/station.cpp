/*
 * Seeds the settings record with defaults; relaxed stores suffice while the object is still being
 * constructed.
 */
#include "station/station.h"

Station::Station() {
  static constexpr int32_t kDefaults[kSettingsCount] = {kCmdOutputDefault, kCmdInputDefault, kDefaultWindowPos, kDefaultWindowPos, 0, 0, 0, 0};
  for (int i = 0; i < kSettingsCount; ++i) settings_record[i].store(kDefaults[i], std::memory_order_relaxed);
}
