#pragma once
// The tone energies of the last few transmissions, for hearing a repeated
// message better than any single copy of it.
//
// A receiver that follows a transmission from its pilot keeps every block's
// tone energies, in units of that reception's noise, aligned to the pilot.
// When the transmission ends, the earlier ones that may be the same message
// are looked up: as many blocks (one more or fewer; a copy whose end was not
// sure may be as long as any of the blocks kept for it), no more than
// MaxAgeSamples before, and tones that agree (the
// energies of two copies of one message, each less its per-symbol mean,
// correlate, over all and in most blocks on their own; those of two
// different messages correlate only where they share characters). The matching copies
// and this one are added tone by tone, so that the signal adds up faster
// than the noise, and the owner decides the sum again.
//
// Several transmissions may be received at once (each gets a slot of its
// own at Begin). All storage is made in Preset; a transmission longer than
// the room for it is not kept (it is still received, only not combined).
#include <cstdint>

class MFSK_RepeatStore {
 public:
  // --- parameters (before Preset) ---
  uint32_t BlockValues = 512;        // energies per block (symbols x tones)
  uint32_t MaxBlocks = 512;          // longest transmission kept, blocks
  uint32_t Copies = 4;               // earlier transmissions kept
  uint32_t Receiving = 1;            // transmissions received at once
  int64_t MaxAgeSamples = 8000 * 600;  // oldest copy still combined, samples
  double AgreementLevel = 4.0;       // correlation needed over all, in standard deviations
  double BlockShare = 0.7;           // share of blocks that must agree on their own (beyond one deviation)

  MFSK_RepeatStore() = default;
  ~MFSK_RepeatStore() { Free(); }
  MFSK_RepeatStore(const MFSK_RepeatStore&) = delete;
  MFSK_RepeatStore& operator=(const MFSK_RepeatStore&) = delete;

  int Preset();
  void Free();
  // Forgets every transmission.
  void Reset();

  // A transmission begins: the slot it is kept in (-1: none free, it is not
  // kept). Each slot's transmission takes the calls below.
  int Begin();
  // Its next block: BlockValues energies in units of the noise, and the
  // block's symbol signal-to-noise ratio.
  void Add(int Slot, const double* Energy, double Snr);
  // It ended at sample EndSample: its first SureBlocks blocks were surely
  // signal, and perhaps the blocks after them that were kept (the receiver
  // may not tell the weak end of a transmission from the noise after it).
  // Returns how many earlier copies agree with it (0: nothing to combine);
  // the sum is then read block by block with Sum.
  // Closed: it ended with its closing marker tones, and its sure blocks are
  // its length exactly.
  uint32_t End(int Slot, uint32_t SureBlocks, int64_t EndSample, bool Closed = false);
  // It was no transmission after all: forgotten.
  void Abandon(int Slot);
  // Blocks of the last sum.
  uint32_t SumBlocks() const { return SummedBlocks; }
  // Block b of the last sum into Energy (BlockValues values, in units of one
  // copy's noise: the noise adds up too) and its signal-to-noise ratio; the
  // number of copies that held the block.
  uint32_t Sum(uint32_t Block, double* Energy, double& Snr) const;
  // The copies of the last sum that hold block b: each one's BlockValues
  // energies (Energy[i]) and its ratio (Snr[i]), at most Room of them;
  // returns how many.
  uint32_t CopiesOf(uint32_t Block, const float** Energy, double* Snr, uint32_t Room) const;
  // Copies a sum may hold at most.
  uint32_t MostCopies() const { return SlotCount(); }

 private:
  enum class Use : uint8_t { Empty, Receiving, Kept };
  struct Copy {
    float* Energy = nullptr;  // MaxBlocks x BlockValues
    float* Snr = nullptr;     // MaxBlocks
    uint32_t Blocks = 0;      // blocks kept
    uint32_t Sure = 0;        // of which surely signal
    int64_t EndSample = 0;
    Use Now = Use::Empty;
    bool Exact = false;       // Sure is its length exactly
    bool Overflow = false;    // it outgrew MaxBlocks
    bool Matched = false;     // part of the last sum
  };
  // Two copies' energies correlate as those of one message do.
  bool Agree(const Copy& A, const Copy& B, uint32_t Blocks) const;
  uint32_t SlotCount() const { return Copies + Receiving; }

  Copy* Slots = nullptr;    // SlotCount(): the ones being received and the earlier ones
  uint32_t SummedBlocks = 0;
};
