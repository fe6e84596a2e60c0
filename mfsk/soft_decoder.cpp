#include "mfsk/soft_decoder.h"

#include <cmath>
#include <cstring>

// Four lanes need AVX2, chosen at run time on x86-64 built by GCC; elsewhere
// the widest path is the two-lane one (SSE2 on x86-64).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define SOFT_DECODER_AVX2 1
#endif
#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// The many-lane decoder, built twice: for SSE2 (two lanes, every x86-64
// processor) and for AVX2 (four lanes), chosen at run time.
namespace lanes_sse2 {
typedef double Lanes __attribute__((vector_size(16)));
typedef int64_t LaneBits __attribute__((vector_size(16)));
constexpr uint32_t LaneCount = 2;
// MAXPD computes exactly X > M ? X : M.
inline Lanes KeepLarger(Lanes X, Lanes M) {
#if defined(__SSE2__)
  return _mm_max_pd(X, M);
#else
  return X > M ? X : M;
#endif
}
#include "mfsk/soft_decoder_lanes.inc"
}  // namespace lanes_sse2

#ifdef SOFT_DECODER_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
namespace lanes_avx2 {
typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneBits __attribute__((vector_size(32)));
constexpr uint32_t LaneCount = 4;
// VMAXPD computes exactly X > M ? X : M.
inline Lanes KeepLarger(Lanes X, Lanes M) { return _mm256_max_pd(X, M); }
#include "mfsk/soft_decoder_lanes.inc"
}  // namespace lanes_avx2
#pragma GCC pop_options
#endif

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::ProcessMany(MFSK_SoftDecoder* Decoders, const MFSK_SoftBitBank<Type>& Bank,
                                                    uint32_t MaxLanes) {
  static_assert(sizeof(Type) == sizeof(double), "the lanes hold doubles");
#ifdef SOFT_DECODER_AVX2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
#else
  constexpr bool hasAvx2 = false;
#endif
  const bool fourLanes = MaxLanes >= 4 && hasAvx2;
  for (uint32_t d = 0; d < Bank.DecoderCount; d += 4) {
    // The lanes past the last decoder hold zeros; their results are dropped.
    const uint32_t used = Bank.DecoderCount - d < 4 ? Bank.DecoderCount - d : 4;
    const double* first = Bank.Bits + static_cast<size_t>(d / 4) * 8 * Bank.SoftBitCount + 4 * Bank.SoftBitPos;
    MFSK_SoftDecoder* group[4];
    for (uint32_t l = 0; l < 4; l++) group[l] = &Decoders[d + (l < used ? l : 0)];
#ifdef SOFT_DECODER_AVX2
    if (fourLanes) {
      lanes_avx2::DecodeLanes(group, used, lanes_avx2::InterleavedBits{first});
      continue;
    }
#endif
    (void)fourLanes;
    lanes_sse2::DecodeLanes(group, used < 2 ? used : 2, lanes_sse2::InterleavedBits{first});
    if (used > 2) lanes_sse2::DecodeLanes(group + 2, used - 2, lanes_sse2::InterleavedBits{first + 2});
  }
}

template <class Type>
void MFSK_SoftBitBank<Type>::Free() {
  delete[] Bits;
  Bits = nullptr;
  DecoderCount = 0;
}

template <class Type>
int MFSK_SoftBitBank<Type>::Preset(uint32_t Count, uint32_t SymbolBitsPerSymbol) {
  DecoderCount = Count;
  SymbolBits = SymbolBitsPerSymbol;
  SoftBitCount = 64 * SymbolBits;
  const size_t groups = (static_cast<size_t>(Count) + 3) / 4;
  if (Count == 0 || SymbolBits < 1 || SymbolBits > 8 || ReallocArray(&Bits, groups * 8 * SoftBitCount)) {
    Free();
    return -1;
  }
  Reset();
  return 0;
}

template <class Type>
void MFSK_SoftBitBank<Type>::Reset() {
  ClearArray(Bits, (static_cast<size_t>(DecoderCount) + 3) / 4 * 8 * SoftBitCount);
  SoftBitPos = 0;
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Output(uint64_t& Packed) const {
  Packed = 0;
  for (uint32_t i = SymbolBits; i > 0; i--) Packed = (Packed << 8) | DecodedChars[i - 1];
  return static_cast<int>(SymbolBits);
}

template class MFSK_SoftBitBank<double>;
template class MFSK_SoftDecoder<double, double>;
