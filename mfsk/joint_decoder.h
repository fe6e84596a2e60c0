#pragma once
// Joint decoder of one Olivia block from its tone energies.
//
// Every symbol of a block carries one bit of each of the block's SymbolBits
// characters, so the characters are best decided together. From the energy of
// every tone in every symbol (in units of the mean noise energy of a tone) and
// the signal-to-noise ratio of a symbol, the decoder takes
//  - the exact log-likelihood ratio of each tone (noncoherent detection in
//    white noise: log I0(2 sqrt(s x)) - s for energy x and ratio s; for the
//    sum of several receptions of the same block, its noncentral chi-square
//    of as many degrees of freedom),
//  - exact bit likelihoods from them, and from those a list of the ListSize
//    most likely codes of every character (the 64-point Hadamard transform of
//    the descrambled bit likelihoods),
//  - and finally the combination of one code per character whose tones are
//    most likely as a whole: every combination of the lists when there are
//    at most kExhaustiveLimit of them, else a few rounds of improving one
//    character at a time.
// Besides the codes it gives each character's runner-up (the best combination
// with another code there) and the margin between the two, and the
// log-likelihood ratio of the chosen block against noise alone.
#include <cstdint>

// One decided character: its code, the second choice, and how much more
// likely (natural log) the first is. Margin 0 means no second choice is known.
struct MFSK_CharChoice {
  uint8_t Code = 0;
  uint8_t Alternative = 0;
  float Margin = 0;
  bool Combined = false;  // decided from the sum of a transmission and its repeat
  uint8_t Stream = 0;     // the receiver's stream it belongs to (one per transmission followed at once)
};

class MFSK_JointDecoder {
 public:
  static constexpr uint32_t kBlockSymbols = 64;
  static constexpr uint32_t kExhaustiveLimit = 4096;

  // --- parameters ---
  uint32_t SymbolBits = 3;  // characters per block, 1..8
  uint32_t ListSize = 8;    // codes kept per character, 1..128
  // A character known before the block is heard (-1: not known): Decode
  // keeps it, and decides the others with it.
  int Known[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // The codes a character may be (bit v of the 128-bit mask: code v), or
  // nullptr for any: Decode chooses among those alone.
  const uint64_t* Allowed[8] = {};
  // Tones whose energy says nothing (another signal lies there), or nullptr
  // for none: entry k * ErasedStride + t is not 0 for tone t of symbol k.
  // Their metric is neutral: neither for nor against the tone.
  const uint8_t* Erased = nullptr;
  uint32_t ErasedStride = 0;

  // --- results of the last Decode ---
  MFSK_CharChoice Choice[8];
  double Score = 0;  // log-likelihood ratio of the chosen tones against noise

  MFSK_JointDecoder() = default;
  ~MFSK_JointDecoder() { Free(); }
  MFSK_JointDecoder(const MFSK_JointDecoder&) = delete;
  MFSK_JointDecoder& operator=(const MFSK_JointDecoder&) = delete;

  // Builds the code tables; 0, or -1 with everything released.
  int Preset();
  void Free();

  // Decodes a block: Energy holds kBlockSymbols rows (the oldest symbol
  // first) of 2^SymbolBits tone energies, already divided by the noise energy
  // of a tone; SignalToNoise is the symbol energy over that noise energy.
  // Energies that are the sums of Looks receptions (each divided by its own
  // noise) are decided with SignalToNoise the sum of theirs. Returns Score.
  double Decode(const double* Energy, double SignalToNoise, uint32_t Looks = 1);
  // The same with a ratio for each tone of each symbol (a fading signal's
  // changes within the block, and a channel whose paths fade some tones more
  // than others): kBlockSymbols rows of 2^SymbolBits values, one reception.
  double DecodeToneSnr(const double* Energy, const double* ToneSnr);

  // The same for Copies receptions of one block, each with its own energies
  // and ratios (their metrics add up: the copies' noise is independent).
  double DecodeToneSnrCopies(const double* const* Energy, const double* const* ToneSnr, uint32_t Copies);

  // Decides the block of the last Decode again (its tone metrics are kept),
  // after Known has changed. Returns Score.
  double Decide();

  // The tone the encoder sends in symbol k for the given codes of the block.
  uint32_t ToneOf(const uint8_t* Codes, uint32_t Symbol) const;

 private:
  void ClearErased();  // the erased tones' metrics made neutral
  void ListCandidates();
  double CombinationScore(const uint32_t* Pick) const;
  void Exhaustive();
  void ImproveOneAtATime();

  uint32_t ToneCount = 0;
  uint64_t* CodeBits = nullptr;    // [char slot][code]: bit k = the code's bit in symbol k
  double* ValueMetric = nullptr;   // [symbol][value]: tone metric of the tone carrying that value
  uint8_t* Candidates = nullptr;   // [char slot][ListSize]: codes, most likely first
  uint8_t* Contribution = nullptr; // [char slot][ListSize][symbol]: the code's bit placed in the value
  uint32_t* GrayOfValue = nullptr;
  double BestWith[8][128] = {};    // best score with code list entry i at slot c
  uint32_t Chosen[8] = {};         // list entry chosen per slot
};
