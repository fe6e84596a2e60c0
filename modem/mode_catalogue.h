#pragma once
// The modes the station can work in, and the one way to get a modem for one. The
// window's menus, veskor.conf, the station core, veskor-cli and the simulation take
// their modes from here and see a modem only through the seam of modem/modem.h.
//
// Adding a mode: a class deriving from Modem (its DSP in mfsk/ or a layer of its own),
// and one row per mode number in kModes of mode_catalogue.cpp with the function that
// makes it. Outside modem/ only a number beyond the menu's command range needs that
// range widened (kModeCommandBase, kCmdModeLast in app/station_menus.h).
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "modem/modem.h"

struct ModeInfo {
  unsigned number;        // the mode's number (kept in veskor.conf and given to --mode)
  unsigned tones;         // tones of the signal
  unsigned bandwidth_hz;  // occupied bandwidth, Hz
  bool in_menu;           // offered in the window's menu
  // Makes its modem; the paths and the parameters outlive the modem.
  std::unique_ptr<Modem> (*make)(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx,
                                 ModemParameters& parameters);

  // "8/1000": tones over bandwidth.
  std::string Name() const { return std::to_string(tones) + "/" + std::to_string(bandwidth_hz); }
};

constexpr unsigned kDefaultModeNumber = 102;  // 8 tones in 1000 Hz
constexpr double kDefaultCentreHz = 1500.0;

// Every mode, in number order.
std::span<const ModeInfo> ModeCatalogue();
// The modes a station hears by default, in number order: those operators use most
// (4/250, 8/250, 8/500, 8/1000, 16/500, 16/1000, 32/1000).
std::vector<unsigned> HeardModeNumbers();
// The range of the catalogue's numbers, as texts name it ("93–111", UTF-8).
std::string ModeNumberRange();
// The row of a mode number; nullptr when the catalogue has none.
const ModeInfo* FindMode(unsigned number);

// A modem ready to receive and to start transmissions: made for the setup's mode
// (the default mode for a number the catalogue lacks), centred once on its centre.
std::unique_ptr<Modem> MakeModem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx,
                                 ModemParameters& parameters);

// The receiver's ratio of a mode as dB in 2500 Hz (NaN when it says nothing).
double ModeSnrDb(double ratio, unsigned mode);
// True when the ratio is only a lower limit of the signal-to-noise ratio: above what
// the receiver can tell from its signal's own leakage.
bool ReceiverSnrAtLeast(double ratio);
// The SNR of a mode, dB in 2500 Hz, above which its receiver tells no more: a reading
// there (as the archive's index keeps it, in dB) is a lower limit.
double ModeSnrLimitDb(unsigned mode);

// Runs the modem's transmit path until a block of audio waits on the transmit audio
// or the transmission has ended (running falls). The playback side calls it before it
// takes each block.
void GenerateTransmitAudio(TransmitPath& tx, Modem& m);
