#pragma once
// Soft decoder of the Olivia block code.
//
// Keeps the soft bits of the last BlockSymbols symbols and, after every new
// symbol, decodes the block that ends with it: for each of the SymbolBits
// characters it gathers the character's diagonal of code bits, undoes the
// scrambling and finds the peak of a 64-point Hadamard transform. It also
// measures how cleanly the block decoded (SignalLevel, NoiseLevel), which the
// receiver uses to find block alignment. The exact inverse of MFSK_Encoder.
#include <cstdint>

template <class Type, class LevelType>
class MFSK_SoftDecoder {
 public:
  // --- parameters ---
  uint32_t SymbolBits;    // bits per symbol = characters per block, 1..8
  uint32_t CharBits;      // bits per character: 7
  uint32_t BlockSymbols;  // 2^(CharBits-1) = 64: code word and block length

  // --- results of the last Process ---
  float SignalLevel;  // mean magnitude of the transform peak over the characters
  float NoiseLevel;   // mean energy outside the peak, per remaining output
  uint8_t* DecodedChars;  // SymbolBits characters, 0..127

  // --- constants and storage ---
  uint64_t ScrambleCode;  // bit i is the scrambling bit for code index i
  uint32_t SoftBitCount;  // BlockSymbols * SymbolBits
  Type* SoftBits;         // ring: SymbolBits soft values per symbol, bit 0 first;
                          // followed by a mirror copy, so a block reads without wrapping
  uint32_t SoftBitPos;    // where the next symbol goes = oldest stored symbol
  Type* FhtBuffer;        // BlockSymbols entries: the code word being decoded
  // Tables of ProcessMany, SymbolBits rows of BlockSymbols: for
  // character c and symbol t (0 = oldest), where its soft bit lies counted
  // from the oldest stored bit, and the sign bit that undoes its scrambling.
  uint16_t* GatherIndex;
  uint64_t* SignMask;

  static constexpr uint64_t kScrambleCode = 0xE257E6D0291574ECULL;

  MFSK_SoftDecoder();
  ~MFSK_SoftDecoder();
  MFSK_SoftDecoder(const MFSK_SoftDecoder&) = delete;
  MFSK_SoftDecoder& operator=(const MFSK_SoftDecoder&) = delete;

  void Init();
  void Default();
  void Free();
  // Sizes and allocates, then Reset; 0, or -1 with everything released.
  int Preset();
  // Takes the settings (SymbolBits) of another decoder, then Preset().
  int Preset(const MFSK_SoftDecoder& Reference);
  void Reset();
  // Stores SymbolBits soft bits as the newest symbol (overwrites the oldest).
  void Input(const Type* Bits);
  // Decodes every character of the stored block.
  void Process();
  void DecodeCharacter(uint32_t Char);
  // Process() of Count decoders of an array, several at once, each operation
  // carried out for all of them on the lanes of a vector register: four with
  // AVX2 when the processor has it, else two (SSE2); MaxLanes (1, 2 or 4)
  // caps the width. The results are those of Process() on each, bit for bit.
  static void ProcessMany(MFSK_SoftDecoder* Decoders, uint32_t Count, uint32_t MaxLanes = 4);
  // Packs DecodedChars, the first in the lowest byte; returns SymbolBits.
  int Output(uint64_t& Packed) const;
  int Output(uint64_t* Packed) const { return Output(*Packed); }
};

extern template class MFSK_SoftDecoder<double, double>;
