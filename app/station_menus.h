// The operator's modem choices in the "Режимы" menu: the modes of the mode catalogue by
// name and the transmit level, each a command whose item is checked while it is the
// current choice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/station_options.h"
#include "platform/ui.h"

// Command ids: the mode of the catalogue's number m is kCmdModeFirst + m - kModeCommandBase
// (kCmdModeFirst .. kCmdModeLast: room for the numbers the catalogue offers in its menu);
// level k of kTransmitLevelsDb is kCmdLevelFirst + k.
inline constexpr std::uint16_t kCmdModeFirst = 300;
inline constexpr unsigned kModeCommandBase = 94;
inline constexpr std::uint16_t kCmdModeLast = 329;
inline constexpr std::uint16_t kCmdLevelFirst = 330;
inline constexpr int kTransmitLevelsDb[] = {0, -1, -2, -3, -4, -6, -8, -10, -12, -15, -20, -25, -30};
inline constexpr std::uint16_t kCmdLevelLast = kCmdLevelFirst + std::size(kTransmitLevelsDb) - 1;
// The receivers: the classic one alone, both together (the default), the deep one alone;
// the one chosen is checked.
inline constexpr std::uint16_t kCmdClassicReceiver = 350;
inline constexpr std::uint16_t kCmdBothReceivers = 351;
inline constexpr std::uint16_t kCmdDeepReceiver = 352;
// "только мой центр": the receivers hear the centre and mode alone (checked while on).
inline constexpr std::uint16_t kCmdOnlyMyCentre = 353;
// The waterfall's contrast and speed: kCmdWaterfallContrastFirst + k for the k-th of
// kWaterfallContrasts, kCmdWaterfallSpeedFirst + k for the k-th of kWaterfallSpeeds (the
// settings file's words), each checked while it is the choice.
inline constexpr const char* kWaterfallContrasts[] = {"high", "normal", "low"};
inline constexpr const char* kWaterfallSpeeds[] = {"fast", "normal", "slow"};
inline constexpr std::uint16_t kCmdWaterfallContrastFirst = 360;
inline constexpr std::uint16_t kCmdWaterfallSpeedFirst = 370;

// The centre the operator may choose, Hz: the settings file's range (app/centre_choice.h
// narrows it for the widest modes).
inline constexpr int kMinCentreHz = 500;
inline constexpr int kMaxCentreHz = 2500;

// The command of a mode number; 0 for a number the menu cannot offer.
std::uint16_t ModeCommand(unsigned mode);
// "T/B": tones and bandwidth of a mode of the catalogue ("8/1000" for 102).
std::string ModeName(unsigned mode);
// Tones and bandwidth (Hz) of a mode.
unsigned ModeTones(unsigned mode);
unsigned ModeBandwidthHz(unsigned mode);

// The menu bar: "MENU_1" with its device items made submenus filled by `input_devices`
// and `output_devices` each time they open, and added to its first popup ahead of
// "Выход": the catalogue's menu modes (8/1000 first, then the others in number order),
// "Сигналы в полосе" (the band view), the transmit levels, "Центр…", "Классический
// приёмник", the waterfall's contrast and speed ("Водопад"), "Настройка передатчика" and
// "Архив", and "API для программ" after "Рация…", with the current choices of `options`
// checked.
using MenuFill = std::function<std::vector<platform::MenuItem>()>;
std::vector<platform::MenuItem> StationMenuBar(const StationOptions& options, MenuFill input_devices = {},
                                               MenuFill output_devices = {});

// The mnemonic letter of a menu text (the character after a single '&'), lower-cased
// for Latin and Cyrillic letters; 0 when it has none. Windows-1251.
unsigned char MenuMnemonic(const std::string& text);

// A mode, level, receiver or waterfall command changes `options`; false (options
// untouched) for any other id.
bool ApplyStationMenuCommand(std::uint16_t id, StationOptions& options);

// Sets the check marks of the main window's mode, level, receiver, waterfall and API items
// to `options`.
void CheckStationMenu(platform::HWND main, const StationOptions& options);
