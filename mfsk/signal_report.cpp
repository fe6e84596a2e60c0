#include "mfsk/signal_report.h"

#include <algorithm>
#include <cstdlib>

#include "mfsk/arrays.h"

namespace {

// Share of a symbol's energy found, on average, in an empty place (the
// signal's leakage there: the overlapping pulses of the neighbouring
// symbols, the steps of the transmitter's level from one symbol period to the
// next), measured on strong transmissions of 8 tones in 1000 Hz at +16 to
// +24 dB SNR (from 7.8e-5 to 9.3e-5, -41 to -40 dB).
constexpr double kLeakage = 9e-5;

}  // namespace

int MFSK_SignalReport::Preset() {
  if (MaxBlocks == 0 || ReallocArray(&PerBlock, MaxBlocks) || ReallocArray(&EmptyMeans, MaxBlocks)) {
    Free();
    return -1;
  }
  Start();
  return 0;
}

void MFSK_SignalReport::Free() {
  delete[] PerBlock;
  delete[] EmptyMeans;
  PerBlock = nullptr;
  EmptyMeans = nullptr;
  BlockCount = 0;
}

void MFSK_SignalReport::Start() { BlockCount = 0; }

void MFSK_SignalReport::AddBlock(const double* Energy, const uint8_t* Tones, uint32_t Symbols) {
  if (PerBlock == nullptr || BlockCount >= MaxBlocks) return;
  Sums sums{0, 0, 0, 0};
  const int places = static_cast<int>(ToneCount + 2 * ExtraTones);
  const int extra = static_cast<int>(ExtraTones);
  for (uint32_t k = 0; k < Symbols; k++) {
    const int here = Tones[k] + extra;
    const int before = k > 0 ? Tones[k - 1] + extra : here;
    const int after = k + 1 < Symbols ? Tones[k + 1] + extra : here;
    const double* e = Energy + static_cast<size_t>(k) * places;
    sums.On += e[here];
    sums.OnCount++;
    for (int p = 0; p < places; p++) {
      if (std::abs(p - here) < 2 || std::abs(p - before) < 2 || std::abs(p - after) < 2) continue;
      sums.Empty += e[p];
      sums.EmptyCount++;
    }
  }
  PerBlock[BlockCount++] = sums;
}

double MFSK_SignalReport::SymbolSnr(uint32_t Count) {
  if (Count > BlockCount) Count = BlockCount;
  uint32_t n = 0;
  for (uint32_t b = 0; b < Count; b++)
    if (PerBlock[b].EmptyCount > 0) EmptyMeans[n++] = PerBlock[b].Empty / PerBlock[b].EmptyCount;
  if (n == 0) return 0;
  std::nth_element(EmptyMeans, EmptyMeans + n / 2, EmptyMeans + n);
  const double limit = 2.0 * EmptyMeans[n / 2];
  Sums s{0, 0, 0, 0};
  for (uint32_t b = 0; b < Count; b++) {
    const Sums& block = PerBlock[b];
    if (block.EmptyCount == 0 || block.Empty / block.EmptyCount > limit) continue;
    s.On += block.On;
    s.Empty += block.Empty;
    s.OnCount += block.OnCount;
    s.EmptyCount += block.EmptyCount;
  }
  if (s.OnCount == 0 || s.EmptyCount == 0) return 0;
  const double on = s.On / s.OnCount, empty = s.Empty / s.EmptyCount;
  // on = S + N and empty = N + leakage * S.
  const double signal = (on - empty) / (1.0 - kLeakage);
  const double noise = empty - kLeakage * signal;
  if (!(signal > 0)) return 0;
  if (!(noise > signal / kLargestRatio)) return kLargestRatio;
  return signal / noise;
}
