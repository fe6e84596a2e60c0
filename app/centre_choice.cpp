/*
 * Keeps the signal's centre where the mode's whole band fits the audio range and the settings'
 * limits. CentreRangeOf derives the allowed range from the mode's bandwidth, and the rest rely on
 * it: FitCentre pulls a value into the range, while a typed value outside it is refused, with a
 * text naming the same limits.
 */
#include "app/centre_choice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "app/station_menus.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

constexpr int kHighestAudioHz = 4000;  // half the station's sample rate

}  // namespace

CentreRange CentreRangeOf(unsigned mode) {
  // Half the bandwidth is rounded up so that an odd one still fits: 501 Hz gives 251, which allows
  // 251 to 3749 before the settings' limits narrow it.
  const int half = static_cast<int>((ModeBandwidthHz(mode) + 1) / 2);
  return CentreRange{std::max(kMinCentreHz, half), std::min(kMaxCentreHz, kHighestAudioHz - half)};
}

int FitCentre(double hz, unsigned mode) {
  const CentreRange range = CentreRangeOf(mode);
  // Infinity and NaN have no meaningful rounding, so they become the lowest allowed centre.
  if (!std::isfinite(hz)) return range.low_hz;
  return static_cast<int>(std::clamp(std::lround(hz), static_cast<long>(range.low_hz), static_cast<long>(range.high_hz)));
}

bool FitCentreToMode(StationOptions& options) {
  const int fitted = FitCentre(options.centre_hz, static_cast<unsigned>(options.mode));
  if (fitted == options.centre_hz) return false;
  options.centre_hz = fitted;
  return true;
}

platform::FormSpec CentreForm(const StationOptions& options) {
  const CentreRange range = CentreRangeOf(static_cast<unsigned>(options.mode));
  platform::FormSpec form;
  form.title = "Центр сигнала"_cp1251;
  char label[96];
  std::snprintf(label, sizeof label, "Центр, Гц (от %d до %d)"_cp1251, range.low_hz, range.high_hz);
  platform::FormField field;
  field.label = label;
  field.text = std::to_string(options.centre_hz);
  form.fields.push_back(field);
  return form;
}

bool ReadCentreForm(const platform::FormSpec& form, unsigned mode, int& hz) {
  if (form.fields.size() != 1) return false;
  std::string_view text = form.fields.front().text;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "1500.5" stops at the point and is refused, as is a
  // value too large for int.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  const CentreRange range = CentreRangeOf(mode);
  if (value < range.low_hz || value > range.high_hz) return false;
  hz = value;
  return true;
}

std::string CentreRefusedText(unsigned mode) {
  const CentreRange range = CentreRangeOf(mode);
  char text[128];
  std::snprintf(text, sizeof text, "Центр не изменён: нужно целое число герц от %d до %d"_cp1251, range.low_hz,
                range.high_hz);
  return text;
}
