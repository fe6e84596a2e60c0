/*
 * Cleans audio in blocks of WindowSize samples by limiting and whitening its spectrum, then
 * overlap-adding the result. Process pushes each half block into the input ring and takes a full
 * window after it, so successive windows overlap by half; the two windows of a call share one
 * complex FFT as its real and imaginary parts. Each spectrum is then treated in turn, with
 * BinEnergy and Smoother as scratch state, and a second transform brings both back for the output
 * ring. Preset must succeed before Process, and the two rings carry the signal from call to call.
 */
#include "mfsk/input_processor.h"

#include <cmath>

#include "mfsk/arrays.h"

template <class Type>
MFSK_InputProcessor<Type>::MFSK_InputProcessor() {
  Init();
  Default();
}

template <class Type>
MFSK_InputProcessor<Type>::~MFSK_InputProcessor() {
  Free();
}

template <class Type>
void MFSK_InputProcessor<Type>::Init() {
  InputTap = nullptr;
  OutputTap = nullptr;
  WindowShape = nullptr;
  FftBuffer = nullptr;
  Spectra[0] = nullptr;
  Spectra[1] = nullptr;
  CleanOutput = nullptr;
  BinEnergy = nullptr;
}

template <class Type>
void MFSK_InputProcessor<Type>::Default() {
  WindowSize = 8192;
}

template <class Type>
void MFSK_InputProcessor<Type>::Free() {
  delete[] InputTap;
  delete[] OutputTap;
  delete[] WindowShape;
  delete[] FftBuffer;
  delete[] Spectra[0];
  delete[] Spectra[1];
  delete[] CleanOutput;
  delete[] BinEnergy;
  // Nulls the deleted pointers, so that the destructor deletes nothing twice after a failed
  // Preset; WindowSize is kept.
  Init();
  Fft.Free();
  Smoother.Free();
}

template <class Type>
int MFSK_InputProcessor<Type>::Preset() {
  if (WindowSize < 4 || (WindowSize & (WindowSize - 1)) != 0) {
    Free();
    return -1;
  }
  WindowMask = WindowSize - 1;
  // The window is applied twice and the transform pair gains 2 N, so an untouched spectrum would
  // come back times 2 N * 2 * (2/N)^2 = 16/N, or 1/512 for N = 8192.
  const Type scale = Type(2.0) / WindowSize;
  HalfWindow = WindowSize / 2;
  BinCount = WindowSize / 2;
  if (ReallocArray(&InputTap, WindowSize) || ReallocArray(&OutputTap, WindowSize) ||
      Fft.Preset(static_cast<int>(WindowSize)) < 0 || ReallocArray(&FftBuffer, WindowSize) ||
      ReallocArray(&WindowShape, WindowSize) || ReallocArray(&Spectra[0], BinCount) ||
      ReallocArray(&Spectra[1], BinCount) || ReallocArray(&CleanOutput, WindowSize) ||
      ReallocArray(&BinEnergy, BinCount)) {
    Free();
    return -1;
  }
  ClearArray(InputTap, WindowSize);
  InputTapPos = 0;
  ClearArray(OutputTap, WindowSize);
  OutputTapPos = 0;
  // sqrt(1 - cos) squared is (1 - cos): two windows half a window apart add,
  // squared, to a constant, so analysis plus synthesis windowing is flat.
  for (uint32_t i = 0; i < WindowSize; i++)
    WindowShape[i] = std::sqrt(Type(1.0) - Fft.Twiddle[i].Re) * scale;
  ClearArray(CleanOutput, WindowSize);
  Smoother.Span = WindowSize / 16;
  if (Smoother.Preset() < 0) {
    Free();
    return -1;
  }
  return 0;
}

template <class Type>
void MFSK_InputProcessor<Type>::Reset() {
  ClearArray(InputTap, WindowSize);
  InputTapPos = 0;
  ClearArray(OutputTap, WindowSize);
  OutputTapPos = 0;
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessInpTap(const Type* Input) {
  for (uint32_t i = 0; i < HalfWindow; i++) {
    InputTap[InputTapPos] = Input ? Input[i] : Type(0);
    InputTapPos = (InputTapPos + 1) & WindowMask;
  }
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessInpWindow_Re() {
  // One full turn of the ring: InputTapPos ends where it began, on the oldest sample, which the
  // next half block overwrites.
  for (uint32_t i = 0; i < WindowSize; i++) {
    FftBuffer[Fft.BitReverse[i]].Re = InputTap[InputTapPos] * WindowShape[i];
    InputTapPos = (InputTapPos + 1) & WindowMask;
  }
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessInpWindow_Im() {
  for (uint32_t i = 0; i < WindowSize; i++) {
    FftBuffer[Fft.BitReverse[i]].Im = InputTap[InputTapPos] * WindowShape[i];
    InputTapPos = (InputTapPos + 1) & WindowMask;
  }
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessOutWindow_Re() {
  for (uint32_t i = 0; i < WindowSize; i++) {
    OutputTap[OutputTapPos] += FftBuffer[i].Re * WindowShape[i];
    OutputTapPos = (OutputTapPos + 1) & WindowMask;
  }
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessOutWindow_Im() {
  for (uint32_t i = 0; i < WindowSize; i++) {
    OutputTap[OutputTapPos] += FftBuffer[i].Im * WindowShape[i];
    OutputTapPos = (OutputTapPos + 1) & WindowMask;
  }
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessOutTap(Type* Output) {
  for (uint32_t i = 0; i < HalfWindow; i++) {
    Output[i] = OutputTap[OutputTapPos];
    // The slot is next used for the tail of the following window, which is added to it, so it must
    // start from zero.
    OutputTap[OutputTapPos] = 0;
    OutputTapPos = (OutputTapPos + 1) & WindowMask;
  }
}

template <class Type>
int MFSK_InputProcessor<Type>::Process(const Type* Input) {
  ProcessInpTap(Input);
  ProcessInpWindow_Re();
  // Overwrites the older half of the ring, so the first window must already be in FftBuffer.
  ProcessInpTap(Input ? Input + HalfWindow : nullptr);
  ProcessInpWindow_Im();
  Fft.CoreProc(FftBuffer);  // the input windows fill the buffer in bit-reversed order
  Fft.SeparTwoReals(FftBuffer, Spectra[0], Spectra[1]);
  ProcessSpectra(Spectra[0]);
  ProcessSpectra(Spectra[1]);
  Fft.JoinTwoReals(Spectra[0], Spectra[1], FftBuffer);
  // JoinTwoReals leaves the bins in natural order, so this transform needs the bit-reversal step
  // that the first one skipped.
  Fft.Process(FftBuffer);
  // The first half block must be taken out before the second window is added, because taking it
  // moves OutputTapPos on by the half window that separates them.
  ProcessOutWindow_Re();
  ProcessOutTap(CleanOutput);
  ProcessOutWindow_Im();
  ProcessOutTap(CleanOutput + HalfWindow);
  LimitOutputPeaks(Type(2.5));
  LimitOutputPeaks(Type(2.5));  // again, with the RMS of the clipped block
  return static_cast<int>(WindowSize);
}

template <class Type>
void MFSK_InputProcessor<Type>::ProcessSpectra(Cmpx<Type>* Spectrum) {
  // Entry 0 holds bin 0 and bin N/2 as its two parts, so those share one energy and one gain.
  for (uint32_t k = 0; k < BinCount; k++) BinEnergy[k] = Spectrum[k].Energy();
  // A peak raises its own average, so one pass cuts too little. With a floor of 1, a box of 128
  // and one bin at 1000, the threshold falls from 35.2 to 5.1 to 4.1.
  for (int pass = 0; pass < 3; pass++) LimitSpectraPeaks(Spectrum, WindowSize / 64, Type(4.0));
  AverageEnergy(WindowSize / 96);
  AverageEnergy(WindowSize / 64);
  // Whitening: divide every bin by the RMS of its noise floor; bins with no
  // energy at all (silence) are left alone.
  for (uint32_t k = 0; k < BinCount; k++) {
    if (BinEnergy[k] > 0) {
      const Type gain = Type(1.0) / std::sqrt(BinEnergy[k]);
      Spectrum[k].Re *= gain;
      Spectrum[k].Im *= gain;
    }
  }
}

// Every pass starts from an exact zero sum. The taps were allocated by Preset
// for WindowSize/16 values, more than any box used here, so a shorter span
// only needs clearing, not new storage: Process never allocates.
template <class Type>
void MFSK_InputProcessor<Type>::RestartSmoother(uint32_t Box) {
  Smoother.Span = Box;
  Smoother.Clear();
}

template <class Type>
void MFSK_InputProcessor<Type>::LimitSpectraPeaks(Cmpx<Type>* Spectrum, uint32_t Box, Type Limit) {
  RestartSmoother(Box);
  const uint32_t top = 3 * (BinCount / 4);
  uint32_t f;
  for (f = 0; f < Box; f++) Smoother.Process(BinEnergy[f]);
  uint32_t centre = Box / 2;
  // The centre trails f, so a lowered energy is first seen by the next pass. For 8192 points bins
  // 64 to 3007 are limited; those outside keep their values.
  for (; f < top; f++, centre++) {
    Smoother.Process(BinEnergy[f]);
    const Type energy = BinEnergy[centre];
    const Type threshold = (Smoother.Sum / Box) * Limit;
    if (energy > threshold) {
      const Type gain = std::sqrt(threshold / energy);
      Spectrum[centre].Re *= gain;
      Spectrum[centre].Im *= gain;
      BinEnergy[centre] = threshold;
    }
  }
}

// Replaces BinEnergy by its moving average in place, which works because each write lands behind
// the next bin to be read.
template <class Type>
void MFSK_InputProcessor<Type>::AverageEnergy(uint32_t Box) {
  RestartSmoother(Box);
  const uint32_t top = 3 * (BinCount / 4);
  const Type scale = Type(1.0) / Box;
  uint32_t f;
  for (f = 0; f < Box; f++) Smoother.Process(BinEnergy[f]);
  uint32_t k;
  for (k = 0; k < Box / 2; k++) BinEnergy[k] = Smoother.Sum * scale;
  for (; f < top; f++, k++) {
    Smoother.Process(BinEnergy[f]);
    BinEnergy[k] = Smoother.Sum * scale;
  }
  // Bins from top up are never read; they and the last half box take the final average.
  for (; k < BinCount; k++) BinEnergy[k] = Smoother.Sum * scale;
}

// Clips to Limit times the block's RMS. A lone spike of 1000 among 8191 samples of magnitude 1 is
// cut to 27.7 by the first call and to 2.6 by the second. In silence the limit is 0 and nothing
// changes.
template <class Type>
void MFSK_InputProcessor<Type>::LimitOutputPeaks(Type Limit) {
  Type sum = 0;
  for (uint32_t i = 0; i < WindowSize; i++) sum += CleanOutput[i] * CleanOutput[i];
  const Type peak = std::sqrt(sum / WindowSize) * Limit;
  for (uint32_t i = 0; i < WindowSize; i++) {
    if (CleanOutput[i] > peak)
      CleanOutput[i] = peak;
    else if (CleanOutput[i] < -peak)
      CleanOutput[i] = -peak;
  }
}

template class MFSK_InputProcessor<double>;
