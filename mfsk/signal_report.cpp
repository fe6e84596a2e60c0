#include "mfsk/signal_report.h"

#include <cstdlib>

#include "mfsk/arrays.h"

namespace {

// Share of a symbol's energy found, on average, in an empty place (the
// signal's leakage there), measured on noise-free transmissions.
constexpr double kLeakage = 0.0;

}  // namespace

int MFSK_SignalReport::Preset() {
  if (MaxBlocks == 0 || ReallocArray(&Totals, MaxBlocks)) {
    Free();
    return -1;
  }
  Start();
  return 0;
}

void MFSK_SignalReport::Free() {
  delete[] Totals;
  Totals = nullptr;
  BlockCount = 0;
}

void MFSK_SignalReport::Start() { BlockCount = 0; }

void MFSK_SignalReport::AddBlock(const double* Energy, const uint8_t* Tones, uint32_t Symbols) {
  if (Totals == nullptr || BlockCount >= MaxBlocks) return;
  Sums sums = BlockCount > 0 ? Totals[BlockCount - 1] : Sums{0, 0, 0, 0};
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
  Totals[BlockCount++] = sums;
}

double MFSK_SignalReport::SymbolSnr(uint32_t Count) const {
  if (Count > BlockCount) Count = BlockCount;
  if (Count == 0) return 0;
  const Sums& s = Totals[Count - 1];
  if (s.OnCount == 0 || s.EmptyCount == 0) return 0;
  const double on = s.On / s.OnCount, empty = s.Empty / s.EmptyCount;
  // on = S + N and empty = N + leakage * S.
  const double signal = (on - empty) / (1.0 - kLeakage);
  const double noise = empty - kLeakage * signal;
  if (!(signal > 0)) return 0;
  if (!(noise > signal / kLargestRatio)) return kLargestRatio;
  return signal / noise;
}
