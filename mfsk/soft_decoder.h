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

// Soft bits of a bank of decoders that take their symbols together (the
// receiver's candidates), stored interleaved four decoders at a time: the same
// bit of decoders 4g..4g+3 lies side by side, so that the many-lane decoder
// loads them in one go. Each group of four is a ring like
// MFSK_SoftDecoder::SoftBits (mirror copy included) with one shared position.
template <class Type>
class MFSK_SoftBitBank {
 public:
  uint32_t DecoderCount;  // decoders in the bank
  uint32_t SymbolBits;    // soft bits per symbol, 1..8
  uint32_t SoftBitCount;  // 64 * SymbolBits: one block per decoder
  Type* Bits;             // groups of four: [group][2 SoftBitCount][4]
  uint32_t SoftBitPos;    // where the next symbol goes = oldest stored symbol

  MFSK_SoftBitBank() : DecoderCount(0), SymbolBits(0), SoftBitCount(0), Bits(nullptr), SoftBitPos(0) {}
  ~MFSK_SoftBitBank() { Free(); }
  MFSK_SoftBitBank(const MFSK_SoftBitBank&) = delete;
  MFSK_SoftBitBank& operator=(const MFSK_SoftBitBank&) = delete;

  void Free();
  // Sizes for Count decoders of SymbolBitsPerSymbol, then Reset; 0, or -1 with everything released.
  int Preset(uint32_t Count, uint32_t SymbolBitsPerSymbol);
  void Reset();
  // Stores SymbolBits soft bits as decoder d's newest symbol; Advance once
  // every decoder has its symbol.
  void Input(uint32_t Decoder, const Type* SymbolSoftBits) {
    Type* ring = Bits + (Decoder / 4) * 8 * SoftBitCount + Decoder % 4;
    for (uint32_t i = 0; i < SymbolBits; i++) {
      ring[4 * (SoftBitPos + i)] = SymbolSoftBits[i];
      ring[4 * (SoftBitPos + i + SoftBitCount)] = SymbolSoftBits[i];
    }
  }
  void Advance() {
    SoftBitPos += SymbolBits;
    if (SoftBitPos >= SoftBitCount) SoftBitPos -= SoftBitCount;
  }
};

// Type is the soft-bit type. LevelType is part of the decoder's name as the
// receiver and the tests spell it (MFSK_SoftDecoder<double, double>); the
// levels themselves are kept as float, so it selects nothing.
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
  // Process() of the decoders whose soft bits are kept in a bank (their own
  // SoftBits are not used), several at once, each operation carried out for
  // all of them on the lanes of a vector register: four with AVX2 when the
  // processor has it, else two (SSE2); MaxLanes caps the width (1 counts as
  // 2). Decoder d of the bank is Decoders[d]; they all have the bank's
  // SymbolBits. The results are those of Process() on each, bit for bit.
  static void ProcessMany(MFSK_SoftDecoder* Decoders, const MFSK_SoftBitBank<Type>& Bank, uint32_t MaxLanes = 4);
  // Packs DecodedChars, the first in the lowest byte; returns SymbolBits.
  int Output(uint64_t& Packed) const;
  int Output(uint64_t* Packed) const { return Output(*Packed); }
};

extern template class MFSK_SoftBitBank<double>;
extern template class MFSK_SoftDecoder<double, double>;
