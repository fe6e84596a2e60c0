#pragma once
// FFT demodulator of the MFSK receiver.
//
// Each Process call takes one symbol period (FftSize/2 samples) and makes two
// power spectra half a symbol period apart, each from a Hann window two symbol
// periods long; only the band where the tones can lie, with a search margin on
// both sides, is kept. SoftDecode turns the energies of one spectrum, read at
// a given frequency offset, into one soft value per bit of a symbol.
#include <cstdint>

#include "mfsk/cmpx.h"
#include "mfsk/fft.h"

template <class Type>
class MFSK_Demodulator {
 public:
  // --- parameters ---
  uint32_t FftSize;       // FFT length in samples, power of two; twice the symbol period
  uint32_t FirstBin;      // FFT bin of the lowest tone at zero offset
  uint32_t SymbolBits;    // bits per symbol, 1..8
  uint32_t GrayMapped;    // 1: tone index = GrayCode(symbol value)
  uint32_t MarginBins;    // search margin in bins on each side; Preset lowers it to FirstBin
  uint32_t ReverseOrder;  // descending spectrum order; never used here, must be 0

  // --- derived values ---
  uint32_t ToneCount;    // 2^SymbolBits
  uint32_t StepSamples;  // FftSize/2: samples per Process call (one symbol period)
  uint32_t ScanWidth;    // 2*(ToneCount + MarginBins) - 1: bins kept per spectrum
  uint32_t SliceStep;    // StepSamples/2: samples between the two spectra of a call
  uint32_t TapMask;      // FftSize - 1

  // --- storage and running state ---
  Type* InputTap;         // ring of the last FftSize samples
  uint32_t InputTapPos;   // oldest sample, where the next one goes
  Type* SymbolWindow;     // FftSize entries
  r2FFT<Cmpx<Type> > Fft;
  Cmpx<Type>* FftBuffer;  // FftSize entries; Process fills it in bit-reversed order
  uint32_t BinCount;      // FftSize/2
  Cmpx<Type>* Spectra[2];  // BinCount entries each: the two slices of the last call
  Type* ScanEnergy[2];     // ScanWidth entries each; entry k is bin FirstBin - MarginBins + k
  uint64_t* ToneSigns;     // ToneCount rows of 8: sign bit of tone t's term in soft bit b

  MFSK_Demodulator();
  ~MFSK_Demodulator();
  MFSK_Demodulator(const MFSK_Demodulator&) = delete;
  MFSK_Demodulator& operator=(const MFSK_Demodulator&) = delete;

  void Init();
  void Default();
  void Free();
  // Derives sizes, builds storage and the window; 0, or -1 with everything released.
  int Preset();
  // Forgets the samples of the last two symbol periods (after a successful Preset).
  void Reset();
  // Takes StepSamples samples; fills Spectra and ScanEnergy.
  void Process(const Type* Input);
  // Soft bits of one symbol from slice 0 or 1, lowest tone at bin FirstBin +
  // Offset (-MarginBins <= Offset <= MarginBins). Positive means 0, negative 1.
  void SoftDecode(Type* Bits, uint32_t Slice, int Offset) const;
};

extern template class MFSK_Demodulator<double>;
