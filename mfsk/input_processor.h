#pragma once
// First stage of the receive chain: a noise limiter working on overlapping
// windows in the frequency domain.
//
// Each call takes WindowSize samples and returns WindowSize cleaned samples,
// HalfWindow samples late. Narrow spectral peaks (steady carriers) are cut
// down to a few times the local noise floor, the spectrum is whitened so that
// every bin carries about unit noise energy, and after resynthesis the time
// signal is clipped at 2.5 times its RMS level (impulse noise).
#include <cstdint>

#include "mfsk/box_filter.h"
#include "mfsk/cmpx.h"
#include "mfsk/fft.h"

template <class Type>
class MFSK_InputProcessor {
 public:
  // --- parameters ---
  uint32_t WindowSize;  // samples per window and per processed block; power of two >= 4

  // --- derived values and storage (all made by Preset) ---
  uint32_t WindowMask;        // WindowSize - 1
  Type* InputTap;             // ring of the last WindowSize input samples
  uint32_t InputTapPos;       // oldest input sample, where the next one goes
  Type* OutputTap;            // overlap-add ring of the resynthesised signal
  uint32_t OutputTapPos;      // next sample to take out of OutputTap
  Type* WindowShape;          // analysis and synthesis window
  uint32_t HalfWindow;        // WindowSize/2, the step between windows
  r2FFT<Cmpx<Type> > Fft;     // WindowSize points
  Cmpx<Type>* FftBuffer;      // WindowSize entries
  uint32_t BinCount;          // WindowSize/2
  Cmpx<Type>* Spectra[2];     // BinCount entries each: the two windows of one call
  Type* CleanOutput;          // WindowSize samples: the output of the last Process
  Type* BinEnergy;            // BinCount entries: bin energies, later the noise floor
  BoxFilter<Type, Type> Smoother;  // moving sum slid along BinEnergy

  MFSK_InputProcessor();
  ~MFSK_InputProcessor();
  MFSK_InputProcessor(const MFSK_InputProcessor&) = delete;
  MFSK_InputProcessor& operator=(const MFSK_InputProcessor&) = delete;

  void Init();
  void Default();
  void Free();
  // Builds storage and tables for WindowSize; 0, or -1 with everything released.
  int Preset();
  // Empties both rings without reallocating.
  void Reset();
  // Consumes WindowSize samples (null stands for zeros); leaves WindowSize
  // cleaned samples in CleanOutput and returns WindowSize.
  int Process(const Type* Input);

  // Steps of Process, public so that they can be checked one by one.
  void ProcessInpTap(const Type* Input);
  // Window the input into FftBuffer, in the bit-reversed order the FFT works on.
  void ProcessInpWindow_Re();
  void ProcessInpWindow_Im();
  void ProcessSpectra(Cmpx<Type>* Spectrum);
  void LimitSpectraPeaks(Cmpx<Type>* Spectrum, uint32_t Box, Type Limit);
  void AverageEnergy(uint32_t Box);
  void ProcessOutWindow_Re();
  void ProcessOutWindow_Im();
  void ProcessOutTap(Type* Output);
  void LimitOutputPeaks(Type Limit);
  void RestartSmoother(uint32_t Box);  // Span = Box (<= WindowSize/16), zero sum
};

extern template class MFSK_InputProcessor<double>;
