#include "mfsk/repeat_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "mfsk/arrays.h"

void MFSK_RepeatStore::Free() {
  if (Slots != nullptr) {
    for (uint32_t i = 0; i <= Copies; i++) {
      delete[] Slots[i].Energy;
      delete[] Slots[i].Snr;
    }
  }
  delete[] Slots;
  Slots = nullptr;
}

int MFSK_RepeatStore::Preset() {
  Free();
  if (BlockValues == 0 || MaxBlocks == 0 || Copies == 0) return -1;
  Slots = new (std::nothrow) Copy[Copies + 1];
  if (Slots == nullptr) return -1;
  for (uint32_t i = 0; i <= Copies; i++) {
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
  for (uint32_t i = 0; i <= Copies; i++) Slots[i].Blocks = 0, Slots[i].Matched = false;
  Current = 0;
  Receiving = false;
  Overflow = false;
  SummedBlocks = 0;
}

void MFSK_RepeatStore::Begin() {
  if (Slots == nullptr) return;
  Receiving = true;
  Overflow = false;
  Slots[Current].Blocks = 0;
}

void MFSK_RepeatStore::Add(const double* Energy, double Snr) {
  if (!Receiving) return;
  Copy& c = Slots[Current];
  if (c.Blocks >= MaxBlocks) {
    Overflow = true;
    return;
  }
  float* out = c.Energy + static_cast<size_t>(c.Blocks) * BlockValues;
  for (uint32_t i = 0; i < BlockValues; i++) out[i] = static_cast<float>(Energy[i]);
  c.Snr[c.Blocks++] = static_cast<float>(Snr);
}

bool MFSK_RepeatStore::Agree(const Copy& A, const Copy& B) const {
  // Each row of values (one symbol's tones) less its mean, so that only where
  // the energy lies among the tones counts, not how much there is. Over
  // independent energies a correlation of n such values spreads as
  // 1 / sqrt(n).
  const uint32_t blocks = std::min(A.Sure, B.Sure);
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

uint32_t MFSK_RepeatStore::End(uint32_t SureBlocks, int64_t EndSample) {
  SummedBlocks = 0;
  if (Slots == nullptr || !Receiving) return 0;
  Receiving = false;
  Copy& now = Slots[Current];
  for (uint32_t i = 0; i <= Copies; i++) Slots[i].Matched = false;
  if (Overflow || SureBlocks < 2) {
    now.Blocks = 0;
    return 0;
  }
  now.Sure = std::min(SureBlocks, now.Blocks);
  now.EndSample = EndSample;
  uint32_t matches = 0;
  for (uint32_t i = 0; i <= Copies; i++) {
    Copy& c = Slots[i];
    if (i == Current || c.Blocks == 0) continue;
    // Lengths within one block of each other, a copy's length being any
    // from its sure blocks to the blocks kept.
    const bool length = c.Sure <= now.Blocks + 1 && now.Sure <= c.Blocks + 1;
    const bool recent = EndSample - c.EndSample <= MaxAgeSamples;
    if (length && recent && Agree(now, c)) {
      c.Matched = true;
      matches++;
      SummedBlocks = std::max(SummedBlocks, c.Sure);
    }
  }
  if (matches > 0) {
    now.Matched = true;
    SummedBlocks = std::max(SummedBlocks, now.Sure);
  }
  // The next transmission goes into the slot of the oldest (or an empty) one.
  uint32_t next = Current;
  int64_t oldest = INT64_MAX;
  for (uint32_t i = 0; i <= Copies; i++) {
    if (i == Current) continue;
    const int64_t age = Slots[i].Blocks == 0 ? INT64_MIN : Slots[i].EndSample;
    if (age < oldest) oldest = age, next = i;
  }
  Current = next;
  return matches;
}

uint32_t MFSK_RepeatStore::Sum(uint32_t Block, double* Energy, double& Snr) const {
  for (uint32_t i = 0; i < BlockValues; i++) Energy[i] = 0;
  Snr = 0;
  uint32_t copies = 0;
  for (uint32_t s = 0; s <= Copies; s++) {
    const Copy& c = Slots[s];
    if (!c.Matched || Block >= c.Blocks) continue;
    const float* e = c.Energy + static_cast<size_t>(Block) * BlockValues;
    for (uint32_t i = 0; i < BlockValues; i++) Energy[i] += e[i];
    Snr += c.Snr[Block];
    copies++;
  }
  return copies;
}
