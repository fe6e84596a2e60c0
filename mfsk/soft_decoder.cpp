#include "mfsk/soft_decoder.h"

#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/fht.h"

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
  Init();
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Preset() {
  CharBits = 7;
  ScrambleCode = kScrambleCode;
  BlockSymbols = Exp2(CharBits - 1);
  SoftBitCount = BlockSymbols * SymbolBits;
  if (SymbolBits < 1 || SymbolBits > 8 || ReallocArray(&SoftBits, SoftBitCount) ||
      ReallocArray(&FhtBuffer, BlockSymbols) || ReallocArray(&DecodedChars, SymbolBits)) {
    Free();
    return -1;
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
  ClearArray(SoftBits, SoftBitCount);
  SoftBitPos = 0;
}

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::Input(const Type* Bits) {
  for (uint32_t i = 0; i < SymbolBits; i++) SoftBits[SoftBitPos++] = Bits[i];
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

template <class Type, class LevelType>
void MFSK_SoftDecoder<Type, LevelType>::DecodeCharacter(uint32_t Char) {
  // Character c sits on bit (c + t) mod SymbolBits of symbol t, scrambled by
  // code bit (13c + t) mod 64; t = 0 is the oldest stored symbol.
  uint32_t pos = SoftBitPos;
  uint32_t bit = Char;
  const uint32_t mask = BlockSymbols - 1;
  uint32_t k = (13 * Char) & mask;
  for (uint32_t t = 0; t < BlockSymbols; t++) {
    Type v = SoftBits[pos + bit];
    if ((ScrambleCode >> k) & 1) v = -v;
    FhtBuffer[t] = v;
    k = (k + 1) & mask;
    if (++bit == SymbolBits) bit = 0;
    pos += SymbolBits;
    if (pos >= SoftBitCount) pos -= SoftBitCount;
  }
  FHT(FhtBuffer, BlockSymbols);
  Type peak = 0;
  uint32_t peakPos = 0;
  Type sumSq = 0;
  for (uint32_t t = 0; t < BlockSymbols; t++) {
    const Type x = FhtBuffer[t];
    sumSq += x * x;
    if (std::fabs(x) > std::fabs(peak)) {
      peak = x;
      peakPos = t;
    }
  }
  uint32_t ch = peakPos;
  if (peak < 0) ch += BlockSymbols;  // a negative peak is the upper half of the code
  sumSq -= peak * peak;
  DecodedChars[Char] = static_cast<uint8_t>(ch);
  NoiseLevel += static_cast<float>(sumSq) / static_cast<float>(BlockSymbols - 1);
  SignalLevel += std::fabs(static_cast<float>(peak));
}

template <class Type, class LevelType>
int MFSK_SoftDecoder<Type, LevelType>::Output(uint64_t& Packed) const {
  Packed = 0;
  for (uint32_t i = SymbolBits; i > 0; i--) Packed = (Packed << 8) | DecodedChars[i - 1];
  return static_cast<int>(SymbolBits);
}

template class MFSK_SoftDecoder<double, double>;
