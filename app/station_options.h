// The second settings file "veskor.conf" beside init.ini: what the 32-byte record has
// no room for (mode, centre, levels, receiver, keying). UTF-8 text, one "key = value"
// per line; "#" starts a comment line. Reading never fails: a missing, damaged or
// foreign file, an unknown key or a value out of range leaves that setting at its
// default, and something other than a regular file there (a FIFO, a device) is never
// opened for reading. Writing replaces the file atomically (through a symbolic link to
// its target), changes only the values of the known keys and keeps every other line,
// unknown keys and comments included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "station/station_settings.h"

#include <cstdint>

struct StationOptions {
  // Olivia mode number of the modem's mode table, 93..111 (8/1000 is 102).
  int mode = 102;
  // Centre of the signal for sending and receiving, Hz, 500..2500.
  int centre_hz = 1500;
  // Transmit level relative to the modem's full output, dB, -30..0.
  double tx_level_db = -3.0;
  // Receivers: "both" (the default: the deep and the classic one on the same audio,
  // each frame kept once), "deep" or "classic" (the Olivia receiver every station has)
  // alone; "default" from earlier files reads as the default.
  std::string receiver = "both";
  // "on": the station hears only its own centre and mode (its receivers' search around
  // the centre, as a single-centre station), for slow machines; "off" (the default):
  // every signal of the band in the seven modes used most as well.
  std::string only_my_centre = "off";

  // Keying the transceiver: "none" (VOX or by hand), "cat", "rts" or "dtr".
  std::string ptt_method = "none";
  int rig_model = 1;          // rig model number of the rig-control library
  std::string rig_port;       // serial device, or host:port of a network rig daemon
  int rig_speed = 0;          // serial speed, baud; 0 = the rig's own default
  int ptt_lead_ms = 50;       // keyed this long before the first sample, 0..1000

  // The waterfall's share of the height the window's panes and waterfall divide, as the
  // operator dragged it: kMinWaterfallShare..kMaxWaterfallShare.
  double waterfall_share = 0.45;
  // The waterfall's speed ("slow", "normal", "fast": 5, 10, 20 lines a second) and
  // contrast ("low", "normal", "high").
  std::string waterfall_speed = "normal";
  std::string waterfall_contrast = "normal";
  // The window was maximised when last seen (init.ini keeps its normal frame).
  bool window_maximised = false;

  // The sound devices chosen in the menus, by the id the sound system keeps for each
  // (platform::SoundDevice::id), beside the menu ids of init.ini; with the names they
  // were chosen by, to say which one is missing. Empty: the device of init.ini's menu id.
  std::string input_device;
  std::string input_device_name;
  std::string output_device;
  std::string output_device_name;

  // The local API for other programs ("on" or "off") and its port on the loopback.
  std::string api = "off";
  int api_port = 7355;  // api::kDefaultPort

  bool operator==(const StationOptions&) const = default;
};

inline constexpr const char* kStationOptionsFileName = "veskor.conf";
inline constexpr double kMinWaterfallShare = 0.1;
inline constexpr double kMaxWaterfallShare = 0.9;

// data_folder joined with "veskor.conf".
std::string StationOptionsPath(const std::string& home);

// The settings a file's text gives over the defaults. Pure, for the reader and its
// fuzzing.
StationOptions ParseStationOptions(std::string_view text);

// The file's text for these settings; ParseStationOptions reads it back unchanged.
std::string FormatStationOptions(const StationOptions& options);

// `old_text` with the values of the known keys set to `options`: every line of another
// kind stays as it is, and a known key it lacks is added at the end. Pure; an empty old
// text gives FormatStationOptions.
std::string UpdateStationOptionsText(std::string_view old_text, const StationOptions& options);

// The largest veskor.conf read: a larger file is not one of ours (or is damaged).
inline constexpr std::size_t kMaxStationOptionsBytes = 64 * 1024;

// The settings of the file at `path`: the defaults when it does not open, holds more
// than kMaxStationOptionsBytes (TooLarge: nothing of it is read) or nothing usable. `how`
// (may be null) tells what the read found.
StationOptions ReadStationOptions(const std::string& path, platform::FileRead* how = nullptr);

// Replaces the file atomically with its text updated for `options`; false (the old file
// stays) when it cannot, when it cannot be read whole (larger than
// kMaxStationOptionsBytes, unreadable), is read-only, or is not a regular file.
bool WriteStationOptions(const std::string& path, const StationOptions& options);

// The receivers a veskor.conf word names ("both", "deep", "classic").
ReceiverChoice ReceiverChoiceOf(const std::string& word);
// The snapshot the station's threads follow: these choices, the devices of the settings
// record, and the devices' ids and names (in Windows-1251) of these options.
StationSettings SettingsOf(const StationOptions& options, std::int32_t input_device, std::int32_t output_device);
