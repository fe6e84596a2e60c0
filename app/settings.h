// The settings file "init.ini": the eight values of move_v as 32 bytes, signed 32-bit
// little-endian integers in index order, in the start directory.
#pragma once

#include <string>

struct Station;

inline constexpr int kSettingsBytes = 32;

// HomeDirect joined with "init.ini".
std::string SettingsPath(const std::string& home);

// Reads at most 32 bytes into the start of move_v, taken as they are; a shorter file
// replaces only the values (and bytes) it holds. False when the file does not open:
// the record keeps what it had.
bool ReadSettings(Station& st, const std::string& path);

// Writes the whole record, exactly 32 bytes, replacing the file. False when it cannot.
bool WriteSettings(const Station& st, const std::string& path);

// Device numbers from the saved menu ids: InDECSW = move_v[1] - kCmdInputFirstDevice,
// OutDECSW = move_v[0] - kCmdOutputFirstDevice (-1 is the default device).
void DeriveDevices(Station& st);
