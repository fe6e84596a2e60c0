/*
 * Turns the current line states and running counters into at most one status text per call,
 * remembering what was reported so that news passed over now comes out on a later call.
 */
#include "audio/sound_status.h"

#include "text/cp1251_literal.h"

using namespace text::literals;

const char* const kSoundLostText = "Нет звука: сервер недоступен"_cp1251;
const char* const kSoundBackText = "Звук восстановлен"_cp1251;
const char* const kTransmissionCutText = "Передача прервана: нет вывода звука"_cp1251;
const char* const kTransmitRefusedText = "Передача невозможна: нет вывода звука"_cp1251;
const char* const kDeviceFallbackText = "Устройство не найдено, выбрано по умолчанию"_cp1251;

const char* SoundStatus::Poll(const SoundLines& lines, const TransmitPath& tx, bool transmitting) {
  if (transmitting) return nullptr;
  const bool down = lines.input.load() == kSoundDown || lines.output.load() == kSoundDown;
  const int32_t aborts = tx.aborts.load();
  // Several aborts between two polls give one text: a count going from 0 to 3 is caught up in one
  // step.
  if (aborts != aborts_seen_) {
    aborts_seen_ = aborts;
    lost_shown_ = lost_shown_ || down;  // the reason is in the text already
    return kTransmissionCutText;
  }
  const int32_t fallbacks = lines.fallbacks.load();
  if (fallbacks != fallbacks_seen_) {
    fallbacks_seen_ = fallbacks;
    return kDeviceFallbackText;
  }
  if (down && !lost_shown_) {
    lost_shown_ = true;
    return kSoundLostText;
  }
  // An outage that began and ended between polls never set lost_shown_, so no return is announced.
  if (!down && lost_shown_) {
    lost_shown_ = false;
    return kSoundBackText;
  }
  return nullptr;
}
