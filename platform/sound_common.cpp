// The backend-neutral half of platform/sound.h: the checks of a request to open a stream,
// before the backend's OpenDevice asks the sound system.
#include "platform/sound.h"

#include <map>
#include <string>

namespace platform {

namespace {

// Checks a request to open a stream before handing it to the backend's OpenDevice, and numbers
// devices that share an id. Open and OpenById differ in how they name the device, and report the
// outcome the same way.
bool FormatInRange(const SoundFormat& format) {
  return format.rate >= 1000 && format.rate <= 192000 && format.channels >= 1 && format.channels <= 8 &&
         format.block >= 1 && format.block <= 65536;
}

}  // namespace

std::unique_ptr<SoundStream> SoundStream::Open(SoundDirection direction, int device, const SoundFormat& format,
                                               SoundOpenError* error) {
  SoundOpenError ignored = SoundOpenError::None;
  SoundOpenError& why = error != nullptr ? *error : ignored;
  // Set first, so the early return below already carries its reason; OpenDevice replaces it when
  // it fails otherwise.
  why = SoundOpenError::Refused;
  if (device < kDefaultSoundDevice || !FormatInRange(format)) return nullptr;
  std::unique_ptr<SoundStream> stream = OpenDevice(direction, device, std::string(), format, why);
  if (stream != nullptr) why = SoundOpenError::None;
  return stream;
}

std::unique_ptr<SoundStream> SoundStream::OpenById(SoundDirection direction, const std::string& id,
                                                   const SoundFormat& format, SoundOpenError* error) {
  SoundOpenError ignored = SoundOpenError::None;
  SoundOpenError& why = error != nullptr ? *error : ignored;
  why = SoundOpenError::Refused;
  if (!FormatInRange(format)) return nullptr;
  // The device number matters only when the id is empty, which means the default device.
  std::unique_ptr<SoundStream> stream = OpenDevice(direction, kDefaultSoundDevice, id, format, why);
  if (stream != nullptr) why = SoundOpenError::None;
  return stream;
}

void MakeSoundDeviceIdsUnique(std::vector<SoundDevice>& devices) {
  std::map<std::string, int> seen;
  // Counts by the id as it was before renaming: "a", "a", "b", "a" becomes "a", "a #2", "b", "a
  // #3".
  for (SoundDevice& d : devices)
    if (const int n = ++seen[d.id]; n > 1) d.id += " #" + std::to_string(n);
}

}  // namespace platform
