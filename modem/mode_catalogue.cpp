/*
 * Keeps one constant table of modes and answers the rest of the program from it. Lookups scan the
 * table by number, and the row found supplies tones and bandwidth for SNR conversion or the
 * function that builds the modem. An unknown number gives null from FindMode, but the default mode
 * in MakeModem and ModeSnrDb.
 */
#include "modem/mode_catalogue.h"

#include <array>

#include "mfsk/signal_report.h"
#include "modem/olivia_modem.h"
#include "modem/olivia_tones.h"
#include "modem/receiver_snr.h"

namespace {

std::unique_ptr<Modem> MakeOlivia(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx,
                                  ModemParameters& parameters) {
  return std::make_unique<OliviaModem>(setup, tx, rx, parameters);
}

// Row indices are shifts: for mode 102, 2u << 2 gives 8 tones and 125u << 3 gives 1000 Hz.
constexpr ModeInfo Olivia(unsigned number, bool in_menu = true) {
  const OliviaModeRow row = OliviaModeRowOf(number);
  return ModeInfo{number, 2u << row.tones_index, 125u << row.bandwidth_index, in_menu, MakeOlivia};
}

// Mode 93 takes its tones and bandwidth from the modem's parameters; the catalogue
// shows what they are by default.
constexpr std::array kModes = {
    Olivia(93, false), Olivia(94),  Olivia(95),  Olivia(96),  Olivia(97),  Olivia(98),  Olivia(99),
    Olivia(100),       Olivia(101), Olivia(102), Olivia(103), Olivia(104), Olivia(105), Olivia(106),
    Olivia(107),       Olivia(108), Olivia(109), Olivia(110), Olivia(111),
};

}  // namespace

std::span<const ModeInfo> ModeCatalogue() { return kModes; }

std::vector<unsigned> HeardModeNumbers() { return {95, 100, 101, 102, 104, 105, 107}; }

// Takes the first and last rows, so kModes must stay in ascending order.
std::string ModeNumberRange() {
  return std::to_string(kModes.front().number) + "\u2013" + std::to_string(kModes.back().number);
}

const ModeInfo* FindMode(unsigned number) {
  for (const ModeInfo& m : kModes)
    if (m.number == number) return &m;
  return nullptr;
}

std::unique_ptr<Modem> MakeModem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx,
                                 ModemParameters& parameters) {
  const ModeInfo* mode = FindMode(setup.mode);
  ModemSetup s = setup;
  if (mode == nullptr) {
    // The default number must keep its row in kModes, because this second result is used without a
    // null check.
    mode = FindMode(kDefaultModeNumber);
    // The copy carries the replaced number, so the modem is built for the same mode as the row.
    s.mode = kDefaultModeNumber;
  }
  return mode->make(s, tx, rx, parameters);
}

double ModeSnrDb(double ratio, unsigned mode) {
  const ModeInfo* m = FindMode(mode);
  if (m == nullptr) m = FindMode(kDefaultModeNumber);
  return ReceiverSnrDb(ratio, m->tones, m->bandwidth_hz);
}

bool ReceiverSnrAtLeast(double ratio) { return MFSK_SignalReport::AtLeast(ratio); }

double ModeSnrLimitDb(unsigned mode) { return ModeSnrDb(MFSK_SignalReport::kLargestRatio, mode); }

// One step may publish nothing, since samples are staged until a block of 512 is full, hence the
// loop. Audio already waiting means no step runs.
void GenerateTransmitAudio(TransmitPath& tx, Modem& m) {
  while (tx.audio.Empty() && tx.running.load(std::memory_order_acquire) != 0) m.TransmitStep();
}
