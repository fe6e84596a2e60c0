#pragma once
// What the status bar says about the sound: the driver thread polls the sound
// condition the sound threads keep in SoundLines and tells each change once (as a
// notice of the station core).
//
// A running transmission owns the status bar (its progress shows there), so news
// waits until transmitting has fallen. Of several pieces of
// news the most useful one is shown: an ended transmission, then a chosen device
// the server does not list (said once each time it goes missing, by its name), then
// the loss or the return of the sound. (A keying of the transceiver that failed is
// shown at once by the driver, as a note that stays for the rest of the
// transmission.)
#include <cstdint>
#include <string>

#include "station/sound_lines.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"

// The texts (Windows-1251).
extern const char* const kSoundLostText;         // "Нет звука: сервер недоступен"
extern const char* const kSoundBackText;         // "Звук восстановлен"
extern const char* const kTransmissionCutText;   // "Передача прервана: нет вывода звука"
extern const char* const kTransmitRefusedText;   // "Передача невозможна: нет вывода звука"

// "Нет выхода звука «NAME»: выберите выход в меню" (or the input's), NAME in Windows-1251.
std::string DeviceMissingText(bool input, const std::string& name);
// Both at once: "Нет выхода звука «OUT» и входа «IN»: выберите их в меню".
std::string DevicesMissingText(const std::string& output_name, const std::string& input_name);

// True when "Передать" must be refused: playback has tried and has no stream (its chosen
// device missing included: nothing is played into another one).
inline bool OutputIsDown(const SoundLines& lines) {
  const int32_t output = lines.output.load();
  return output == kSoundDown || output == kSoundMissing;
}

class SoundStatus {
 public:
  // The text to show now, or nullptr; valid until the next call. Call every poll
  // (driver thread only). `transmitting`: the link's flag (a running transmission owns
  // the status bar); `tx`: its counters of ended transmissions; `settings`: the chosen
  // devices' names.
  const char* Poll(const SoundLines& lines, const TransmitPath& tx, bool transmitting, const StationSettings& settings);

 private:
  int32_t aborts_seen_ = 0;
  bool lost_shown_ = false;
  bool input_missing_shown_ = false;
  bool output_missing_shown_ = false;
  std::string text_;
};
