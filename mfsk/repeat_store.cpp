#include "mfsk/repeat_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "mfsk/arrays.h"

void MFSK_RepeatStore::Free() {
  if (Slots != nullptr) {
    for (uint32_t i = 0; i < SlotCount(); i++) {
      delete[] Slots[i].Energy;
      delete[] Slots[i].Snr;
    }
  }
  delete[] Slots;
  Slots = nullptr;
}

int MFSK_RepeatStore::Preset() {
  Free();
  if (BlockValues == 0 || MaxBlocks == 0 || Copies == 0 || Receiving == 0) return -1;
  Slots = new (std::nothrow) Copy[SlotCount()];
  if (Slots == nullptr) return -1;
  for (uint32_t i = 0; i < SlotCount(); i++) {
    if (ReallocArray(&Slots[i].Energy, static_cast<size_t>(MaxBlocks) * BlockValues) ||
        ReallocArray(&Slots[i].Snr, MaxBlocks)) {
      Free();
      return -1;
    }
  }
  Reset();
  return 0;
}

void MFSK_RepeatStore::Reset() {
  if (Slots == nullptr) return;
  for (uint32_t i = 0; i < SlotCount(); i++) Slots[i].Now = Use::Empty, Slots[i].Blocks = 0, Slots[i].Matched = false;
  SummedBlocks = 0;
}

int MFSK_RepeatStore::Begin() {
  if (Slots == nullptr) return -1;
  // An empty slot, or else the one of the oldest copy kept.
  int slot = -1;
  int64_t oldest = INT64_MAX;
  for (uint32_t i = 0; i < SlotCount(); i++) {
    const Copy& c = Slots[i];
    if (c.Now == Use::Receiving) continue;
    const int64_t age = c.Now == Use::Empty ? INT64_MIN : c.EndSample;
    if (age < oldest) oldest = age, slot = static_cast<int>(i);
  }
  if (slot < 0) return -1;
  Copy& c = Slots[slot];
  c.Now = Use::Receiving;
  c.Blocks = 0;
  c.Overflow = false;
  c.Matched = false;
  return slot;
}

void MFSK_RepeatStore::Add(int Slot, const double* Energy, double Snr) {
  if (Slots == nullptr || Slot < 0 || static_cast<uint32_t>(Slot) >= SlotCount()) return;
  Copy& c = Slots[Slot];
  if (c.Now != Use::Receiving) return;
  if (c.Blocks >= MaxBlocks) {
    c.Overflow = true;
    return;
  }
  float* out = c.Energy + static_cast<size_t>(c.Blocks) * BlockValues;
  for (uint32_t i = 0; i < BlockValues; i++) out[i] = static_cast<float>(Energy[i]);
  c.Snr[c.Blocks++] = static_cast<float>(Snr);
}

void MFSK_RepeatStore::Abandon(int Slot) {
  if (Slots == nullptr || Slot < 0 || static_cast<uint32_t>(Slot) >= SlotCount()) return;
  Slots[Slot].Now = Use::Empty;
  Slots[Slot].Blocks = 0;
}

bool MFSK_RepeatStore::Agree(const Copy& A, const Copy& B, uint32_t Blocks) const {
  // Each row of values (one symbol's tones) less its mean, so that only where
  // the energy lies among the tones counts, not how much there is. Over
  // independent energies a correlation of n such values spreads as
  // 1 / sqrt(n).
  const uint32_t blocks = std::min({Blocks, A.Blocks, B.Blocks});
  const uint32_t tones = BlockValues / 64 > 0 ? BlockValues / 64 : 1;
  double cross = 0, aa = 0, bb = 0;
  uint64_t n = 0;
  uint32_t agreeing = 0;
  for (uint32_t blk = 0; blk < blocks; blk++) {
    const float* a = A.Energy + static_cast<size_t>(blk) * BlockValues;
    const float* b = B.Energy + static_cast<size_t>(blk) * BlockValues;
    double blockCross = 0, blockA = 0, blockB = 0;
    uint64_t blockN = 0;
    for (uint32_t row = 0; row + tones <= BlockValues; row += tones) {
      double ma = 0, mb = 0;
      for (uint32_t t = 0; t < tones; t++) ma += a[row + t], mb += b[row + t];
      ma /= tones;
      mb /= tones;
      for (uint32_t t = 0; t < tones; t++) {
        const double x = a[row + t] - ma, y = b[row + t] - mb;
        blockCross += x * y;
        blockA += x * x;
        blockB += y * y;
      }
      blockN += tones - 1;
    }
    cross += blockCross, aa += blockA, bb += blockB, n += blockN;
    if (blockA > 0 && blockB > 0 && blockCross / std::sqrt(blockA * blockB) * std::sqrt(static_cast<double>(blockN)) > 1.0)
      agreeing++;
  }
  if (!(aa > 0 && bb > 0) || n == 0) return false;
  // Agreeing over all, and block by block: two different messages may share
  // characters (the end marker, a word), whose blocks agree however strong
  // the signal, but not most blocks.
  const double overall = cross / std::sqrt(aa * bb) * std::sqrt(static_cast<double>(n));
  return overall >= AgreementLevel && agreeing >= (BlockShare * blocks);
}

uint32_t MFSK_RepeatStore::End(int Slot, uint32_t SureBlocks, int64_t EndSample, bool Closed) {
  SummedBlocks = 0;
  if (Slots == nullptr || Slot < 0 || static_cast<uint32_t>(Slot) >= SlotCount()) return 0;
  Copy& now = Slots[Slot];
  if (now.Now != Use::Receiving) return 0;
  for (uint32_t i = 0; i < SlotCount(); i++) Slots[i].Matched = false;
  if (now.Overflow || SureBlocks < 2) {
    Abandon(Slot);
    return 0;
  }
  now.Now = Use::Kept;
  now.Sure = std::min(SureBlocks, now.Blocks);
  now.Exact = Closed;
  now.EndSample = EndSample;
  uint32_t matches = 0, exact = 0;
  for (uint32_t i = 0; i < SlotCount(); i++) {
    Copy& c = Slots[i];
    if (i == static_cast<uint32_t>(Slot) || c.Now != Use::Kept) continue;
    // Lengths within one block of each other, a copy's length being any
    // from its sure blocks to the blocks kept; one that closed with its
    // marker tones has its length exactly (one that did not may have been
    // followed on into the noise after it, even its sure blocks).
    bool length = false;
    uint32_t compared = std::min(now.Sure, c.Sure);
    if (now.Exact && c.Exact) {
      length = now.Sure <= c.Sure + 1 && c.Sure <= now.Sure + 1;
    } else if (now.Exact || c.Exact) {
      const Copy& closed = now.Exact ? now : c;
      const Copy& open = now.Exact ? c : now;
      length = closed.Sure <= open.Blocks + 1;
      compared = closed.Sure;
    } else {
      length = c.Sure <= now.Blocks + 1 && now.Sure <= c.Blocks + 1;
    }
    const bool recent = EndSample - c.EndSample <= MaxAgeSamples;
    if (length && recent && Agree(now, c, compared)) {
      c.Matched = true;
      matches++;
      SummedBlocks = std::max(SummedBlocks, c.Sure);
      if (c.Exact) exact = std::max(exact, c.Sure);
    }
  }
  if (matches > 0) {
    now.Matched = true;
    SummedBlocks = std::max(SummedBlocks, now.Sure);
    if (now.Exact) exact = std::max(exact, now.Sure);
    // As long as the copies whose length is known.
    if (exact > 0) SummedBlocks = exact;
  }
  return matches;
}

uint32_t MFSK_RepeatStore::Sum(uint32_t Block, double* Energy, double& Snr) const {
  for (uint32_t i = 0; i < BlockValues; i++) Energy[i] = 0;
  Snr = 0;
  uint32_t copies = 0;
  for (uint32_t s = 0; s < SlotCount(); s++) {
    const Copy& c = Slots[s];
    if (!c.Matched || Block >= c.Blocks) continue;
    const float* e = c.Energy + static_cast<size_t>(Block) * BlockValues;
    for (uint32_t i = 0; i < BlockValues; i++) Energy[i] += e[i];
    Snr += c.Snr[Block];
    copies++;
  }
  return copies;
}

uint32_t MFSK_RepeatStore::CopiesOf(uint32_t Block, const float** Energy, double* Snr, uint32_t Room) const {
  uint32_t n = 0;
  for (uint32_t s = 0; s < SlotCount() && n < Room; s++) {
    const Copy& c = Slots[s];
    if (!c.Matched || Block >= c.Blocks) continue;
    Energy[n] = c.Energy + static_cast<size_t>(Block) * BlockValues;
    Snr[n++] = c.Snr[Block];
  }
  return n;
}
