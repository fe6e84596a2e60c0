// The settings file "init.ini": the window's eight values (the settings record) as 32
// bytes, signed 32-bit little-endian integers in index order, in the data folder:
//   [0] output device command id (501 the default device, 502 + k device k)
//   [1] input device command id (401 the default device, 402 + k device k)
//   [2..3] window position, [4..7] window frame rectangle (left, top, right, bottom).
// The record belongs to the GUI thread.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/ui.h"
#include "station/device_numbers.h"

inline constexpr int kSettingsBytes = 32;
inline constexpr int kSettingsValues = 8;
using SettingsValues = std::array<std::int32_t, kSettingsValues>;

inline constexpr std::int32_t kDefaultWindowPos = INT32_MIN;  // "let the window system choose"

// The record of a first start: default devices, the window where the system puts it.
inline constexpr SettingsValues kDefaultSettings = {kCmdOutputDefault, kCmdInputDefault, kDefaultWindowPos,
                                                    kDefaultWindowPos, 0, 0, 0, 0};

// data_folder joined with "init.ini".
std::string SettingsPath(const std::string& home);

// The record after reading `size` bytes of a settings file over `current`: at most the
// first 32 bytes count, taken as they are; bytes beyond a short file keep those of
// `current`. Pure, for the reader and its fuzzing.
SettingsValues ParseSettings(const unsigned char* bytes, std::size_t size, const SettingsValues& current);

// Reads at most 32 bytes into the start of settings_record, taken as they are (but for a
// device id the menus never give, which becomes the default device's id); a shorter file
// replaces only the values (and bytes) it holds. False when the file does not open, or
// is not a regular file (a FIFO, a device: never opened for reading): the record keeps
// what it had. `how` (may be null) tells what the read found.
bool ReadSettings(SettingsValues& record, const std::string& path, platform::FileRead* how = nullptr);

// Writes the whole record, exactly 32 bytes, replacing the file atomically (a temporary
// file flushed to the disk, then renamed). False when it cannot; the old file stays.
bool WriteSettings(const SettingsValues& record, const std::string& path);

// Device numbers from the saved menu ids: input = record[1] - kCmdInputFirstDevice,
// output = record[0] - kCmdOutputFirstDevice (-1 is the default device). An id the
// window does not give (a zeroed or damaged file: 0, 400, 418, ...) reads as the
// default device.
struct DeviceChoice {
  std::int32_t input;
  std::int32_t output;
};
DeviceChoice DeriveDevices(const SettingsValues& record);

// The window's sizes: the smallest and largest outer frame, and the size at creation.
struct WindowSizeLimits {
  int min_w = 0, min_h = 0;
  int max_w = 0, max_h = 0;
  int create_w = 0, create_h = 0;
};

// The window's saved position (values 2, 3) and frame (values 4..7) made usable on the
// screens (their work areas, screen coordinates): a frame is sized within the limits and
// the screen, then moved wholly onto the screen it overlaps most (the nearest one when
// it overlaps none); the position is placed so that a window of the creation size there
// lies on a screen. A position of "let the window system choose" and a frame of zeros
// (none saved) stay. Without screens the values stay too. Pure, for the fuzzing; the
// device ids (values 0, 1) are untouched.
SettingsValues FitWindowToScreens(const SettingsValues& values, const std::vector<platform::RECT>& screens,
                                  const WindowSizeLimits& limits);

// FitWindowToScreens on the station's record.
void FitWindowSettings(SettingsValues& record, const std::vector<platform::RECT>& screens,
                       const WindowSizeLimits& limits);
