// Sound devices and streams: 16-bit samples in the format the caller gives, moved in blocks.
//
// Devices are named by their position in the server's list (sources, monitors of outputs
// included, for input; sinks for output), or -1 for the server's default device, or by
// their id, which names the same device from one start to the next wherever it is in the
// list (a device that is gone is then missing, never another one in its place). A
// missing server, a bad position or a server that goes away is a failed result, never an
// exception or a hang: the server gets a short time to answer (about two seconds), a
// stream whose server is gone reports an error on its next read or write, and one whose
// server stops answering (frozen) reports it after kSoundStallMs. No call waits longer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class SoundDirection { Input, Output };

inline constexpr int kDefaultSoundDevice = -1;

// The longest a Read, Write or Drain waits for the server before the stream ends.
inline constexpr int kSoundStallMs = 2000;

// Why Open gave nullptr.
enum class SoundOpenError {
  None,          // opened
  NoServer,      // no server answered in time (none running, gone or frozen)
  NoSuchDevice,  // the server answered, but its list has no device at that position (with that id)
  Refused,       // a bad format or position, or the server refused the stream
};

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

// One device of the server's list.
struct SoundDevice {
  // What names the device from one start to the next (UTF-8, never empty): the server's
  // own name of it (PulseAudio: "alsa_output.usb-..."), or its product name (waveform
  // audio), " #2", " #3" added to the second and later devices of the same name.
  std::string id;
  std::string description;  // what the operator sees, as ListSoundDevices gives it (Windows-1251)
};

// The devices with their ids, in the server's order; empty as ListSoundDevices.
std::vector<SoundDevice> ListSoundDeviceIds(SoundDirection direction);

class SoundStream {
 public:
  // Opens device number `device` (-1: the default) in `format`. nullptr when it cannot be
  // opened or the format is out of range; then `error`, when given, says why.
  static std::unique_ptr<SoundStream> Open(SoundDirection direction, int device, const SoundFormat& format,
                                           SoundOpenError* error = nullptr);
  // Opens the device whose id (SoundDevice::id) is `id`, wherever it is in the list; an
  // empty id is the default device. NoSuchDevice when the list holds none with that id:
  // no other device is opened in its place.
  static std::unique_ptr<SoundStream> OpenById(SoundDirection direction, const std::string& id,
                                               const SoundFormat& format, SoundOpenError* error = nullptr);
  ~SoundStream();  // closes at once, never waits on the server; call Drain first to let output play out
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // Blocking: Read waits until all samples arrived, Write until all were accepted (the
  // server holds about four blocks ahead). 0 on success, -1 when the stream has ended
  // (server gone, no progress for kSoundStallMs, wrong direction); after -1 every
  // further call returns -1 at once.
  int Read(std::span<std::int16_t> samples);
  int Write(std::span<const std::int16_t> samples);

  // Waits until everything written has been played (at most kSoundStallMs). 0 or -1.
  int Drain();

  SoundDirection direction() const;

 private:
  struct Impl;
  explicit SoundStream(std::unique_ptr<Impl> impl);
  // The backend's half of Open and OpenById, for a device and format known to be in
  // range: the device with id `id` when it is not empty, else device `device`; on failure
  // nullptr with `why` set.
  static std::unique_ptr<SoundStream> OpenDevice(SoundDirection direction, int device, const std::string& id,
                                                 const SoundFormat& format, SoundOpenError& why);
  std::unique_ptr<Impl> impl_;
};

// Gives the second and later of devices with the same id " #2", " #3", ..., in list
// order, so that each id names one device (for the backends).
void MakeSoundDeviceIdsUnique(std::vector<SoundDevice>& devices);

}  // namespace platform
