#pragma once
// The rig's dial frequency and mode as CAT last read them, handed from the keying (on
// the playback thread) to the station core, which stamps every frame and state with it;
// and the core's requests for a fresh reading (at each frame), handed back. A short lock
// guards the reading; it is never held across anything else.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct DialState {
  std::int64_t hz = 0;  // the dial, Hz; 0 not known (no CAT, or the rig did not answer)
  std::string mode;     // the rig's mode ("USB", "PKTUSB", ...), empty when not known
  bool operator==(const DialState&) const = default;
};

// The frequency on the air of audio at `audio_hz` with the dial at `dial`: the dial plus
// the audio on an upper sideband (and in any mode but a lower one), the dial less the
// audio on a lower sideband ("LSB", "PKTLSB", "CWR"…: any mode the library names with
// "LSB" in it). 0 when the dial is not known.
inline double RadioFrequencyHz(const DialState& dial, double audio_hz) {
  if (dial.hz <= 0) return 0.0;
  const bool lower = dial.mode.find("LSB") != std::string::npos;
  return static_cast<double>(dial.hz) + (lower ? -audio_hz : audio_hz);
}

class RigDial {
 public:
  // The keying: a new reading (0 Hz: none).
  void Set(const DialState& d) {
    std::lock_guard<std::mutex> guard(lock_);
    if (d == latest_) return;
    latest_ = d;
    version_.fetch_add(1);
  }
  DialState Latest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return latest_;
  }
  // Changes with every new reading.
  std::uint32_t Version() const { return version_.load(); }

  // The core asks for a fresh reading; the keying takes the request when it sees the
  // count change.
  void AskForReading() { requests_.fetch_add(1); }
  std::uint32_t Requests() const { return requests_.load(); }

 private:
  mutable std::mutex lock_;
  DialState latest_;
  std::atomic<std::uint32_t> version_{0};
  std::atomic<std::uint32_t> requests_{0};
};
