#pragma once
// The ids of the main window's controls and commands (menus, buttons, shortcuts).
#include <cstdint>

inline constexpr std::uint16_t kIdStatusBar = 0;
inline constexpr std::uint16_t kIdUpperPane = 551;
inline constexpr std::uint16_t kIdLowerPane = 552;
inline constexpr std::uint16_t kIdWaterfall = 560;
inline constexpr std::uint16_t kIdSplitter = 561;  // between the panes and the waterfall
inline constexpr std::uint16_t kIdTransmit = 601;
inline constexpr std::uint16_t kIdArchive = 602;   // the button, its menu item and Ctrl+L
// The device submenus' places in the resource menu (filled when they open).
inline constexpr std::uint16_t kCmdInputMenu = 101;
inline constexpr std::uint16_t kCmdOutputMenu = 102;
inline constexpr std::uint16_t kCmdExit = 108;
inline constexpr std::uint16_t kCmdRigMenu = 130;  // the keying form ("Рация…")
inline constexpr std::uint16_t kCmdCentreForm = 131;  // the centre typed ("Центр…")
inline constexpr std::uint16_t kCmdApi = 132;         // the local API for other programs, on and off
inline constexpr std::uint16_t kCmdBandView = 133;    // "Сигналы в полосе" and Ctrl+B
inline constexpr std::uint16_t kCmdHelp = 201;
inline constexpr std::uint16_t kCmdAuthor = 202;
// Keyboard commands: Ctrl+Enter sends (when idle), Esc stops a transmission or the tune
// carrier; Ctrl+T (and its menu item) switches the tune carrier on and off.
inline constexpr std::uint16_t kCmdSend = 121;
inline constexpr std::uint16_t kCmdStop = 122;
inline constexpr std::uint16_t kCmdTune = 123;
