#pragma once
// What the status bar says about the sound: the driver thread polls the sound
// condition the sound threads keep in SoundLines and shows each change once.
//
// A running transmission owns the status bar (the link controller shows its
// progress there), so news waits until transmitting has fallen. Of several pieces of
// news the most useful one is shown: an ended transmission, then a device that
// was replaced by the default, then the loss or the return of the sound. (A
// keying of the transceiver that failed is shown at once by the driver, as a
// note that stays for the rest of the transmission.)
#include <cstdint>

#include "station/sound_lines.h"
#include "station/transmit_path.h"

// The texts (Windows-1251).
extern const char* const kSoundLostText;         // "Нет звука: сервер недоступен"
extern const char* const kSoundBackText;         // "Звук восстановлен"
extern const char* const kTransmissionCutText;   // "Передача прервана: нет вывода звука"
extern const char* const kTransmitRefusedText;   // "Передача невозможна: нет вывода звука"
extern const char* const kDeviceFallbackText;    // "Устройство не найдено, выбрано по умолчанию"

// True when "Передать" must be refused: playback has tried and has no stream.
inline bool OutputIsDown(const SoundLines& lines) { return lines.output.load() == kSoundDown; }

class SoundStatus {
 public:
  // The text to show now, or nullptr. Call every poll (driver thread only).
  // `transmitting`: the link's flag (a running transmission owns the status bar);
  // `tx`: its counters of ended transmissions.
  const char* Poll(const SoundLines& lines, const TransmitPath& tx, bool transmitting);

 private:
  int32_t aborts_seen_ = 0;
  int32_t fallbacks_seen_ = 0;
  bool lost_shown_ = false;
};
