#pragma once
// Block encoder of the Olivia MFSK mode.
//
// One block carries SymbolBits characters of 7 bits. Each character becomes a
// 64-entry Walsh code word, inverted where the scrambling sequence says so, and
// the words of the block are interleaved bit by bit, with a diagonal rotation,
// across the 64 tone numbers of the block. The constants fix the on-air format.
#include <cstdint>

class MFSK_Encoder {
 public:
  // --- parameters ---
  uint32_t SymbolBits;    // bits per tone symbol = characters per block, 1..8
  uint32_t CharBits;      // bits per character (7; forced by Preset)
  // --- derived by Preset ---
  uint32_t ToneCount;     // 2^SymbolBits (informative)
  uint32_t BlockSymbols;  // symbols per block = 2^(CharBits-1) = 64
  uint64_t ScrambleCode;  // bit w is (ScrambleCode >> w) & 1
  // --- storage (BlockSymbols entries each) ---
  int8_t* WalshBuffer;    // code word of the character being encoded, +1/-1
  uint8_t* BlockTones;    // the encoded block: one tone number per symbol

  static constexpr uint64_t kScrambleCode = 0xE257E6D0291574ECULL;
  static constexpr uint32_t kScrambleStep = 13;  // code offset from one character to the next

  MFSK_Encoder() {
    Default();
    Init();
  }
  ~MFSK_Encoder() { Free(); }
  MFSK_Encoder(const MFSK_Encoder&) = delete;
  MFSK_Encoder& operator=(const MFSK_Encoder&) = delete;

  void Default();
  void Init();
  void Free();
  // Derives the sizes and allocates; 0, or -1 (everything released) on failure.
  int Preset();

  // Encodes SymbolBits characters into BlockTones.
  void EncodeBlock(const unsigned char* chars);
  // Code word of one character (top bit of an 8-bit code dropped) into WalshBuffer.
  void EncodeCharacter(unsigned char c);
  // Inverts WalshBuffer entries where the scrambling sequence, from bit offset on, has a 1.
  void ScrambleFHT(unsigned offset);
};
