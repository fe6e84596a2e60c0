#include "mfsk/soft_decoder.h"

#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

template <class Type, class LevelType>
MFSK_SoftDecoder<Type, LevelType>::MFSK_SoftDecoder() {
  Init();
  Default();
}

template <class Type, class LevelType>
MFSK_SoftDecoder<Type, LevelType>::~MFSK_SoftDecoder() {
  Free();
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Init() {
  DecodedChars = nullptr;
  SoftBits = nullptr;
  FhtBuffer = nullptr;
  GatherIndex = nullptr;
  SignMask = nullptr;
  SignalLevel = 0;
  NoiseLevel = 0;
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Default() {
  SymbolBits = 5;
  CharBits = 7;
  ScrambleCode = kScrambleCode;
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Free() {
  delete[] DecodedChars;
  delete[] SoftBits;
  delete[] FhtBuffer;
  delete[] GatherIndex;
  delete[] SignMask;
  Init();
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Preset() {
  CharBits = 7;
  ScrambleCode = kScrambleCode;
  BlockSymbols = Exp2(CharBits - 1);
  SoftBitCount = BlockSymbols * SymbolBits;
  if (SymbolBits < 1 || SymbolBits > 8 || ReallocArray(&SoftBits, 2 * SoftBitCount) ||
      ReallocArray(&FhtBuffer, BlockSymbols) || ReallocArray(&DecodedChars, SymbolBits) ||
      ReallocArray(&GatherIndex, SoftBitCount) || ReallocArray(&SignMask, SoftBitCount)) {
    Free();
    return -1;
  }
  // The walk of DecodeCharacter, laid out once: character c sits on bit
  // (c + t) mod SymbolBits of symbol t, scrambled by code bit (13c + t) mod 64.
  for (uint32_t c = 0; c < SymbolBits; c++)
    for (uint32_t t = 0; t < BlockSymbols; t++) {
      const uint32_t row = c * BlockSymbols + t;
      GatherIndex[row] = static_cast<uint16_t>(t * SymbolBits + (c + t) % SymbolBits);
      const bool flip = (ScrambleCode >> ((13 * c + t) & (BlockSymbols - 1))) & 1;
      SignMask[row] = flip ? 0x8000000000000000ULL : 0;
    }
  Reset();
  return 0;
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Preset(const MFSK_SoftDecoder& Reference) {
  SymbolBits = Reference.SymbolBits;
  return Preset();
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Reset() {
  ClearArray(SoftBits, 2 * SoftBitCount);
  ClearArray(DecodedChars, SymbolBits);
  SoftBitPos = 0;
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Input(const Type* Bits) {
  for (uint32_t i = 0; i < SymbolBits; i++) {
    SoftBits[SoftBitPos + SoftBitCount] = Bits[i];
    SoftBits[SoftBitPos++] = Bits[i];
  }
  if (SoftBitPos >= SoftBitCount) SoftBitPos -= SoftBitCount;
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Process() {
  SignalLevel = 0;
  NoiseLevel = 0;
  for (uint32_t c = 0; c < SymbolBits; c++) DecodeCharacter(c);
  SignalLevel /= static_cast<float>(SymbolBits);
  NoiseLevel /= static_cast<float>(SymbolBits);
}

namespace {

// Two stages of the Hadamard transform at once (steps Step and 2 Step) over
// groups of four values: the same sums and differences, in the same order, as
// two passes of the toolkit's FHT, with half the loads and stores.
template <class Type>
inline void FhtRadix4(Type* Data, uint32_t Len, uint32_t Step) {
  for (uint32_t Ptr = 0; Ptr < Len; Ptr += 4 * Step)
    for (uint32_t Idx = Ptr; Idx < Ptr + Step; Idx++) {
      const Type a = Data[Idx], b = Data[Idx + Step], c = Data[Idx + 2 * Step], d = Data[Idx + 3 * Step];
      const Type s1 = b + a, d1 = b - a, s2 = d + c, d2 = d - c;
      Data[Idx] = s2 + s1;
      Data[Idx + 2 * Step] = s2 - s1;
      Data[Idx + Step] = d2 + d1;
      Data[Idx + 3 * Step] = d2 - d1;
    }
}

}  // namespace

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::DecodeCharacter(uint32_t Char) {
  // Character c sits on bit (c + t) mod SymbolBits of symbol t, scrambled by
  // code bit (13c + t) mod 64; t = 0 is the oldest stored symbol. This runs
  // for every candidate after every symbol, so the walk is branch-light:
  // symbols are found by a mask on the symbol slot (BlockSymbols is a power
  // of two) and the scrambling sequence is rotated once per character.
  const uint32_t mask = BlockSymbols - 1;
  const uint32_t firstSlot = SoftBitPos / SymbolBits;
  const uint32_t k = (13 * Char) & mask;
  const uint64_t scramble = k ? (ScrambleCode >> k) | (ScrambleCode << (64 - k)) : ScrambleCode;
  uint32_t bit = Char;
  for (uint32_t t = 0; t < BlockSymbols; t++) {
    const Type v = SoftBits[((firstSlot + t) & mask) * SymbolBits + bit];
    FhtBuffer[t] = ((scramble >> t) & 1) ? -v : v;
    if (++bit == SymbolBits) bit = 0;
  }
  // 64 = 4 x 4 x 4: three double passes make the six stages of FHT.
  FhtRadix4(FhtBuffer, 64, 1);
  FhtRadix4(FhtBuffer, 64, 4);
  FhtRadix4(FhtBuffer, 64, 16);
  // Energy in four partial sums (no long chain of dependent additions), then
  // the peak; ties keep the earlier position.
  Type part[4] = {0, 0, 0, 0};
  for (uint32_t t = 0; t < BlockSymbols; t += 4)
    for (uint32_t i = 0; i < 4; i++) part[i] += FhtBuffer[t + i] * FhtBuffer[t + i];
  Type sumSq = (part[0] + part[1]) + (part[2] + part[3]);
  Type peak = 0, peakAbs = 0;
  uint32_t peakPos = 0;
  for (uint32_t t = 0; t < BlockSymbols; t++) {
    const Type a = std::fabs(FhtBuffer[t]);
    if (a > peakAbs) {
      peakAbs = a;
      peakPos = t;
    }
  }
  peak = FhtBuffer[peakPos];
  uint32_t ch = peakPos;
  if (peak < 0) ch += BlockSymbols;  // a negative peak is the upper half of the code
  sumSq -= peak * peak;
  DecodedChars[Char] = static_cast<uint8_t>(ch);
  NoiseLevel += static_cast<float>(sumSq) / static_cast<float>(BlockSymbols - 1);
  SignalLevel += std::fabs(static_cast<float>(peak));
}

namespace {

// Two lanes of doubles (one SSE2 register) and their bit patterns.
typedef double Double2 __attribute__((vector_size(16)));
typedef int64_t Bits2 __attribute__((vector_size(16)));

inline Double2 Abs(Double2 x) { return (Double2)((Bits2)x & 0x7FFFFFFFFFFFFFFFLL); }

// The larger of the running maximum M and X the way the scalar search takes
// it: only a strictly larger X replaces M (a NaN never does).
inline Double2 KeepLarger(Double2 X, Double2 M) { return X > M ? X : M; }

// One butterfly of the Hadamard transform, as FHT does it: a <- b + a, b <- b - a.
inline void Butterfly(Double2& a, Double2& b) {
  const Double2 s = b + a, d = b - a;
  a = s;
  b = d;
}

// Three stages (steps 1, 2, 4) on eight values held in registers. Stages
// 1, 2, 4 of the 64-point transform only mix values within aligned groups of
// eight, stages 8, 16, 32 only values eight apart: two such passes give every
// butterfly of the six stages, on the same operands, hence the same results.
inline void Fht8(Double2 (&v)[8]) {
  Butterfly(v[0], v[1]);
  Butterfly(v[2], v[3]);
  Butterfly(v[4], v[5]);
  Butterfly(v[6], v[7]);
  Butterfly(v[0], v[2]);
  Butterfly(v[1], v[3]);
  Butterfly(v[4], v[6]);
  Butterfly(v[5], v[7]);
  Butterfly(v[0], v[4]);
  Butterfly(v[1], v[5]);
  Butterfly(v[2], v[6]);
  Butterfly(v[3], v[7]);
}

}  // namespace

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::ProcessPair(MFSK_SoftDecoder& A, MFSK_SoftDecoder& B) {
  static_assert(sizeof(Type) == sizeof(double), "the lanes hold doubles");
  if (&A == &B || A.SymbolBits != B.SymbolBits || A.BlockSymbols != 64 || B.BlockSymbols != 64) {
    A.Process();
    B.Process();
    return;
  }
  // Lane 0 is A, lane 1 is B. Every value below is the one DecodeCharacter
  // computes, by the same operations on the same operands, in both lanes.
  const Type* bitsA = A.SoftBits + A.SoftBitPos;  // oldest symbol, then the mirror copy
  const Type* bitsB = B.SoftBits + B.SoftBitPos;
  alignas(16) Double2 word[64];
  float signal[2] = {0, 0}, noise[2] = {0, 0};
  for (uint32_t c = 0; c < A.SymbolBits; c++) {
    const uint16_t* index = A.GatherIndex + c * 64;
    const uint64_t* sign = A.SignMask + c * 64;
    Double2 v[8];
    // Gather and descramble eight code bits, then stages 1, 2, 4.
    for (uint32_t g = 0; g < 64; g += 8) {
#pragma GCC unroll 8
      for (uint32_t k = 0; k < 8; k++) {
        const uint32_t i = index[g + k];
        const Double2 x = {bitsA[i], bitsB[i]};
        v[k] = (Double2)((Bits2)x ^ static_cast<int64_t>(sign[g + k]));
      }
      Fht8(v);
#pragma GCC unroll 8
      for (uint32_t k = 0; k < 8; k++) word[g + k] = v[k];
    }
    // Stages 8, 16, 32.
    for (uint32_t g = 0; g < 8; g++) {
#pragma GCC unroll 8
      for (uint32_t k = 0; k < 8; k++) v[k] = word[g + 8 * k];
      Fht8(v);
#pragma GCC unroll 8
      for (uint32_t k = 0; k < 8; k++) word[g + 8 * k] = v[k];
    }
    // Energy in four partial sums over t = i mod 4, in rising t. The peak
    // magnitude is kept per group of four, with the first group that reached
    // it: the peak's position is the first in that group holding it.
    Double2 part0 = {0, 0}, part1 = {0, 0}, part2 = {0, 0}, part3 = {0, 0};
    Double2 peakAbs = {0, 0};
    Bits2 peakGroup = {0, 0};
    for (uint32_t t = 0; t < 64; t += 4) {
      const Double2 x0 = word[t], x1 = word[t + 1], x2 = word[t + 2], x3 = word[t + 3];
      part0 += x0 * x0;
      part1 += x1 * x1;
      part2 += x2 * x2;
      part3 += x3 * x3;
      const Double2 groupAbs = KeepLarger(Abs(x3), KeepLarger(Abs(x2), KeepLarger(Abs(x1), KeepLarger(Abs(x0), peakAbs))));
      const Bits2 raised = groupAbs > peakAbs;
      peakGroup = raised ? static_cast<int64_t>(t) : peakGroup;
      peakAbs = groupAbs;
    }
    const Double2 sumSq = (part0 + part1) + (part2 + part3);
    for (uint32_t lane = 0; lane < 2; lane++) {
      uint32_t peakPos = 0;
      if (peakAbs[lane] > 0) {  // else no magnitude beat 0: the search stays at 0
        peakPos = static_cast<uint32_t>(peakGroup[lane]);
        while (peakPos < 63 && std::fabs(word[peakPos][lane]) != peakAbs[lane]) peakPos++;
      }
      const double peak = word[peakPos][lane];
      const uint32_t ch = peak < 0 ? peakPos + 64 : peakPos;  // upper half of the code
      (lane == 0 ? A : B).DecodedChars[c] = static_cast<uint8_t>(ch);
      noise[lane] += static_cast<float>(sumSq[lane] - peak * peak) / static_cast<float>(63);
      signal[lane] += std::fabs(static_cast<float>(peak));
    }
  }
  A.SignalLevel = signal[0] / static_cast<float>(A.SymbolBits);
  A.NoiseLevel = noise[0] / static_cast<float>(A.SymbolBits);
  B.SignalLevel = signal[1] / static_cast<float>(B.SymbolBits);
  B.NoiseLevel = noise[1] / static_cast<float>(B.SymbolBits);
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Output(uint64_t& Packed) const {
  Packed = 0;
  for (uint32_t i = SymbolBits; i > 0; i--) Packed = (Packed << 8) | DecodedChars[i - 1];
  return static_cast<int>(SymbolBits);
}

template class MFSK_SoftDecoder<double, double>;
