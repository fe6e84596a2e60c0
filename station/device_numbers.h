#pragma once
// How the settings record (init.ini) and the device menus number sound devices, also
// printed by `veskor-cli devices`: the default device, then device k of the sound
// server's list at first + k; a device position of -1 is the default device.
#include <cstdint>

inline constexpr std::int32_t kCmdInputDefault = 401;
inline constexpr std::int32_t kCmdInputFirstDevice = kCmdInputDefault + 1;
inline constexpr std::int32_t kCmdOutputDefault = 501;
inline constexpr std::int32_t kCmdOutputFirstDevice = kCmdOutputDefault + 1;
// The window takes device ids up to first + kDeviceIdsPerDirection - 1 (417, 517).
inline constexpr std::int32_t kDeviceIdsPerDirection = 16;
inline constexpr std::int32_t kCmdInputLastDevice = kCmdInputFirstDevice + kDeviceIdsPerDirection - 1;
inline constexpr std::int32_t kCmdOutputLastDevice = kCmdOutputFirstDevice + kDeviceIdsPerDirection - 1;
