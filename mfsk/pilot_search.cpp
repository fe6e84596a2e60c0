#include "mfsk/pilot_search.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mfsk/arrays.h"

void MFSK_PilotSearch::Free() {
  delete[] Tap;
  delete[] Window;
  delete[] Buffer;
  delete[] Halves[0];
  delete[] Halves[1];
  delete[] Rows;
  delete[] InverseSums;
  delete[] Tones;
  delete[] ToneSymbols;
  delete[] Shares;
  Tap = Window = nullptr;
  Buffer = Halves[0] = Halves[1] = nullptr;
  Rows = InverseSums = nullptr;
  Tones = nullptr;
  ToneSymbols = nullptr;
  Shares = nullptr;
  Fft.Free();
}

int MFSK_PilotSearch::Preset() {
  Free();
  StepSamples = FftSize / 2;
  LowPlace = 2 * (FirstBin > MarginBins ? FirstBin - MarginBins : 0);
  Offsets = 4 * MarginBins + 1;
  Places = Offsets + 4 * (ToneCount - 1);
  RowCount = 2 * PilotSymbols + 16;
  const bool usable = PilotTones != nullptr && PilotSymbols >= 8 && ToneCount >= 2 && ToneCount <= 256 &&
                      FftSize >= 16 && (FftSize & (FftSize - 1)) == 0 && FirstBin >= MarginBins &&
                      LowPlace + Places <= FftSize && SampleRate > 0;
  if (!usable || ReallocArray(&Tap, FftSize + StepSamples) || ReallocArray(&Window, FftSize) ||
      ReallocArray(&Buffer, 2 * FftSize) || ReallocArray(&Halves[0], FftSize) || ReallocArray(&Halves[1], FftSize) ||
      Fft.Preset(static_cast<int>(2 * FftSize)) < 0 ||
      ReallocArray(&Rows, static_cast<size_t>(RowCount) * Places) ||
      ReallocArray(&InverseSums, static_cast<size_t>(RowCount) * Offsets) || ReallocArray(&Tones, PilotSymbols) ||
      ReallocArray(&ToneSymbols, ToneCount) || ReallocArray(&Shares, static_cast<size_t>(ToneCount) * Offsets)) {
    Free();
    return -1;
  }
  for (uint32_t n = 0; n < FftSize; n++) Window[n] = 1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize);
  ClearArray(ToneSymbols, ToneCount);
  for (uint32_t k = 0; k < PilotSymbols; k++) {
    Tones[k] = static_cast<uint8_t>(PilotTones[k] % ToneCount);
    ToneSymbols[Tones[k]]++;
  }
  // Over noise alone every share is Beta(1, T - 1) distributed: mean 1/T,
  // variance (T - 1) / (T^2 (T + 1)).
  const double t = ToneCount;
  NoiseSpread = std::sqrt(PilotSymbols * (t - 1.0) / (t * t * (t + 1.0)));
  Reset();
  return 0;
}

void MFSK_PilotSearch::Reset() {
  if (Tap == nullptr) return;
  ClearArray(Tap, FftSize + StepSamples);
  Seen = 0;
  RowsMade = 0;
  Pending = false;
  Best = Decided = Detection();
}

bool MFSK_PilotSearch::Process(const double* Samples) {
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
  bool decided = false;
  for (uint32_t s = 0; s < 2; s++) {
    MakeRow(s, RowsMade);
    const int64_t row = RowsMade++;
    if (row < 2 * static_cast<int64_t>(PilotSymbols - 1)) continue;
    // The statistic of a pilot whose last window is this row, at every offset.
    uint32_t offset = 0;
    const double z = Statistic(row, offset) / NoiseSpread;
    if (z >= Threshold && (!Pending || z > Best.Score)) {
      const int64_t firstRow = row - 2 * static_cast<int64_t>(PilotSymbols - 1);
      Best.FirstSample = (firstRow + 1) * (StepSamples / 2) - FftSize;
      Best.LowestToneHz = (LowPlace + offset) * SampleRate / (2.0 * FftSize);
      Best.Score = z;
      PendingRow = row;
      Pending = true;
    }
    // Decided once a block and a little more has passed without a better
    // one: the opening marker tones before a pilot, or a pilot matched a
    // block early (its blocks may repeat a character), may reach the
    // threshold; the pilot itself goes far above.
    if (Pending && row - PendingRow >= static_cast<int64_t>(PilotSymbols + 16)) {
      Pending = false;
      decided = true;
      Decided = Best;  // the next row may begin another crossing
    }
  }
  return decided;
}

void MFSK_PilotSearch::MakeRow(uint32_t Slice, int64_t Row) {
  float* row = Rows + static_cast<size_t>(Row % RowCount) * Places;
  const Cmpx<double>* spectrum = Halves[Slice] + LowPlace;
  for (uint32_t q = 0; q < Places; q++) row[q] = static_cast<float>(spectrum[q].Energy());
  float* inverse = InverseSums + static_cast<size_t>(Row % RowCount) * Offsets;
  for (uint32_t o = 0; o < Offsets; o++) {
    float sum = 0;
    for (uint32_t t = 0; t < ToneCount; t++) sum += row[o + 4 * t];
    inverse[o] = sum > 0 ? 1.0f / sum : 0.0f;
  }
}

double MFSK_PilotSearch::Statistic(int64_t LastRow, uint32_t& BestOffset) {
  ClearArray(Shares, static_cast<size_t>(ToneCount) * Offsets);
  const int64_t first = LastRow - 2 * static_cast<int64_t>(PilotSymbols - 1);
  for (uint32_t k = 0; k < PilotSymbols; k++) {
    const size_t r = static_cast<size_t>((first + 2 * k) % RowCount);
    const float* energy = Rows + r * Places + 4 * Tones[k];
    const float* inverse = InverseSums + r * Offsets;
    double* share = Shares + static_cast<size_t>(Tones[k]) * Offsets;
    for (uint32_t o = 0; o < Offsets; o++) share[o] += energy[o] * inverse[o];
  }
  // A tone the pilot does not use, or hardly, has no say.
  uint32_t used = 0;
  for (uint32_t t = 0; t < ToneCount; t++) used += ToneSymbols[t] >= 2 ? 1 : 0;
  double best = -1e300;
  for (uint32_t o = 0; o < Offsets; o++) {
    double total = 0;
    uint32_t rising = 0;
    for (uint32_t t = 0; t < ToneCount; t++) {
      const double n = ToneSymbols[t];
      const double excess = Shares[static_cast<size_t>(t) * Offsets + o] - n / ToneCount;
      total += std::min(excess, CapShare * n);
      rising += n >= 2 && excess > 0 ? 1 : 0;
    }
    // The pilot needs most of its tones where it puts them: one tone held
    // (a carrier, a marker tone) or a few in common with other data do not
    // make it.
    if (4 * rising < 3 * used) total = std::min(total, 0.0);
    if (total > best) best = total, BestOffset = o;
  }
  return best;
}
