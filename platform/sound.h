// Sound devices and streams: 16-bit samples in the format the caller gives, moved in blocks.
//
// Devices are named by their position in the server's list (sources, monitors of outputs
// included, for input; sinks for output), or -1 for the server's default device. A
// missing server, a bad position or a server that goes away is a failed result, never an
// exception or a hang: the server gets a short time to answer, and a stream whose server
// is gone reports an error on its next read or write.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class SoundDirection { Input, Output };

inline constexpr int kDefaultSoundDevice = -1;

// A stream's format: 16-bit samples, `channels` interleaved, `rate` per second,
// handed over `block` samples (per channel) at a time. The server converts
// from and to the device's own format.
struct SoundFormat {
  int rate;      // samples per second, 1000..192000
  int channels;  // 1..8
  int block;     // samples per channel in one read or write the caller makes, 1..65536
};

// The device descriptions (Windows-1251) in the server's order; empty when no server
// answers within about two seconds.
std::vector<std::string> ListSoundDevices(SoundDirection direction);

class SoundStream {
 public:
  // Opens device number `device` (-1: the default) in `format`. nullptr when it cannot be
  // opened or the format is out of range.
  static std::unique_ptr<SoundStream> Open(SoundDirection direction, int device, const SoundFormat& format);
  ~SoundStream();  // closes at once; call Drain first to let output play out
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Blocking: Read waits until all samples arrived, Write until all were accepted (the
  // server holds about two blocks ahead). 0 on success, -1 when the stream has ended
  // (server gone, wrong direction); after -1 every further call returns -1 at once.
  int Read(std::span<std::int16_t> samples);
  int Write(std::span<const std::int16_t> samples);

  // Waits until everything written has been played. 0 or -1.
  int Drain();

  SoundDirection direction() const;

 private:
  struct Impl;
  explicit SoundStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
