// The backend-neutral half of platform/sound.h: the checks of a request to open a stream,
// before the backend's OpenDevice asks the sound system.
#include "platform/sound.h"

namespace platform {

std::unique_ptr<SoundStream> SoundStream::Open(SoundDirection direction, int device, const SoundFormat& format,
                                               SoundOpenError* error) {
  SoundOpenError ignored = SoundOpenError::None;
  SoundOpenError& why = error != nullptr ? *error : ignored;
  why = SoundOpenError::Refused;
  if (device < kDefaultSoundDevice) return nullptr;
  if (format.rate < 1000 || format.rate > 192000 || format.channels < 1 || format.channels > 8 || format.block < 1 ||
      format.block > 65536)
    return nullptr;
  std::unique_ptr<SoundStream> stream = OpenDevice(direction, device, format, why);
  if (stream != nullptr) why = SoundOpenError::None;
  return stream;
}

}  // namespace platform
