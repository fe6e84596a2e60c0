/*
 * Turns the sound lines' present state into at most one notice per poll, worded in Windows-1251.
 * Poll compares the two lines and the abort counter with what it has already told, kept in plain
 * members, so a lasting condition is said once. Its checks run in order of importance and return
 * at the first hit; news passed over leaves its flag unset and comes up at a later poll if it
 * still holds.
 */
#include "audio/sound_status.h"

#include "text/cp1251.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

const char* const kSoundLostText = "Нет звука: сервер недоступен"_cp1251;
const char* const kSoundBackText = "Звук восстановлен"_cp1251;
const char* const kTransmissionCutText = "Передача прервана: нет вывода звука"_cp1251;
const char* const kTransmitRefusedText = "Передача невозможна: нет вывода звука"_cp1251;

std::string DeviceMissingText(bool input, const std::string& name) {
  return (input ? "Нет входа звука «"_cp1251 : "Нет выхода звука «"_cp1251) + name +
         (input ? "»: выберите вход в меню"_cp1251 : "»: выберите выход в меню"_cp1251);
}

std::string DevicesMissingText(const std::string& output_name, const std::string& input_name) {
  return "Нет выхода звука «"_cp1251 + output_name + "» и входа «"_cp1251 + input_name + "»: выберите их в меню"_cp1251;
}

namespace {

// The name a missing device is said by: the one it was chosen by, else its place.
std::string ShownName(const std::string& name, const std::string& id, int32_t position) {
  if (!name.empty()) return name;
  if (!id.empty()) return text::Utf8ToCp1251Lossy(id);
  // Positions count from 0, the shown number from 1: position 2 gives "#3".
  return "#" + std::to_string(position + 1);
}

}  // namespace

const char* SoundStatus::Poll(const SoundLines& lines, const TransmitPath& tx, bool transmitting,
                              const StationSettings& settings) {
  // Returns before any member changes, so what happens meanwhile is still seen as new afterwards.
  if (transmitting) return nullptr;
  const int32_t input = lines.input.load();
  const int32_t output = lines.output.load();
  const bool input_missing = input == kSoundMissing;
  const bool output_missing = output == kSoundMissing;
  const bool down = input == kSoundDown || output == kSoundDown || input_missing || output_missing;
  const int32_t aborts = tx.aborts.load();
  // Compared for difference only: a count going from 2 to 4 between polls gives one notice.
  if (aborts != aborts_seen_) {
    aborts_seen_ = aborts;
    lost_shown_ = lost_shown_ || down;  // the reason is in the text already
    return kTransmissionCutText;
  }
  // Re-arms the notice: a device that goes missing again is named again.
  if (!input_missing) input_missing_shown_ = false;
  if (!output_missing) output_missing_shown_ = false;
  // Only when neither has been told; otherwise the newly missing one is named alone below.
  if (output_missing && !output_missing_shown_ && input_missing && !input_missing_shown_) {
    output_missing_shown_ = input_missing_shown_ = lost_shown_ = true;
    text_ = DevicesMissingText(
        ShownName(settings.output_device_name, settings.output_device_id, settings.output_device),
        ShownName(settings.input_device_name, settings.input_device_id, settings.input_device));
    return text_.c_str();
  }
  if (output_missing && !output_missing_shown_) {
    output_missing_shown_ = lost_shown_ = true;
    text_ = DeviceMissingText(false, ShownName(settings.output_device_name, settings.output_device_id,
                                               settings.output_device));
    return text_.c_str();
  }
  if (input_missing && !input_missing_shown_) {
    input_missing_shown_ = lost_shown_ = true;
    text_ = DeviceMissingText(true, ShownName(settings.input_device_name, settings.input_device_id,
                                              settings.input_device));
    return text_.c_str();
  }
  // A missing device already told has set lost_shown_, so its line changing to kSoundDown adds no
  // second notice.
  if (down && !lost_shown_) {
    lost_shown_ = true;
    return kSoundLostText;
  }
  // Needs both lines free of trouble: with input back but output still down, nothing is said.
  if (!down && lost_shown_) {
    lost_shown_ = false;
    return kSoundBackText;
  }
  return nullptr;
}
