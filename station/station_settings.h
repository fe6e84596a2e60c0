#pragma once
// The operator's choices the station's threads follow, as one snapshot published by
// the window at one point (a menu choice, a click, start-up) and read whole by the
// threads: the driver rebuilds the modem for another mode or centre and reopens
// devices, the link thread takes the transmit level at each transmission's start.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One receiver of the Olivia signal: the classic one every station has, or the deep one.
enum class ReceiverKind { Classic, Deep };
// Which receivers a station runs on the same audio: both together (the default), or one.
enum class ReceiverChoice { Both, Deep, Classic };

struct StationSettings {
  unsigned mode_number = 102;  // of the modem's mode catalogue (8 tones in 1000 Hz)
  double centre_hz = 1500.0;   // centre of the signal for sending and receiving
  double tx_level_db = -3.0;   // transmit level, dB relative to the modem's full output (<= 0)
  ReceiverChoice receivers = ReceiverChoice::Both;
  bool only_my_centre = false;  // hear only the centre and mode, not the whole band
  int32_t input_device = -1;   // capture device: position in the server's list, -1 the default
  int32_t output_device = -1;  // playback device, likewise
  // The chosen devices by id (platform::SoundDevice::id), which wins over the position: a
  // device the server does not list is missing, never replaced by another. Empty: by
  // position. With the names the operator chose them by (Windows-1251), to say which one
  // is missing.
  std::string input_device_id;
  std::string output_device_id;
  std::string input_device_name;
  std::string output_device_name;
  bool operator==(const StationSettings&) const = default;
};

// The latest snapshot: any thread publishes or reads; a reader keeps the snapshot it
// got for as long as it likes, whatever is published meanwhile.
class SettingsBoard {
 public:
  SettingsBoard() : latest_(std::make_shared<const StationSettings>()) {}
  explicit SettingsBoard(const StationSettings& s) : latest_(std::make_shared<const StationSettings>(s)) {}

  void Publish(const StationSettings& s) {
    auto next = std::make_shared<const StationSettings>(s);
    std::lock_guard<std::mutex> guard(lock_);
    latest_ = std::move(next);
    version_.fetch_add(1);
  }
  std::shared_ptr<const StationSettings> Latest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return latest_;
  }
  // Changes on every Publish: a reader can tell a new snapshot without taking one.
  uint32_t Version() const { return version_.load(); }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const StationSettings> latest_;
  std::atomic<uint32_t> version_{0};
};
