// The station's local API as the program runs it: the server started and stopped with
// the operator's choice ("api = on" in veskor.conf, its menu item), wired to the
// station; the `set` requests it takes handed to the window, which applies them on its
// timer as menu choices; the keying method it reports. The server's own threads do the
// rest (api/server.h).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "api/server.h"
#include "app/station_options.h"
#include "core/station_core.h"
#include "station/sound_lines.h"

class ApiControl {
 public:
  // `core`, `sound` and the folder outlive this.
  ApiControl(StationCore& core, const SoundLines& sound, std::string data_folder);
  ~ApiControl();
  ApiControl(const ApiControl&) = delete;
  ApiControl& operator=(const ApiControl&) = delete;

  // Starts the server at `port` (a running one is stopped first); empty on success,
  // else why, Windows-1251, for the status bar.
  std::string Start(int port);
  void Stop();
  bool Running() const;
  int port() const;

  // The keying of veskor.conf, as `state` reports it (GUI thread, at every change).
  void SetKeying(const StationOptions& options);

  // The next `set` request a client made, taken by the window's timer (GUI thread).
  bool TakeSettingsChange(api::SettingsChange& out);

 private:
  api::StationLink Link();

  StationCore& core_;
  const SoundLines& sound_;
  const std::string data_folder_;
  mutable std::mutex server_lock_;  // the GUI thread and the close fallback may both stop it
  std::unique_ptr<api::Server> server_;
  std::atomic<int> keying_{0};  // radio::PttMethod
  std::mutex changes_lock_;
  std::deque<api::SettingsChange> changes_;
};

// Why `change` cannot be applied with the mode `mode` (UTF-8), empty when it can: the
// centre must lie in the mode's range (app/centre_choice.h).
std::string CheckSettingsChange(const api::SettingsChange& change, unsigned mode);

// `change` applied to `options` as the menus and the centre's form would apply it.
void ApplySettingsChange(const api::SettingsChange& change, StationOptions& options);
