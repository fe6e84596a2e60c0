#include "mfsk/pilot_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "mfsk/arrays.h"

namespace {

// Four shares added at once (the sums over a pattern's symbols take most of
// the search's time); loaded and stored through memcpy, so that no
// alignment is assumed.
typedef float Float4 __attribute__((vector_size(16)));

void AddShares(float* Sum, const float* Share, uint32_t Count) {
  for (uint32_t o = 0; o < Count; o += 4) {
    Float4 a, b;
    std::memcpy(&a, Sum + o, sizeof a);
    std::memcpy(&b, Share + o, sizeof b);
    a += b;
    std::memcpy(Sum + o, &a, sizeof a);
  }
}

}  // namespace

void MFSK_PilotSearch::Free() {
  delete[] Tap;
  delete[] Window;
  delete[] Buffer;
  delete[] Halves[0];
  delete[] Halves[1];
  delete[] Energies;
  delete[] Rows;
  delete[] Shares;
  delete[] Z;
  Z = nullptr;
  Tap = Window = nullptr;
  Buffer = Halves[0] = Halves[1] = nullptr;
  Energies = Rows = Shares = nullptr;
  for (Pattern& p : Patterns) {
    delete[] p.Tones;
    p.Tones = nullptr;
    p.Symbols = 0;
  }
  Fft.Free();
}

int MFSK_PilotSearch::Preset() {
  Free();
  StepSamples = FftSize / 2;
  LowPlace = 2 * (FirstBin > MarginBins ? FirstBin - MarginBins : 0);
  Offsets = 4 * MarginBins + 1;
  Stride = (Offsets + 3) / 4 * 4;
  Places = Offsets + 4 * (ToneCount - 1);
  LongestPattern = 0;
  bool patterns = PatternCount >= 1 && PatternCount <= kMaxPatterns;
  for (uint32_t i = 0; i < PatternCount && patterns; i++) {
    patterns = PatternTones[i] != nullptr && PatternSymbols[i] >= 8 && PatternSymbols[i] <= kMaxSymbols;
    LongestPattern = std::max(LongestPattern, PatternSymbols[i]);
  }
  RowCount = 2 * LongestPattern + 16;
  const bool usable = patterns && ToneCount >= 2 && ToneCount <= 256 && FftSize >= 16 &&
                      (FftSize & (FftSize - 1)) == 0 && FirstBin >= MarginBins && LowPlace + Places <= FftSize &&
                      SampleRate > 0;
  if (!usable || ReallocArray(&Tap, FftSize + StepSamples) || ReallocArray(&Window, FftSize) ||
      ReallocArray(&Buffer, 2 * FftSize) || ReallocArray(&Halves[0], FftSize) || ReallocArray(&Halves[1], FftSize) ||
      Fft.Preset(static_cast<int>(2 * FftSize)) < 0 || ReallocArray(&Energies, Places) ||
      ReallocArray(&Rows, static_cast<size_t>(RowCount) * ToneCount * Stride) ||
      ReallocArray(&Shares, static_cast<size_t>(ToneCount + 1) * Stride) || ReallocArray(&Z, Offsets)) {
    Free();
    return -1;
  }
  for (uint32_t n = 0; n < FftSize; n++) Window[n] = 1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize);
  // Over noise alone every share is Beta(1, T - 1) distributed: mean 1/T,
  // variance (T - 1) / (T^2 (T + 1)).
  const double t = ToneCount;
  for (uint32_t i = 0; i < PatternCount; i++) {
    Pattern& p = Patterns[i];
    p.Symbols = PatternSymbols[i];
    if (ReallocArray(&p.Tones, p.Symbols)) {
      Free();
      return -1;
    }
    std::fill(p.ToneSymbols, p.ToneSymbols + 256, 0u);
    for (uint32_t k = 0; k < p.Symbols; k++) {
      p.Tones[k] = static_cast<uint8_t>(PatternTones[i][k] % ToneCount);
      p.ToneSymbols[p.Tones[k]]++;
    }
    p.UsedTones = 0;
    for (uint32_t k = 0; k < ToneCount; k++) p.UsedTones += p.ToneSymbols[k] >= 2 ? 1 : 0;
    p.NoiseSpread = std::sqrt(p.Symbols * (t - 1.0) / (t * t * (t + 1.0)));
  }
  ClearArray(Rows, static_cast<size_t>(RowCount) * ToneCount * Stride);
  Reset();
  return 0;
}

void MFSK_PilotSearch::Reset() {
  if (Tap == nullptr) return;
  ClearArray(Tap, FftSize + StepSamples);
  Seen = 0;
  RowsMade = 0;
  for (Crossing& c : Crossings) c = Crossing();
}

uint32_t MFSK_PilotSearch::Process(const double* Samples) {
  std::copy(Tap + StepSamples, Tap + StepSamples + FftSize, Tap);
  std::copy(Samples, Samples + StepSamples, Tap + FftSize);
  Seen += StepSamples;
  // Two windows half a symbol period apart in one transform (real and
  // imaginary parts), zero-padded to twice their length.
  const double* early = Tap + StepSamples / 2;
  const double* late = Tap + StepSamples;
  for (uint32_t n = 0; n < FftSize; n++) {
    Buffer[n].Re = early[n] * Window[n];
    Buffer[n].Im = late[n] * Window[n];
    Buffer[FftSize + n].Re = Buffer[FftSize + n].Im = 0;
  }
  Fft.Process(Buffer);
  Fft.SeparTwoReals(Buffer, Halves[0], Halves[1]);
  uint32_t decided = 0;
  for (uint32_t s = 0; s < 2; s++) {
    MakeRow(s, RowsMade);
    const int64_t row = RowsMade++;
    // The statistic of each pattern whose last window is this row, at every
    // offset: every peak over the threshold (the best within two tone
    // spacings) is a crossing.
    for (uint32_t i = 0; i < PatternCount; i++) {
      if (row < 2 * static_cast<int64_t>(Patterns[i].Symbols - 1)) continue;
      Statistic(i, row, Z);
      for (uint32_t o = 0; o < Offsets; o++) {
        if (Z[o] < Threshold) continue;
        bool peak = true;
        for (uint32_t q = o > kApartOffsets ? o - kApartOffsets : 0; q < Offsets && q <= o + kApartOffsets && peak; q++)
          peak = q == o || Z[q] < Z[o] || (Z[q] == Z[o] && q > o);
        if (peak) Cross(i, row, o, Z[o]);
      }
    }
    // Decided once a block and a little more has passed without a better
    // one: the opening marker tones before a pilot, or a pilot matched a
    // block early (its blocks may repeat a character), may reach the
    // threshold; the pilot itself goes far above.
    for (Crossing& c : Crossings) {
      if (!c.Pending || row - c.Row < static_cast<int64_t>(LongestPattern + 16)) continue;
      c.Pending = false;
      Decided[decided++] = c.Best;  // the next row may begin another crossing there
    }
  }
  return decided;
}

void MFSK_PilotSearch::Cross(uint32_t P, int64_t Row, uint32_t Offset, double Value) {
  const auto near = [](uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= kApartOffsets; };
  // The strongest crossing followed at this place of the band, else a free
  // one, else the weakest (when it is weaker).
  Crossing* at = nullptr;
  for (Crossing& c : Crossings)
    if (c.Pending && near(c.Offset, Offset) && (at == nullptr || c.Best.Score > at->Best.Score)) at = &c;
  if (at == nullptr)
    for (Crossing& c : Crossings)
      if (!c.Pending && at == nullptr) at = &c;
  if (at == nullptr) {
    for (Crossing& c : Crossings)
      if (at == nullptr || c.Best.Score < at->Best.Score) at = &c;
    if (at->Best.Score >= Value) return;
  } else if (at->Pending && at->Best.Score >= Value) {
    return;
  }
  const int64_t firstRow = Row - 2 * static_cast<int64_t>(Patterns[P].Symbols - 1);
  at->Best.FirstSample = (firstRow + 1) * (StepSamples / 2) - FftSize;
  at->Best.LowestToneHz = (LowPlace + Offset) * SampleRate / (2.0 * FftSize);
  at->Best.Score = Value;
  at->Best.Pattern = P;
  at->Row = Row;
  at->Offset = Offset;
  at->Pending = true;
  // Weaker crossings now at the same place were the same one.
  for (Crossing& c : Crossings)
    if (&c != at && c.Pending && near(c.Offset, Offset) && c.Best.Score <= Value) c.Pending = false;
}

void MFSK_PilotSearch::MakeRow(uint32_t Slice, int64_t Row) {
  const Cmpx<double>* spectrum = Halves[Slice] + LowPlace;
  for (uint32_t q = 0; q < Places; q++) Energies[q] = static_cast<float>(spectrum[q].Energy());
  // Each tone's share at every offset (tones lie four half bins apart).
  float* row = Rows + static_cast<size_t>(Row % RowCount) * ToneCount * Stride;
  float* inverse = Shares;  // work space: 1 / the energy of all tones at each offset
  for (uint32_t o = 0; o < Offsets; o++) inverse[o] = 0;
  for (uint32_t t = 0; t < ToneCount; t++)
    for (uint32_t o = 0; o < Offsets; o++) inverse[o] += Energies[o + 4 * t];
  for (uint32_t o = 0; o < Offsets; o++) inverse[o] = inverse[o] > 0 ? 1.0f / inverse[o] : 0.0f;
  for (uint32_t t = 0; t < ToneCount; t++)
    for (uint32_t o = 0; o < Offsets; o++) row[t * Stride + o] = Energies[o + 4 * t] * inverse[o];
}

void MFSK_PilotSearch::Statistic(uint32_t P, int64_t LastRow, double* Out) {
  const Pattern& p = Patterns[P];
  ClearArray(Shares, static_cast<size_t>(ToneCount) * Stride);
  const int64_t first = LastRow - 2 * static_cast<int64_t>(p.Symbols - 1);
  for (uint32_t k = 0; k < p.Symbols; k++) {
    const size_t r = static_cast<size_t>((first + 2 * k) % RowCount);
    const size_t at = static_cast<size_t>(p.Tones[k]) * Stride;
    AddShares(Shares + at, Rows + r * ToneCount * Stride + at, Stride);
  }
  // The sum over all tones bounds the capped one from above: where even it
  // falls short of the threshold, the offset is no crossing (most are not).
  float* all = Shares + static_cast<size_t>(ToneCount) * Stride;
  std::fill(all, all + Stride, 0.0f);
  for (uint32_t t = 0; t < ToneCount; t++)
    if (p.ToneSymbols[t] > 0) AddShares(all, Shares + static_cast<size_t>(t) * Stride, Stride);
  const double chance = static_cast<double>(p.Symbols) / ToneCount;
  for (uint32_t o = 0; o < Offsets; o++) {
    if ((all[o] - chance) / p.NoiseSpread < Threshold) {
      Out[o] = (all[o] - chance) / p.NoiseSpread;
      continue;
    }
    double total = 0;
    uint32_t rising = 0;
    for (uint32_t t = 0; t < ToneCount; t++) {
      const double n = p.ToneSymbols[t];
      if (n == 0) continue;  // a tone the pattern does not use has no say
      const double excess = Shares[static_cast<size_t>(t) * Stride + o] - n / ToneCount;
      total += std::min(excess, CapShare * n);
      rising += n >= 2 && excess > 0 ? 1 : 0;
    }
    // The pilot needs most of its tones where it puts them: one tone held
    // (a carrier, a marker tone) or a few in common with other data do not
    // make it.
    if (4 * rising < 3 * p.UsedTones) total = std::min(total, 0.0);
    Out[o] = total / p.NoiseSpread;
  }
}
