#include "mfsk/demodulator.h"

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/modulator.h"  // MFSK_SymbolFreqShape: the pulse shape both sides share

template <class Type>
MFSK_Demodulator<Type>::MFSK_Demodulator() {
  Init();
  Default();
}

template <class Type>
MFSK_Demodulator<Type>::~MFSK_Demodulator() {
  Free();
}

template <class Type>
void MFSK_Demodulator<Type>::Init() {
  InputTap = nullptr;
  SymbolWindow = nullptr;
  FftBuffer = nullptr;
  Spectra[0] = Spectra[1] = nullptr;
  ScanEnergy[0] = ScanEnergy[1] = nullptr;
  ToneSigns = nullptr;
}

template <class Type>
void MFSK_Demodulator<Type>::Default() {
  FftSize = 512;
  FirstBin = 32;
  SymbolBits = 5;
  GrayMapped = 1;
  MarginBins = 32;
  ReverseOrder = 0;
}

template <class Type>
void MFSK_Demodulator<Type>::Free() {
  delete[] InputTap;
  delete[] SymbolWindow;
  delete[] FftBuffer;
  delete[] Spectra[0];
  delete[] Spectra[1];
  delete[] ScanEnergy[0];
  delete[] ScanEnergy[1];
  delete[] ToneSigns;
  Init();
  Fft.Free();
}

template <class Type>
int MFSK_Demodulator<Type>::Preset() {
  ToneCount = Exp2(SymbolBits);
  TapMask = FftSize - 1;
  const Type scale = Type(1.0) / FftSize;
  StepSamples = FftSize / 2;
  SliceStep = StepSamples / 2;
  BinCount = FftSize / 2;
  if (MarginBins > FirstBin) MarginBins = FirstBin;
  ScanWidth = 2 * (ToneCount + MarginBins) - 1;
  // The scanned band must lie inside the spectrum, or Process would read past
  // it; descending order is not supported. Both are refused, not run.
  if (ReverseOrder != 0 || FftSize < 4 || (FftSize & (FftSize - 1)) != 0 ||
      FirstBin + MarginBins + 2 * ToneCount - 2 >= BinCount) {
    Free();
    return -1;
  }
  if (ReallocArray(&InputTap, FftSize) || Fft.Preset(static_cast<int>(FftSize)) < 0 ||
      ReallocArray(&FftBuffer, FftSize) || ReallocArray(&SymbolWindow, FftSize) ||
      ReallocArray(&Spectra[0], BinCount) || ReallocArray(&Spectra[1], BinCount) ||
      ReallocArray(&ScanEnergy[0], ScanWidth) || ReallocArray(&ScanEnergy[1], ScanWidth) ||
      ReallocArray(&ToneSigns, 8 * static_cast<size_t>(ToneCount))) {
    Free();
    return -1;
  }
  Reset();
  // A tone counts against soft bit b (its term is subtracted) where bit b of
  // its symbol value is 1; lanes b >= SymbolBits are never read.
  for (uint32_t t = 0; t < ToneCount; t++) {
    const uint32_t value = GrayMapped ? BinaryCode(static_cast<unsigned char>(t)) : t;
    for (uint32_t b = 0; b < 8; b++)
      ToneSigns[8 * t + b] = (b < SymbolBits && ((value >> b) & 1)) ? 0x8000000000000000ULL : 0;
  }
  // The window is the transmitted pulse shape: the cosine series of the
  // modulator, two symbol periods long (a Hann window for {1, 1}).
  for (uint32_t i = 0; i < FftSize; i++) SymbolWindow[i] = 1.0;
  for (int k = 1; k < MFSK_SymbolFreqShapeLen; k++) {
    Type c = MFSK_SymbolFreqShape[k];
    if (k & 1) c = -c;
    uint32_t idx = 0;
    for (uint32_t i = 0; i < FftSize; i++) {
      SymbolWindow[i] += c * Fft.Twiddle[idx].Re;
      idx = (idx + static_cast<uint32_t>(k)) & TapMask;
    }
  }
  for (uint32_t i = 0; i < FftSize; i++) SymbolWindow[i] *= scale;
  return 0;
}

template <class Type>
void MFSK_Demodulator<Type>::Reset() {
  ClearArray(InputTap, FftSize);
  InputTapPos = 0;
}

template <class Type>
void MFSK_Demodulator<Type>::Process(const Type* Input) {
  uint32_t i;
  for (i = 0; i < SliceStep; i++) {
    InputTap[InputTapPos] = Input[i];
    InputTapPos = (InputTapPos + 1) & TapMask;
  }
  for (uint32_t j = 0; j < FftSize; j++) {
    FftBuffer[Fft.BitReverse[j]].Re = InputTap[InputTapPos] * SymbolWindow[j];
    InputTapPos = (InputTapPos + 1) & TapMask;
  }
  for (; i < StepSamples; i++) {
    InputTap[InputTapPos] = Input[i];
    InputTapPos = (InputTapPos + 1) & TapMask;
  }
  for (uint32_t j = 0; j < FftSize; j++) {
    FftBuffer[Fft.BitReverse[j]].Im = InputTap[InputTapPos] * SymbolWindow[j];
    InputTapPos = (InputTapPos + 1) & TapMask;
  }
  Fft.CoreProc(FftBuffer);  // the buffer was filled in bit-reversed order
  Fft.SeparTwoReals(FftBuffer, Spectra[0], Spectra[1]);
  const uint32_t low = FirstBin - MarginBins;
  for (uint32_t s = 0; s < 2; s++)
    for (uint32_t k = 0; k < ScanWidth; k++) ScanEnergy[s][k] = Spectra[s][low + k].Energy();
}

namespace {

// Two lanes of doubles (one SSE2 register) and their bit patterns.
typedef double Double2 __attribute__((vector_size(16)));
typedef int64_t Bits2 __attribute__((vector_size(16)));

// The tone loop of SoftDecode for the first Pairs vectors of soft bits (the
// others are not needed); returns the sum of the weights.
template <uint32_t Pairs>
double SumToneWeights(const double* Energy, const uint64_t* ToneSigns, uint32_t ToneCount, Double2 (&Sums)[4]) {
  double total = 0;
  for (uint32_t t = 0; t < ToneCount; t++) {
    const double e = Energy[2 * t];  // tones lie two bins apart: the FFT spans two symbol periods
    const double weight = e * e;     // squared, so that strong tones dominate
    total += weight;
    const Double2 w = {weight, weight};
    const uint64_t* signs = ToneSigns + 8 * t;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < Pairs; i++) {
      const Bits2 sign = {static_cast<int64_t>(signs[2 * i]), static_cast<int64_t>(signs[2 * i + 1])};
      Sums[i] += (Double2)((Bits2)w ^ sign);
    }
  }
  return total;
}

}  // namespace

template <class Type>
void MFSK_Demodulator<Type>::SoftDecode(Type* Bits, uint32_t Slice, int Offset) const {
  static_assert(sizeof(Type) == sizeof(double), "the lanes hold doubles");
  // Every soft bit starts at 0 and, tone by tone, gains the tone's weight or
  // loses it (adding the weight with its sign bit set is the same subtraction);
  // soft bits are kept two to a vector, as many vectors as SymbolBits needs.
  Double2 sums[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  const Type* energy = ScanEnergy[Slice] + static_cast<int>(MarginBins) + Offset;
  Type total;
  switch ((SymbolBits + 1) / 2) {
    case 1:
      total = SumToneWeights<1>(energy, ToneSigns, ToneCount, sums);
      break;
    case 2:
      total = SumToneWeights<2>(energy, ToneSigns, ToneCount, sums);
      break;
    case 3:
      total = SumToneWeights<3>(energy, ToneSigns, ToneCount, sums);
      break;
    default:
      total = SumToneWeights<4>(energy, ToneSigns, ToneCount, sums);
      break;
  }
  for (uint32_t b = 0; b < SymbolBits; b++) Bits[b] = sums[b / 2][b % 2];
  if (total > 0)
    for (uint32_t b = 0; b < SymbolBits; b++) Bits[b] /= total;
}

template class MFSK_Demodulator<double>;
