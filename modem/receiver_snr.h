#pragma once
// The receiver's signal-to-noise estimate as dB in a 2500 Hz noise bandwidth,
// the measure the channel model and `veskor-cli simulate --snr` use, so the
// window, the JSON of `veskor-cli receive` and the simulation speak alike.
//
// What the receiver measures: each tone's energy is taken in an FFT bin one
// tone spacing wide, which equals the symbol rate, so the per-bin ratio is the
// symbol energy over the noise density, Es/N0. The soft decoder turns those
// energies into soft bits normalised to +-1 and the receiver reports the mean
// peak of the block's Walsh correlation over the spread of the others: a
// monotone but not linear function of Es/N0 that saturates near 30 once almost
// every soft bit is +-1 (from about 0 dB in 2500 Hz at 8/1000 on, a strong or
// noiseless signal reads anywhere from -3 to +10 dB, lower for short messages as the
// receiver's trackers build up over the blocks). The curve is tabulated from the channel model at 8
// tones (averaged over seeds) against Es/N0; an SNR in 2500 Hz is
// Es/N0 - 10 log10(2500 * T / B) for T tones in B Hz (13 dB for 8/1000).
// Other tone counts use the same curve: close while the signal is weak, less
// so near saturation. A ratio beyond the curve's top gives the top: the
// receiver cannot tell stronger signals apart.
#include <cstdint>

// How the modems of this family turn their receivers' ratio into dB (the Olivia modem's
// SnrDb; the catalogue's ModeSnrDb for a mode by number).

// dB in 2500 Hz for a receiver ratio of a mode with `tones` tones in `bandwidth_hz`;
// NaN for a ratio that is not positive and finite, or a mode without tones.
double ReceiverSnrDb(double ratio, uint32_t tones, uint32_t bandwidth_hz);


