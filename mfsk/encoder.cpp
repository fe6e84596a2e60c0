/*
 * Builds a block in BlockTones by passing one character at a time through the shared WalshBuffer:
 * spread, scrambled, then merged as one bit per symbol. Preset must succeed before any encoding.
 */
#include "mfsk/encoder.h"

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/fht.h"

void MFSK_Encoder::Default() {
  SymbolBits = 5;
  CharBits = 7;
  ScrambleCode = kScrambleCode;
}

void MFSK_Encoder::Init() {
  WalshBuffer = nullptr;
  BlockTones = nullptr;
}

void MFSK_Encoder::Free() {
  delete[] WalshBuffer;
  delete[] BlockTones;
  // Nulls the pointers, so that a repeated Free deletes nothing twice.
  Init();
}

int MFSK_Encoder::Preset() {
  ScrambleCode = kScrambleCode;
  CharBits = 7;
  ToneCount = 1u << SymbolBits;
  BlockSymbols = Exp2(CharBits - 1);
  if (ReallocArray(&WalshBuffer, BlockSymbols) != 0 || ReallocArray(&BlockTones, BlockSymbols) != 0) {
    Free();
    return -1;
  }
  return 0;
}

void MFSK_Encoder::EncodeCharacter(unsigned char c) {
  const uint32_t mask = 2 * BlockSymbols - 1;
  c = static_cast<unsigned char>(c & mask);
  for (uint32_t i = 0; i < BlockSymbols; ++i) WalshBuffer[i] = 0;
  // The 128 codes share 64 words by sign: code 70 puts -1 at index 6, giving the negated word of
  // code 6.
  if (c < BlockSymbols)
    WalshBuffer[c] = 1;
  else
    WalshBuffer[c - BlockSymbols] = -1;
  IFHT(WalshBuffer, BlockSymbols);
}

void MFSK_Encoder::ScrambleFHT(unsigned offset) {
  const uint32_t mask = BlockSymbols - 1;
  // Wrapping keeps the shift below 64: character 5 starts at 65 & 63 = 1.
  uint32_t w = offset & mask;
  for (uint32_t i = 0; i < BlockSymbols; ++i) {
    if ((ScrambleCode >> w) & 1) WalshBuffer[i] = static_cast<int8_t>(-WalshBuffer[i]);
    w = (w + 1) & mask;
  }
}

void MFSK_Encoder::EncodeBlock(const unsigned char* chars) {
  for (uint32_t t = 0; t < BlockSymbols; ++t) BlockTones[t] = 0;
  for (uint32_t f = 0; f < SymbolBits; ++f) {
    EncodeCharacter(chars[f]);
    ScrambleFHT(f * kScrambleStep);
    uint32_t r = 0;
    for (uint32_t t = 0; t < BlockSymbols; ++t) {
      if (WalshBuffer[t] < 0) {
        // In each symbol every character gets a different bit, so the OR never collides; with 5
        // bits, f = 3 and r = 4 give bit 2.
        uint32_t b = f + r;
        if (b >= SymbolBits) b -= SymbolBits;
        BlockTones[t] = static_cast<uint8_t>(BlockTones[t] | (1u << b));
      }
      if (++r >= SymbolBits) r = 0;
    }
  }
}
