#pragma once
// The ways a transmission may open, for a receiver that acquires it on its
// known first characters.
//
// A transmission that carries a frame has the frame's start marker in its
// blocks: where the station's own transmitter always puts it, or, as another
// transmitter may, at any character of a block, after idle blocks or other
// text. Each such opening is given as the codes of the blocks it touches,
// -1 where a character is not known. Derive then finds what can be looked
// for: the runs of blocks whose characters are all known (the patterns,
// each kept once however many openings share it), and for each pattern the
// openings it lies in and at which of their blocks. The characters of an
// opening's blocks before and after the run are known in part: the receiver
// decides which opening it heard from those.
#include <cstdint>

struct MFSK_Openings {
  static constexpr uint32_t kMaxOpenings = 8;
  static constexpr uint32_t kMaxBlocks = 6;      // blocks an opening touches
  static constexpr uint32_t kMaxRunBlocks = 4;   // known blocks a pattern holds at most
  static constexpr uint32_t kMaxCodes = 8 * kMaxBlocks;

  struct Opening {
    int16_t Codes[kMaxCodes] = {};  // Blocks * SymbolBits codes, -1 where not known
    uint32_t Blocks = 0;
  };
  // Where a pattern lies in an opening: its first block there.
  struct Place {
    uint32_t Opening = 0;
    uint32_t Block = 0;
  };
  struct Pattern {
    uint8_t Codes[8 * kMaxRunBlocks] = {};  // Blocks * SymbolBits codes, all known
    uint32_t Blocks = 0;
    Place Places[kMaxOpenings];
    uint32_t PlaceCount = 0;
  };

  // --- given ---
  uint32_t SymbolBits = 3;
  Opening List[kMaxOpenings];
  uint32_t Count = 0;

  // --- derived ---
  Pattern Patterns[kMaxOpenings];
  uint32_t PatternCount = 0;

  // Finds the patterns (each opening's longest run of known blocks, at most
  // kMaxRunBlocks) and where each lies. False when there is nothing to look
  // for (no opening, or none with a block whose characters are all known).
  bool Derive();
  // Blocks of the longest pattern.
  uint32_t LongestRun() const;
  // True when block b of the opening has all its characters known.
  bool KnownBlock(const Opening& O, uint32_t Block) const;
};
