/*
 * Builds the station's menu bar from the "MENU_1" resource and the current options, turns chosen
 * command ids back into option values, and refreshes the check marks. Command ids are a range's
 * first id plus an index, so building, applying and checking depend on the same tables and their
 * order. ApplyStationMenuCommand changes just the options; CheckStationMenu has to run afterwards
 * for the marks on the window to follow. Mode numbers unknown to the catalogue fall back to the
 * default mode when a name, tone count or bandwidth is asked for, but are refused as commands.
 */
#include "app/station_menus.h"

#include <algorithm>
#include <cmath>

#include "app/command_ids.h"
#include "app/resources/resources.h"
#include "modem/mode_catalogue.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

constexpr unsigned kDefaultMode = kDefaultModeNumber;

// The default mode must be in the catalogue: its lookup is dereferenced without a check.
const ModeInfo& ModeOrDefault(unsigned mode) {
  const ModeInfo* m = FindMode(mode);
  return m != nullptr ? *m : *FindMode(kDefaultMode);
}

// The level command closest to a level, dB.
std::uint16_t LevelCommand(double level_db) {
  // The strict comparison gives a tie to the earlier, higher level: -5 dB is 1 dB from both -4 and
  // -6, so index 4 (-4 dB) wins and the command is 334. A level between the listed ones thus still
  // has one item checked.
  std::size_t best = 0;
  for (std::size_t k = 1; k < std::size(kTransmitLevelsDb); ++k)
    if (std::fabs(kTransmitLevelsDb[k] - level_db) < std::fabs(kTransmitLevelsDb[best] - level_db)) best = k;
  return static_cast<std::uint16_t>(kCmdLevelFirst + best);
}

// The waterfall's submenu: contrasts, then speeds.
std::vector<platform::MenuItem> WaterfallMenu(const StationOptions& options) {
  // The texts run parallel to kWaterfallContrasts, as speed_texts does to kWaterfallSpeeds. A word
  // added to either table needs its text at the same index, or the loops below read past the
  // array.
  const char* const contrast_texts[] = {"Контраст: &высокий"_cp1251, "Контраст: &обычный"_cp1251,
                                        "Контраст: &низкий"_cp1251};
  const char* const speed_texts[] = {"Скорость: &быстро"_cp1251, "Скорость: &средне"_cp1251,
                                     "Скорость: &медленно"_cp1251};
  std::vector<platform::MenuItem> items;
  for (std::size_t k = 0; k < std::size(kWaterfallContrasts); ++k)
    items.push_back(platform::MenuCommand(contrast_texts[k], static_cast<std::uint16_t>(kCmdWaterfallContrastFirst + k),
                                          options.waterfall_contrast == kWaterfallContrasts[k]));
  items.push_back(platform::MenuSeparator());
  for (std::size_t k = 0; k < std::size(kWaterfallSpeeds); ++k)
    items.push_back(platform::MenuCommand(speed_texts[k], static_cast<std::uint16_t>(kCmdWaterfallSpeedFirst + k),
                                          options.waterfall_speed == kWaterfallSpeeds[k]));
  return items;
}

}  // namespace

std::uint16_t ModeCommand(unsigned mode) {
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller
  // numbers. Modes 94 to 123 fit the 30 ids; mode 102 gives 300 + 102 - 94 = 308.
  if (mode < kModeCommandBase || mode - kModeCommandBase > kCmdModeLast - kCmdModeFirst) return 0;
  return static_cast<std::uint16_t>(kCmdModeFirst + mode - kModeCommandBase);
}

unsigned ModeTones(unsigned mode) { return ModeOrDefault(mode).tones; }
unsigned ModeBandwidthHz(unsigned mode) { return ModeOrDefault(mode).bandwidth_hz; }

std::string ModeName(unsigned mode) { return ModeOrDefault(mode).Name(); }

unsigned char MenuMnemonic(const std::string& text) {
  // Written as i + 1 < size so that empty text does not wrap, and an '&' at the very end, with no
  // letter after it, is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    const auto c = static_cast<unsigned char>(text[i + 1]);
    if (c == '&') {
      ++i;  // "&&" is a plain '&'
      continue;
    }
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    // In Windows-1251 the capitals А..Я lie 0x20 below their small letters: С, 0xD1, becomes 0xF1.
    // Ё is outside that block and needs its own line.
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);  // А..Я
    if (c == 0xA8) return 0xB8;                                               // Ё
    return c;
  }
  return 0;
}

std::vector<platform::MenuItem> StationMenuBar(const StationOptions& options, MenuFill input_devices,
                                               MenuFill output_devices) {
  std::vector<platform::MenuItem> bar;
  if (const auto* menu = res::LoadMenu("MENU_1")) bar = *menu;
  // Without a first popup holding at least one item there is nowhere to insert, and the end() - 1
  // positions below would be invalid.
  if (bar.empty() || bar.front().items.empty()) return bar;
  for (platform::MenuItem& item : bar.front().items) {
    // With no fill function given, the resource's own item stays as it is.
    if (item.id == kCmdInputMenu && input_devices) item = platform::MenuFilledPopup(item.text, input_devices);
    if (item.id == kCmdOutputMenu && output_devices) item = platform::MenuFilledPopup(item.text, output_devices);
  }

  std::vector<platform::MenuItem> modes;
  // The default mode goes in first, so the loop over the catalogue skips it to avoid a second
  // entry. That loop also drops modes whose command would be 0.
  modes.push_back(platform::MenuCommand(ModeName(kDefaultMode), ModeCommand(kDefaultMode),
                                        options.mode == static_cast<int>(kDefaultMode)));
  for (const ModeInfo& m : ModeCatalogue())
    if (m.in_menu && m.number != kDefaultMode && ModeCommand(m.number) != 0)
      modes.push_back(platform::MenuCommand(m.Name(), ModeCommand(m.number), options.mode == static_cast<int>(m.number)));

  std::vector<platform::MenuItem> levels;
  // Comparing ids rather than decibels marks exactly one level, the nearest, even when the option
  // matches none of them.
  const std::uint16_t current_level = LevelCommand(options.tx_level_db);
  for (std::size_t k = 0; k < std::size(kTransmitLevelsDb); ++k) {
    const auto id = static_cast<std::uint16_t>(kCmdLevelFirst + k);
    levels.push_back(platform::MenuCommand(std::to_string(kTransmitLevelsDb[k]) + " дБ"_cp1251, id, id == current_level));
  }

  std::vector<platform::MenuItem>& first = bar.front().items;
  // The local API beside the rig's settings: both reach beyond the window.
  const auto rig = std::find_if(first.begin(), first.end(), [](const platform::MenuItem& i) { return i.id == kCmdRigMenu; });
  // Without a rig item the API command goes just before the last item. `rig` is not used after
  // this insert, which may invalidate iterators; the later inserts ask for end() afresh.
  first.insert(rig == first.end() ? first.end() - 1 : rig + 1,
               platform::MenuCommand("API для про&грамм"_cp1251, kCmdApi, options.api == "on"));
  // Each insert at end() - 1 lands just before the popup's last item, which therefore stays last,
  // and the new items appear in the order of these calls.
  first.insert(first.end() - 1, platform::MenuPopup("Режим &Olivia"_cp1251, std::move(modes)));
  first.insert(first.end() - 1, platform::MenuCommand("&Сигналы в полосе\tCtrl+B"_cp1251, kCmdBandView));
  first.insert(first.end() - 1, platform::MenuPopup("&Уровень передачи"_cp1251, std::move(levels)));
  first.insert(first.end() - 1, platform::MenuCommand("&Центр…"_cp1251, kCmdCentreForm));
  first.insert(first.end() - 1,
               platform::MenuPopup("&Приёмник"_cp1251,
                                   {platform::MenuCommand("&Оба приёмника"_cp1251, kCmdBothReceivers, options.receiver == "both"),
                                    platform::MenuCommand("&Глубокий приёмник"_cp1251, kCmdDeepReceiver, options.receiver == "deep"),
                                    platform::MenuCommand("&Классический приёмник"_cp1251, kCmdClassicReceiver,
                                                          options.receiver == "classic"),
                                    platform::MenuSeparator(),
                                    platform::MenuCommand("&только мой центр"_cp1251, kCmdOnlyMyCentre,
                                                          options.only_my_centre == "on")}));
  first.insert(first.end() - 1, platform::MenuPopup("Во&допад"_cp1251, WaterfallMenu(options)));
  first.insert(first.end() - 1, platform::MenuSeparator());
  first.insert(first.end() - 1, platform::MenuCommand("&Настройка передатчика\tCtrl+T"_cp1251, kCmdTune));
  first.insert(first.end() - 1, platform::MenuCommand("&Архив\tCtrl+L"_cp1251, kIdArchive));
  first.insert(first.end() - 1, platform::MenuSeparator());
  return bar;
}

bool ApplyStationMenuCommand(std::uint16_t id, StationOptions& options) {
  if (id >= kCmdModeFirst && id <= kCmdModeLast) {
    // The inverse of ModeCommand: id 308 gives 94 + 8 = 102. An id in the range may still name no
    // mode, or one kept out of the menu, and then the options stay untouched.
    const unsigned mode = kModeCommandBase + (id - kCmdModeFirst);
    const ModeInfo* m = FindMode(mode);
    if (m == nullptr || !m->in_menu) return false;
    options.mode = static_cast<int>(mode);
    return true;
  }
  if (id >= kCmdLevelFirst && id <= kCmdLevelLast) {
    // The range check keeps the index inside the table: 335 is index 5, -6 dB, and the last id,
    // 342, is index 12, -30 dB.
    options.tx_level_db = kTransmitLevelsDb[id - kCmdLevelFirst];
    return true;
  }
  if (id == kCmdClassicReceiver || id == kCmdBothReceivers || id == kCmdDeepReceiver) {
    options.receiver = id == kCmdClassicReceiver ? "classic" : id == kCmdDeepReceiver ? "deep" : "both";
    return true;
  }
  if (id == kCmdOnlyMyCentre) {
    // Any word other than "on" counts as off, so the first toggle turns it on.
    options.only_my_centre = options.only_my_centre == "on" ? "off" : "on";
    return true;
  }
  // The upper bound is exclusive here, unlike the mode and level ranges: three contrasts take ids
  // 360 to 362, and 362 stores "low".
  if (id >= kCmdWaterfallContrastFirst && id < kCmdWaterfallContrastFirst + std::size(kWaterfallContrasts)) {
    options.waterfall_contrast = kWaterfallContrasts[id - kCmdWaterfallContrastFirst];
    return true;
  }
  if (id >= kCmdWaterfallSpeedFirst && id < kCmdWaterfallSpeedFirst + std::size(kWaterfallSpeeds)) {
    options.waterfall_speed = kWaterfallSpeeds[id - kCmdWaterfallSpeedFirst];
    return true;
  }
  // Commands that open something, such as the band view or the centre form, end up here, as does
  // the API item, so the caller has to handle them.
  return false;
}

void CheckStationMenu(platform::HWND main, const StationOptions& options) {
  // Each item is set to true or false rather than just the new choice being marked, which clears
  // the previous mark. The filter matches the one the menu was built with, so ids of modes it does
  // not offer are not touched.
  for (const ModeInfo& m : ModeCatalogue())
    if (m.in_menu && ModeCommand(m.number) != 0)
      platform::CheckMenuItem(main, ModeCommand(m.number), options.mode == static_cast<int>(m.number));
  const std::uint16_t current_level = LevelCommand(options.tx_level_db);
  for (std::uint16_t id = kCmdLevelFirst; id <= kCmdLevelLast; ++id) platform::CheckMenuItem(main, id, id == current_level);
  platform::CheckMenuItem(main, kCmdBothReceivers, options.receiver == "both");
  platform::CheckMenuItem(main, kCmdDeepReceiver, options.receiver == "deep");
  platform::CheckMenuItem(main, kCmdClassicReceiver, options.receiver == "classic");
  platform::CheckMenuItem(main, kCmdOnlyMyCentre, options.only_my_centre == "on");
  platform::CheckMenuItem(main, kCmdApi, options.api == "on");
  for (std::size_t k = 0; k < std::size(kWaterfallContrasts); ++k)
    platform::CheckMenuItem(main, static_cast<std::uint16_t>(kCmdWaterfallContrastFirst + k),
                            options.waterfall_contrast == kWaterfallContrasts[k]);
  for (std::size_t k = 0; k < std::size(kWaterfallSpeeds); ++k)
    platform::CheckMenuItem(main, static_cast<std::uint16_t>(kCmdWaterfallSpeedFirst + k),
                            options.waterfall_speed == kWaterfallSpeeds[k]);
}
