/*
 * Owns the running API server and carries setting changes from its socket thread to whoever polls
 * for them. Start gives the server references to the core's objects and callbacks into this
 * object; a posted change waits in a locked queue until TakeSettingsChange pops it, and
 * ApplySettingsChange writes it into the options. The server pointer and the queue have separate
 * mutexes.
 */
#include "app/api_control.h"

#include <utility>

#include "app/archive_files.h"
#include "app/centre_choice.h"
#include "rig/ptt.h"
#include "text/cp1251.h"

ApiControl::ApiControl(StationCore& core, const SoundLines& sound, std::string data_folder)
    : core_(core), sound_(sound), data_folder_(std::move(data_folder)) {}

ApiControl::~ApiControl() { Stop(); }

// The callbacks capture `this` and run on the server's socket thread, so the server must be gone
// before this object's members are; the destructor's Stop sees to that.
api::StationLink ApiControl::Link() {
  api::StationLink link{core_.events(), core_.send_queue(), core_.transmit_path(), core_.flags(), sound_,
                        core_.rig_dial()};
  link.applied = [this] { return core_.AppliedSetup(); };
  link.keying = [this] { return std::string(radio::PttMethodName(static_cast<radio::PttMethod>(keying_.load()))); };
  link.check_settings = CheckSettingsChange;
  link.post_settings = [this](const api::SettingsChange& change) {
    std::lock_guard<std::mutex> guard(changes_lock_);
    changes_.push_back(change);
  };
  link.archive_path = ArchivePath(data_folder_);
  return link;
}

std::string ApiControl::Start(int port) {
  // The old server goes first: its destructor removes api.token, which would otherwise delete the
  // file the new one had just written.
  Stop();
  std::string error;
  std::unique_ptr<api::Server> server = api::Server::Start(Link(), data_folder_, port, error);
  if (server == nullptr) return text::Utf8ToCp1251Lossy(error);
  std::lock_guard<std::mutex> guard(server_lock_);
  server_ = std::move(server);
  return "";
}

void ApiControl::Stop() {
  std::unique_ptr<api::Server> stopped;
  {
    std::lock_guard<std::mutex> guard(server_lock_);
    // The move leaves server_ null, so Running and port report a stopped server while its threads
    // are still ending.
    stopped = std::move(server_);
  }
  // Its threads are joined outside the lock.
}

bool ApiControl::Running() const {
  std::lock_guard<std::mutex> guard(server_lock_);
  return server_ != nullptr;
}

int ApiControl::port() const {
  std::lock_guard<std::mutex> guard(server_lock_);
  return server_ != nullptr ? server_->port() : 0;
}

void ApiControl::SetKeying(const StationOptions& options) {
  radio::PttMethod method = radio::PttMethod::None;
  radio::ParsePttMethod(options.ptt_method, method);
  keying_.store(static_cast<int>(method));
}

// Oldest change first, one a call; `out` is left untouched when it returns false.
bool ApiControl::TakeSettingsChange(api::SettingsChange& out) {
  std::lock_guard<std::mutex> guard(changes_lock_);
  if (changes_.empty()) return false;
  out = changes_.front();
  changes_.pop_front();
  return true;
}

std::string CheckSettingsChange(const api::SettingsChange& change, unsigned mode) {
  // A mode alone passes whatever the centre, because ApplySettingsChange refits the centre
  // afterwards.
  if (!change.centre_hz) return "";
  const CentreRange range = CentreRangeOf(mode);
  if (*change.centre_hz >= range.low_hz && *change.centre_hz <= range.high_hz) return "";
  return "Центр " + std::to_string(*change.centre_hz) + " Гц вне полосы режима: от " + std::to_string(range.low_hz) +
         " до " + std::to_string(range.high_hz) + " Гц";
}

void ApplySettingsChange(const api::SettingsChange& change, StationOptions& options) {
  if (change.mode) options.mode = static_cast<int>(*change.mode);
  if (change.centre_hz) options.centre_hz = *change.centre_hz;
  if (change.receivers)
    options.receiver = *change.receivers == ReceiverChoice::Classic ? "classic"
                       : *change.receivers == ReceiverChoice::Deep  ? "deep"
                                                                     : "both";
  // A wider mode may not fit at the centre: the centre moves, as with the menu.
  FitCentreToMode(options);
}
