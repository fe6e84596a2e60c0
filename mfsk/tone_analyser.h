#pragma once
// Tone energies of one MFSK symbol at any time and any frequency.
//
// The demodulator's spectra lie on a fixed grid (every half symbol period,
// every FFT bin); a receiver that has found a signal wants the energies of its
// tones where they really are. MFSK_ToneAnalyser takes FftSize samples (two
// symbol periods, the length of one tone pulse) starting where a pulse starts,
// weights them with the pulse shape (the matched window), turns the lowest
// tone down to 0 Hz and transforms: tone t then lies in FFT bin 2t, since the
// tones are one symbol rate apart and the FFT spans two symbol periods.
// Besides the ToneCount tones it gives ExtraTones tone places on each side of
// them (for measuring the noise beside a signal).
//
// MFSK_SampleRing keeps the last samples of a stream by their absolute index,
// so that a window can be read back wherever it starts.
#include <cstdint>

#include "mfsk/cmpx.h"
#include "mfsk/fft.h"

class MFSK_ToneAnalyser {
 public:
  // --- parameters (before Preset) ---
  uint32_t ToneCount = 8;     // tones, a power of two, 2..256
  uint32_t FftSize = 128;     // samples of a window: two symbol periods, a power of two
  uint32_t ExtraTones = 0;    // tone places analysed beside the tones on each side
  double SampleRate = 8000.0; // Hz

  MFSK_ToneAnalyser() = default;
  ~MFSK_ToneAnalyser() { Free(); }
  MFSK_ToneAnalyser(const MFSK_ToneAnalyser&) = delete;
  MFSK_ToneAnalyser& operator=(const MFSK_ToneAnalyser&) = delete;

  // Builds the window and the transform; 0, or -1 with everything released
  // (also when the tones and their extra places do not fit in FftSize bins).
  int Preset();
  void Free();

  // Tone places per window: ToneCount + 2 ExtraTones.
  uint32_t Places() const { return ToneCount + 2 * ExtraTones; }

  // Energies of the window x[0 .. FftSize-1] at the tone places, lowest
  // tone at LowestToneHz: Energy[ExtraTones + t] is tone t, Energy[0] the
  // place ExtraTones tone spacings below tone 0. Places() values.
  void Analyse(const double* x, double LowestToneHz, double* Energy);

  // Energy of one tone only (ToneIndex may be outside 0..ToneCount-1 by at
  // most ExtraTones), at the same cost as a plain DFT bin.
  double ToneEnergy(const double* x, double LowestToneHz, int ToneIndex);

  // Where one tone really is. With X the tone's content through the window
  // and Xn the same with each sample weighed by its time from the window's
  // middle, a tone Hz above the frequency asked for gives
  //   Im(Xn conj X) = 2 pi Hz / SampleRate * TimeSpread() * |X|^2
  // (to first order; exact in the mean over the symbols of a signal). The
  // window here is the matched one squared: both fall smoothly to zero at
  // the ends, so that neither the tones of the neighbouring symbols (whose
  // pulses overlap the ends) nor the signal's mirror below 0 Hz leak in.
  // Slope is Im(Xn conj X), Energy is |X|^2.
  void ToneSlope(const double* x, double LowestToneHz, int ToneIndex, double& Slope, double& Energy);
  // X and Xn themselves.
  void ToneSums(const double* x, double LowestToneHz, int ToneIndex, Cmpx<double>& X, Cmpx<double>& Xn);
  // What a pulse that begins half a window later (Side +1) or began half a
  // window earlier (Side -1), Apart tones from the one measured, leaves in X
  // (Timed false) or Xn (Timed true), for that pulse's own X of 1 and its
  // phase turned to the start of this window (PulsePhase). The pulses
  // overlap by half, and what the neighbours leave bends the measured slope.
  Cmpx<double> NeighbourShare(int Side, int Apart, bool Timed) const;
  // The turn of a neighbour's phase from its own window's start to this one's:
  // exp(-j 2 pi f S / SampleRate) for the pulse after (S half a window), its
  // inverse for the pulse before.
  Cmpx<double> PulsePhase(int Side, double ToneHz) const;
  // The spread in time of the window's weight, samples squared.
  double TimeSpread() const { return Spread; }

  // Energy of a noise-free window of one tone pulse at its own frequency,
  // for unit amplitude: the scale between energies and signal power.
  double PulseEnergy() const { return PulseGain; }
  // Energy of white noise of unit variance per sample in one place.
  double NoiseEnergy() const { return NoiseGain; }
  // The same in ToneSlope's and ToneSums' X (its window is narrower).
  double SlopeNoiseEnergy() const { return SlopeNoiseGain; }

 private:
  void Mix(const double* x, double Hz);

  double* Window = nullptr;           // FftSize entries: the pulse shape
  double* SlopeWindow = nullptr;      // FftSize entries: its square, for ToneSlope
  Cmpx<double>* Buffer = nullptr;     // FftSize entries
  Cmpx<double>* BinTurn = nullptr;    // FftSize entries: exp(-j 2 pi n / FftSize)
  r2FFT<Cmpx<double> > Fft;
  Cmpx<double>* Shares = nullptr;     // 4 x (2 ToneCount - 1): side, timed, apart
  double PulseGain = 0;
  double SlopeNoiseGain = 0;
  double NoiseGain = 0;
  double Spread = 0;
};

class MFSK_SampleRing {
 public:
  MFSK_SampleRing() = default;
  ~MFSK_SampleRing() { Free(); }
  MFSK_SampleRing(const MFSK_SampleRing&) = delete;
  MFSK_SampleRing& operator=(const MFSK_SampleRing&) = delete;

  // Room for at least Samples samples (rounded up to a power of two); 0 or -1.
  int Preset(uint32_t Samples);
  void Free();
  // Forgets every sample; the next one written has index 0.
  void Reset();

  void Write(const double* x, uint32_t Count);
  // Index of the next sample to be written (the count written since Reset).
  int64_t End() const { return Written; }
  // True when samples First .. First+Count-1 are all held.
  bool Holds(int64_t First, uint32_t Count) const {
    return First >= 0 && First + Count <= Written && Written - First <= static_cast<int64_t>(Size);
  }
  // Copies them out; only when Holds says so.
  void Read(int64_t First, uint32_t Count, double* Out) const;

 private:
  double* Samples = nullptr;
  uint32_t Size = 0;  // a power of two
  int64_t Written = 0;
};
