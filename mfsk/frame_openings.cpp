#include "mfsk/frame_openings.h"

#include <algorithm>

bool MFSK_Openings::KnownBlock(const Opening& O, uint32_t Block) const {
  if (Block >= O.Blocks) return false;
  for (uint32_t c = 0; c < SymbolBits; c++)
    if (O.Codes[Block * SymbolBits + c] < 0) return false;
  return true;
}

uint32_t MFSK_Openings::LongestRun() const {
  uint32_t longest = 0;
  for (uint32_t p = 0; p < PatternCount; p++) longest = std::max(longest, Patterns[p].Blocks);
  return longest;
}

bool MFSK_Openings::Derive() {
  PatternCount = 0;
  if (SymbolBits < 1 || SymbolBits > 8 || Count > kMaxOpenings) return false;
  for (uint32_t i = 0; i < Count; i++) {
    const Opening& o = List[i];
    if (o.Blocks > kMaxBlocks) return false;
    // The opening's longest run of known blocks (the first of equal ones).
    uint32_t first = 0, length = 0;
    for (uint32_t b = 0; b < o.Blocks; b++) {
      uint32_t n = 0;
      while (n < kMaxRunBlocks && KnownBlock(o, b + n)) n++;
      if (n > length) first = b, length = n;
    }
    if (length == 0) continue;
    Pattern run;
    run.Blocks = length;
    for (uint32_t c = 0; c < length * SymbolBits; c++)
      run.Codes[c] = static_cast<uint8_t>(o.Codes[first * SymbolBits + c]);
    bool known = false;
    for (uint32_t p = 0; p < PatternCount && !known; p++)
      known = Patterns[p].Blocks == run.Blocks &&
              std::equal(run.Codes, run.Codes + length * SymbolBits, Patterns[p].Codes);
    if (!known) Patterns[PatternCount++] = run;
  }
  // Every place of every pattern in every opening (a shorter pattern also
  // lies inside a longer opening: its known blocks may be heard alone).
  for (uint32_t p = 0; p < PatternCount; p++) {
    Pattern& run = Patterns[p];
    for (uint32_t i = 0; i < Count; i++) {
      const Opening& o = List[i];
      for (uint32_t b = 0; b + run.Blocks <= o.Blocks && run.PlaceCount < kMaxOpenings; b++) {
        bool here = true;
        for (uint32_t c = 0; c < run.Blocks * SymbolBits && here; c++)
          here = o.Codes[b * SymbolBits + c] == run.Codes[c];
        if (here) run.Places[run.PlaceCount++] = Place{i, b};
      }
    }
  }
  return PatternCount > 0;
}
