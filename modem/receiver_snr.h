#pragma once
// The receivers' signal report as dB in a 2500 Hz noise bandwidth, the
// measure the channel model and `veskor-cli simulate --snr` use, so the
// window, the JSON of `veskor-cli receive` and the simulation speak alike.
//
// Both receivers publish (ReceiverState::snr) the symbol energy over the
// noise energy of one tone place, Es/N0, measured on the blocks of the
// transmission heard (mfsk/signal_report.h): the energy of each decided tone
// against the tone places the signal leaves empty. A tone place is one tone
// spacing wide, B/T for T tones in B Hz, so an SNR in 2500 Hz is
//   Es/N0 - 10 log10(2500 T / B)      (13 dB less for 8 tones in 1000 Hz).
// Above what the measurement can tell from the signal's own leakage the
// ratio is published at MFSK_SignalReport::kLargestRatio: a lower limit.
#include <cstdint>

// How the modems of this family turn their receivers' ratio into dB (the Olivia modem's
// SnrDb; the catalogue's ModeSnrDb for a mode by number).

// dB in 2500 Hz for a receiver ratio of a mode with `tones` tones in `bandwidth_hz`;
// NaN for a ratio that is not positive and finite, or a mode without tones.
double ReceiverSnrDb(double ratio, uint32_t tones, uint32_t bandwidth_hz);
