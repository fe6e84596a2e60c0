#include "mfsk/block_tracker.h"

#include <algorithm>
#include <cmath>

#include "mfsk/arrays.h"

namespace {

constexpr uint32_t kMaxPilotBlocks = 4;
// How far Refine may look before and after the alignment, samples: the
// farthest probe of Acquire's coarse search.
constexpr int kLookAround = 80;
// The largest symbol signal-to-noise ratio the decisions assume: beyond it
// the signal's own leakage (about -40 dB of it in every tone place) is the
// noise, and a larger ratio would only make every likelihood extreme.
constexpr double kLargestSnr = 5000.0;
// A block whose decision is at least this much more likely than noise
// (natural log) may correct the tracking: over noise alone a block of 8
// tones scores 12 to 25, at -12 dB SNR a block of signal 11 to 48.
constexpr double kTrackScore = 24.0;
// Symbols either side over which a fading signal's strength is taken: for
// the block as a whole, and tone by tone (a tone is sent in about one symbol
// of ToneCount, so it takes more of them).
constexpr int kFadeSpan = 6;
constexpr int kToneFadeSpan = 16;
// How much a tone's neighbour (one tone spacing away) tells of its signal,
// against the tone's own symbols: two paths of a few milliseconds fade tones
// 125 Hz apart nearly alike.
constexpr double kNeighbourWeight = 0.5;

// The peak of a parabola through (-1, a), (0, b), (1, c), in steps from the
// middle, within one step; 0 when the middle is not a maximum.
double ParabolaPeak(double a, double b, double c) {
  const double curve = a + c - 2 * b;
  if (!(curve < 0)) return 0;
  return std::clamp(0.5 * (a - c) / curve, -1.0, 1.0);
}

}  // namespace

void MFSK_BlockTracker::Free() {
  delete[] Energy;
  delete[] Normalised;
  delete[] Noise;
  delete[] ToneSnr;
  delete[] SumX;
  delete[] SumXn;
  SumX = SumXn = nullptr;
  delete[] Window;
  delete[] PilotTones;
  delete[] Erased;
  delete[] Probe;
  Energy = Normalised = Noise = ToneSnr = Window = Probe = nullptr;
  PilotTones = Erased = nullptr;
  Interfered = false;
  PilotCapacity = 0;
  Analyser.Free();
  Joint.Free();
}

int MFSK_BlockTracker::Preset() {
  Free();
  Analyser.ToneCount = ToneCount();
  Analyser.FftSize = FftSize;
  Analyser.ExtraTones = ExtraTones;
  Analyser.SampleRate = SampleRate;
  Joint.SymbolBits = SymbolBits;
  Joint.ListSize = ListSize > 0 ? ListSize : SymbolBits <= 3 ? 16 : SymbolBits <= 4 ? 6 : 4;
  PilotCapacity = kMaxPilotBlocks * kBlockSymbols;
  if (SymbolBits < 1 || SymbolBits > 8 || Analyser.Preset() < 0 || Joint.Preset() < 0 ||
      ReallocArray(&Energy, static_cast<size_t>(kBlockSymbols) * Places()) ||
      ReallocArray(&Normalised, static_cast<size_t>(kBlockSymbols) * ToneCount()) ||
      ReallocArray(&ToneSnr, static_cast<size_t>(kBlockSymbols) * ToneCount()) ||
      ReallocArray(&SumX, PilotCapacity) || ReallocArray(&SumXn, PilotCapacity) ||
      ReallocArray(&Noise, Places()) || ReallocArray(&Window, FftSize) || ReallocArray(&PilotTones, PilotCapacity) ||
      ReallocArray(&Erased, static_cast<size_t>(PilotCapacity) * Places()) || ReallocArray(&Probe, Places())) {
    Free();
    return -1;
  }
  Start(0, 0);
  Interfere(false);
  return 0;
}

void MFSK_BlockTracker::EraseHeldTones() {
  // Another station's marker tones (a steady tone of 256 ms), or a carrier:
  // a tone place stronger than this signal's decided tones in many symbols
  // in a row, where this signal's own tones take turns (one place in a
  // row of symbols only by chance, and never that long). Those symbols'
  // place counts for nothing.
  const uint32_t tones = ToneCount(), places = Places();
  const uint32_t run = std::min<uint32_t>(16, kMarkerSamples / static_cast<uint32_t>(SymbolStep) / 2);
  if (run < 6 || Erased == nullptr) return;
  const double level = 1.0 + std::max(RunSnr, 1.0);
  bool any = false;
  for (uint32_t t = 0; t < tones; t++) {
    uint32_t from = 0;
    for (uint32_t k = 0; k <= kBlockSymbols; k++) {
      const bool strong = k < kBlockSymbols && Normalised[static_cast<size_t>(k) * tones + t] > level;
      if (strong) continue;
      if (k - from >= run) {
        if (!Interfered && !any) std::fill(Erased, Erased + static_cast<size_t>(kBlockSymbols) * places, uint8_t{0});
        any = true;
        const uint32_t first = from > 0 ? from - 1 : 0, last = std::min(k, kBlockSymbols - 1);
        for (uint32_t j = first; j <= last; j++) Erased[static_cast<size_t>(j) * places + ExtraTones + t] = 1;
      }
      from = k + 1;
    }
  }
  if (any) Interfere(true);
}

void MFSK_BlockTracker::Interfere(bool Any) {
  Interfered = Any && Erased != nullptr;
  Joint.Erased = Interfered ? Erased + ExtraTones : nullptr;
  Joint.ErasedStride = Places();
}

int MFSK_BlockTracker::StrongestTone(const MFSK_SampleRing& Ring, double WindowStart) {
  const int64_t first = std::llround(WindowStart);
  if (!Ring.Holds(first, FftSize)) return -1;
  Ring.Read(first, FftSize, Window);
  Analyser.Analyse(Window, LowestToneHz, Probe);
  uint32_t best = 0;
  for (uint32_t t = 1; t < ToneCount(); t++)
    if (Probe[ExtraTones + t] > Probe[ExtraTones + best]) best = t;
  return static_cast<int>(best);
}

int64_t MFSK_BlockTracker::BlockSpan() const {
  return static_cast<int64_t>(kBlockSymbols * FftSize / 2 + FftSize / 2) + 2 * kLookAround + 2;
}

void MFSK_BlockTracker::Start(double FirstSample, double Hz) {
  BlockStart = FirstSample;
  SymbolStep = FftSize / 2.0;
  LowestToneHz = Hz;
  BlocksDecoded = 0;
  Tracked = 0;
  Score = BlockSnr = RunSnr = 0;
  TypicalNoise = 0;
  PreviousHeld = false;
  if (Noise != nullptr)
    for (uint32_t p = 0; p < Places(); p++) Noise[p] = 0;  // not known yet
}

int64_t MFSK_BlockTracker::SymbolSample(double BlockFirst, uint32_t k) const {
  return std::llround(BlockFirst + k * SymbolStep);
}

bool MFSK_BlockTracker::NextReady(const MFSK_SampleRing& Ring) const {
  return Ring.Holds(std::llround(BlockStart) - kLookAround - 1, static_cast<uint32_t>(BlockSpan()));
}

double MFSK_BlockTracker::NoiseLevel() const {
  double sum = 0;
  for (uint32_t t = 0; t < ToneCount(); t++) sum += PlaceNoise(ExtraTones + t);
  return sum / ToneCount();
}

void MFSK_BlockTracker::AnalyseBlock(const MFSK_SampleRing& Ring, double BlockFirst, double Hz) {
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    Ring.Read(SymbolSample(BlockFirst, k), FftSize, Window);
    Analyser.Analyse(Window, Hz, Energy + static_cast<size_t>(k) * Places());
  }
}

double MFSK_BlockTracker::ToneSum(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols,
                                  double BlockFirst, double Hz, uint32_t Stride) {
  double sum = 0;
  for (uint32_t k = 0; k < Symbols; k += Stride) {
    if (NearErased(k, ExtraTones + ToneOf[k])) continue;
    Ring.Read(SymbolSample(BlockFirst, k), FftSize, Window);
    sum += Analyser.ToneEnergy(Window, Hz, ToneOf[k]);
  }
  return sum;
}

namespace {

// Index of the largest of Count sums, and the fraction of a step towards the
// true peak from a parabola through it and its neighbours.
double PeakOf(const double* Sums, int Count) {
  int best = 0;
  for (int i = 1; i < Count; i++)
    if (Sums[i] > Sums[best]) best = i;
  double at = best;
  if (best > 0 && best < Count - 1) at += ParabolaPeak(Sums[best - 1], Sums[best], Sums[best + 1]);
  return at;
}

}  // namespace

void MFSK_BlockTracker::RefineTiming(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols,
                                     double& BlockFirst, double Hz, double Step, int Steps, uint32_t Stride) {
  double sums[2 * 16 + 1];
  for (int i = -Steps; i <= Steps; i++)
    sums[i + Steps] = ToneSum(Ring, ToneOf, Symbols, BlockFirst + i * Step, Hz, Stride);
  BlockFirst += (PeakOf(sums, 2 * Steps + 1) - Steps) * Step;
}

void MFSK_BlockTracker::RefineEnergyHz(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols,
                                       double BlockFirst, double& Hz, double Step, int Steps, uint32_t Stride) {
  double sums[2 * 16 + 1];
  for (int i = -Steps; i <= Steps; i++)
    sums[i + Steps] = ToneSum(Ring, ToneOf, Symbols, BlockFirst, Hz + i * Step, Stride);
  Hz += (PeakOf(sums, 2 * Steps + 1) - Steps) * Step;
}

double MFSK_BlockTracker::TurnError(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols,
                                    double BlockFirst, double Hz, double& Weight, double* Report) {
  // Each tone's X and Xn (MFSK_ToneAnalyser::ToneSums) in its own window.
  for (uint32_t k = 0; k < Symbols; k++) {
    if (NearErased(k, ExtraTones + ToneOf[k])) {
      SumX[k] = SumXn[k] = Cmpx<double>{0, 0};
      continue;
    }
    Ring.Read(SymbolSample(BlockFirst, k), FftSize, Window);
    Analyser.ToneSums(Window, Hz, ToneOf[k], SumX[k], SumXn[k]);
  }
  // Each tone's slope over its energy, the energies summed: the strong
  // symbols count most. The noise's share of the energy carries no slope and
  // is taken off, or the estimate would shrink towards 0 at a low SNR.
  const double toHz = SampleRate / (2.0 * 3.141592653589793 * Analyser.TimeSpread());
  double slope = 0, energy = 0, noise = 0;
  for (uint32_t k = 0; k < Symbols; k++) {
    if (NearErased(k, ExtraTones + ToneOf[k])) continue;
    slope += SumXn[k].Im * SumX[k].Re - SumXn[k].Re * SumX[k].Im;
    energy += SumX[k].Energy();
    noise += PlaceNoise(ExtraTones + ToneOf[k]);
  }
  const double signal = std::max(energy - noise, 0.1 * energy);
  Weight = signal;
  if (Report != nullptr) *Report = signal > 0 ? ReportedTurn(ToneOf, Symbols, Hz) * toHz : 0.0;
  if (!(signal > 0)) return 0;
  return slope / (signal * Analyser.TimeSpread()) * SampleRate / (2.0 * 3.141592653589793);
}

double MFSK_BlockTracker::ReportedTurn(const uint8_t* ToneOf, uint32_t Symbols, double Hz) const {
  // As TurnError, less what the pulses before and after, which overlap each
  // window by half, leave in it (from their own X, each shrunk by the share
  // of it that is signal: a noisy neighbour would add its noise), and with
  // the noise in the units of these sums (their window is narrower than the
  // one the noise was measured with).
  const double noiseScale = Analyser.SlopeNoiseEnergy() / Analyser.NoiseEnergy();
  const double spacing = 2.0 * SampleRate / FftSize;
  double slope = 0, energy = 0, noise = 0;
  for (uint32_t k = 0; k < Symbols; k++) {
    if (NearErased(k, ExtraTones + ToneOf[k])) continue;
    Cmpx<double> x = SumX[k], xn = SumXn[k];
    for (int side = -1; side <= 1; side += 2) {
      const int64_t j = static_cast<int64_t>(k) + side;
      if (j < 0 || j >= static_cast<int64_t>(Symbols)) continue;
      const Cmpx<double>& own = SumX[j];
      const double e = own.Energy();
      const double neighbourNoise = PlaceNoise(ExtraTones + ToneOf[j]) * noiseScale;
      const double share = e > 0 ? std::clamp(1.0 - neighbourNoise / e, 0.0, 1.0) : 0.0;
      const Cmpx<double> turn = Analyser.PulsePhase(side, Hz + ToneOf[j] * spacing);
      const Cmpx<double> a{share * (own.Re * turn.Re - own.Im * turn.Im),
                           share * (own.Re * turn.Im + own.Im * turn.Re)};
      const int apart = static_cast<int>(ToneOf[j]) - static_cast<int>(ToneOf[k]);
      const Cmpx<double> l = Analyser.NeighbourShare(side, apart, false);
      const Cmpx<double> ln = Analyser.NeighbourShare(side, apart, true);
      x.Re -= a.Re * l.Re - a.Im * l.Im;
      x.Im -= a.Re * l.Im + a.Im * l.Re;
      xn.Re -= a.Re * ln.Re - a.Im * ln.Im;
      xn.Im -= a.Re * ln.Im + a.Im * ln.Re;
    }
    slope += xn.Im * x.Re - xn.Re * x.Im;
    energy += x.Energy();
    noise += PlaceNoise(ExtraTones + ToneOf[k]) * noiseScale;
  }
  const double signal = std::max(energy - noise, 0.1 * energy);
  return signal > 0 ? slope / signal : 0.0;
}

void MFSK_BlockTracker::Measure(const uint8_t* ToneOf, double& Signal, double Weight, uint32_t FirstSymbol) {
  // A place is counted as noise in a symbol when it is at least two tone
  // spacings from the tone sent there and from the tones of the symbols
  // before and after, whose pulses overlap this window: there the signal
  // leaves (almost) nothing.
  const uint32_t places = Places();
  double sums[256 + 16] = {};
  uint32_t counts[256 + 16] = {};
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    const int here = static_cast<int>(ToneOf[k] + ExtraTones);
    const int before = k > 0 ? static_cast<int>(ToneOf[k - 1] + ExtraTones) : here;
    const int after = k + 1 < kBlockSymbols ? static_cast<int>(ToneOf[k + 1] + ExtraTones) : here;
    const double* e = Energy + static_cast<size_t>(k) * places;
    for (uint32_t p = 0; p < places; p++) {
      const int q = static_cast<int>(p);
      if (std::abs(q - here) < 2 || std::abs(q - before) < 2 || std::abs(q - after) < 2) continue;
      if (IsErased(FirstSymbol + k, p)) continue;
      sums[p] += e[p];
      counts[p]++;
    }
  }
  // A place measured for the first time takes its block's level whatever
  // the weight; one never clean so far takes the mean of those measured
  // (with few tones a tone place is seldom clean); the others keep theirs.
  double known = 0;
  uint32_t measured = 0;
  for (uint32_t p = 0; p < places; p++) {
    if (counts[p] > 0) Noise[p] += (Noise[p] > 0 ? Weight : 1.0) * (sums[p] / counts[p] - Noise[p]);
    if (Noise[p] > 0) known += Noise[p], measured++;
  }
  for (uint32_t p = 0; p < places; p++)
    if (!(Noise[p] > 0) && measured > 0) Noise[p] = known / measured;
  // A level of 0 (no noise at all) is kept from dividing by zero.
  double floor = 0;
  for (uint32_t p = 0; p < places; p++) floor = std::max(floor, Noise[p]);
  floor = floor > 0 ? floor * 1e-12 : 1e-300;
  for (uint32_t p = 0; p < places; p++) Noise[p] = std::max(Noise[p], floor);
  SettleNoise();
  double on = 0;
  uint32_t clean = 0;
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    const uint32_t p = ToneOf[k] + ExtraTones;
    if (IsErased(FirstSymbol + k, p)) continue;
    on += Energy[static_cast<size_t>(k) * places + p] / PlaceNoise(p) - 1.0;
    clean++;
  }
  Signal = clean > 0 ? on / clean : 0.0;
}

void MFSK_BlockTracker::SettleNoise() {
  // The median of the tones' noise: no tone is taken to have less (a strong
  // signal leaves a little of itself everywhere, unevenly, and a place that
  // happened to stay cleaner would make its leakage look like a tone sent).
  double levels[256];
  const uint32_t tones = ToneCount();
  for (uint32_t t = 0; t < tones; t++) levels[t] = Noise[ExtraTones + t];
  std::nth_element(levels, levels + tones / 2, levels + tones);
  TypicalNoise = levels[tones / 2];
}

double MFSK_BlockTracker::PlaceNoise(uint32_t Place) const {
  // White noise is alike at every tone, and the tones are taken alike: a
  // place's own (noisy) estimate counts only when it stands out (a carrier
  // there, or noise that is not white).
  return Noise[Place] > 2.0 * TypicalNoise ? Noise[Place] : TypicalNoise;
}

void MFSK_BlockTracker::Normalise(uint32_t FirstSymbol) {
  const uint32_t tones = ToneCount(), places = Places();
  for (uint32_t t = 0; t < tones; t++) {
    const double scale = 1.0 / PlaceNoise(ExtraTones + t);
    for (uint32_t k = 0; k < kBlockSymbols; k++)
      Normalised[k * tones + t] = Energy[static_cast<size_t>(k) * places + ExtraTones + t] * scale;
  }
  EraseNormalised(FirstSymbol);
}

void MFSK_BlockTracker::EraseNormalised(uint32_t FirstSymbol) {
  // Where another signal lies, the mean of noise (for whoever adds blocks up).
  const uint32_t tones = ToneCount();
  if (!Interfered) return;
  for (uint32_t k = 0; k < kBlockSymbols; k++)
    for (uint32_t t = 0; t < tones; t++)
      if (IsErased(FirstSymbol + k, ExtraTones + t)) Normalised[k * tones + t] = 1.0;
}

namespace {

// The signal of each of a block's symbols from its decided tones' energies
// less the noise (On[Before + j] for symbol j, from -Before on), smoothed
// over kFadeSpan symbols either side; how much it spreads about Mean.
double SmoothSignal(const double* On, int Before, double Mean, double* Snr) {
  double spread = 0;
  const int symbols = static_cast<int>(MFSK_BlockTracker::kBlockSymbols);
  for (int k = 0; k < symbols; k++) {
    double sum = 0;
    int n = 0;
    for (int j = k - kFadeSpan; j <= k + kFadeSpan; j++)
      if (j >= -Before && j < symbols) sum += On[Before + j], n++;
    Snr[k] = std::clamp(sum / n, 0.05, kLargestSnr);
    spread += (Snr[k] - Mean) * (Snr[k] - Mean) / symbols;
  }
  return spread;
}

// Only when the signal really changed across the block, or the block as a
// whole is weaker or stronger than the ratio it was decided with (Level),
// beyond what noise makes of such means: else that ratio is the better guess.
// (A block in a fade decided with the ratio of the blocks before scores far
// below noise, and would never correct that ratio.)
bool SignalChanged(double Spread, double Mean, double Level) {
  const double variance = 1.0 + 2.0 * std::max(Mean, 0.0);
  const bool changed = Spread > 3.0 * variance / (2 * kFadeSpan + 1);
  const bool otherLevel = std::abs(Mean - Level) > 3.0 * std::sqrt(variance / MFSK_BlockTracker::kBlockSymbols);
  return changed || otherLevel;
}

// Each tone's signal in each symbol: the decided tones' energies (On, Tones,
// as for SmoothSignal) within kToneFadeSpan symbols, where that tone or a
// neighbour was sent, with the symbol's own signal (Snr) counting as one
// more of them (a tone seldom sent keeps to it).
void ToneSignal(const double* On, const uint8_t* Tones, int Before, const double* Snr, uint32_t ToneCount,
                double* ToneSnr) {
  const int symbols = static_cast<int>(MFSK_BlockTracker::kBlockSymbols);
  for (int k = 0; k < symbols; k++) {
    const int first = std::max(-Before, k - kToneFadeSpan);
    const int last = std::min(symbols - 1, k + kToneFadeSpan);
    for (uint32_t t = 0; t < ToneCount; t++) {
      double sum = Snr[k], weight = 1.0;
      for (int j = first; j <= last; j++) {
        const int apart = std::abs(static_cast<int>(Tones[Before + j]) - static_cast<int>(t));
        const double w = apart == 0 ? 1.0 : apart == 1 ? kNeighbourWeight : 0.0;
        sum += w * On[Before + j];
        weight += w;
      }
      ToneSnr[static_cast<size_t>(k) * ToneCount + t] = std::clamp(sum / weight, 0.05, kLargestSnr);
    }
  }
}

}  // namespace

void MFSK_BlockTracker::DecideAgainFading(uint8_t* Codes) {
  // The signal of each symbol from the decided tones' energies, smoothed:
  // in a fading channel it changes within a block, and a symbol in a fade
  // should count for little. The last symbols of the block before (when it
  // was decided just before) go on where this block begins: a fade does not
  // start at a block's edge.
  const uint32_t tones = ToneCount();
  const int before = PreviousHeld ? static_cast<int>(kCarried) : 0;
  double on[kCarried + kBlockSymbols], snr[kBlockSymbols];
  uint8_t decided[kCarried + kBlockSymbols];
  std::copy(PreviousOn, PreviousOn + before, on);
  std::copy(PreviousTones, PreviousTones + before, decided);
  double mean = 0;
  uint32_t clean = 0;
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    on[before + k] = Normalised[static_cast<size_t>(k) * tones + Tones[k]] - 1.0;
    decided[before + k] = Tones[k];
    if (IsErased(k, ExtraTones + Tones[k])) continue;
    mean += on[before + k];
    clean++;
  }
  mean = clean > 0 ? mean / clean : 0.0;
  // A symbol whose decided tone another signal covers says nothing of this
  // one's strength: it takes the block's mean.
  if (Interfered)
    for (uint32_t k = 0; k < kBlockSymbols; k++)
      if (IsErased(k, ExtraTones + Tones[k])) on[before + k] = mean;
  if (!SignalChanged(SmoothSignal(on, before, mean, snr), mean, RunSnr)) return;
  ToneSignal(on, decided, before, snr, tones, ToneSnr);
  Score = Joint.DecodeToneSnr(Normalised, ToneSnr);
  std::copy(Joint.Choice, Joint.Choice + SymbolBits, Choice);
  for (uint32_t c = 0; c < SymbolBits; c++) Codes[c] = Choice[c].Code;
  for (uint32_t k = 0; k < kBlockSymbols; k++) Tones[k] = static_cast<uint8_t>(Joint.ToneOf(Codes, k));
}

bool MFSK_BlockTracker::FadingToneSnr(const double* Energies, const uint8_t* Decided, double Level,
                                      double* Out) const {
  const uint32_t tones = ToneCount();
  double on[kBlockSymbols], snr[kBlockSymbols];
  double mean = 0;
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    on[k] = Energies[static_cast<size_t>(k) * tones + Decided[k]] - 1.0;
    mean += on[k] / kBlockSymbols;
  }
  if (!SignalChanged(SmoothSignal(on, 0, mean, snr), mean, Level)) return false;
  ToneSignal(on, Decided, 0, snr, tones, Out);
  return true;
}

bool MFSK_BlockTracker::AcquireBlind(const MFSK_SampleRing& Ring) {
  if (!NextReady(Ring)) return false;
  for (int pass = 0; pass < 2; pass++) {
    // Each place's noise from the median of its energies over the block: a
    // tone is sent in about one symbol of ToneCount, so the median is the
    // noise's (exponential: its median is ln 2 times its mean).
    AnalyseBlock(Ring, BlockStart, LowestToneHz);
    double median[kBlockSymbols];
    for (uint32_t p = 0; p < Places(); p++) {
      for (uint32_t k = 0; k < kBlockSymbols; k++) median[k] = Energy[static_cast<size_t>(k) * Places() + p];
      std::nth_element(median, median + kBlockSymbols / 2, median + kBlockSymbols);
      Noise[p] = median[kBlockSymbols / 2] / 0.6931471805599453;
    }
    double floor = 0;
    for (uint32_t p = 0; p < Places(); p++) floor = std::max(floor, Noise[p]);
    if (!(floor > 0)) return false;
    for (uint32_t p = 0; p < Places(); p++) Noise[p] = std::max(Noise[p], floor * 1e-12);
    SettleNoise();
    Normalise();
    Joint.Decode(Normalised, pass == 0 ? 1.0 : std::max(RunSnr, 0.05));
    uint8_t codes[8];
    for (uint32_t c = 0; c < SymbolBits; c++) codes[c] = Joint.Choice[c].Code;
    for (uint32_t k = 0; k < kBlockSymbols; k++) Tones[k] = static_cast<uint8_t>(Joint.ToneOf(codes, k));
    if (pass == 0) {
      RefineTiming(Ring, Tones, kBlockSymbols, BlockStart, LowestToneHz, 8.0, 8, 2);
      RefineEnergyHz(Ring, Tones, kBlockSymbols, BlockStart, LowestToneHz, 8.0, 4, 2);
      RefineTiming(Ring, Tones, kBlockSymbols, BlockStart, LowestToneHz, 3.0, 2);
      double weight = 0;
      LowestToneHz += TurnError(Ring, Tones, kBlockSymbols, BlockStart, LowestToneHz, weight);
      AnalyseBlock(Ring, BlockStart, LowestToneHz);
    }
    double signal = 0;
    Measure(Tones, signal, 1.0);
    RunSnr = BlockSnr = std::clamp(signal, 0.05, kLargestSnr);
  }
  return true;
}

bool MFSK_BlockTracker::CanAcquire(const MFSK_SampleRing& Ring, uint32_t Blocks) const {
  if (Blocks == 0 || Blocks > kMaxPilotBlocks) return false;
  const uint32_t symbols = Blocks * kBlockSymbols;
  const int64_t first = std::llround(BlockStart) - kLookAround - 1;
  return Ring.Holds(first, static_cast<uint32_t>(symbols * FftSize / 2 + FftSize / 2 + 2 * kLookAround + 2));
}

bool MFSK_BlockTracker::Acquire(const MFSK_SampleRing& Ring, const uint8_t* Codes, uint32_t Blocks) {
  if (!CanAcquire(Ring, Blocks)) return false;
  const uint32_t symbols = Blocks * kBlockSymbols;
  for (uint32_t b = 0; b < Blocks; b++)
    for (uint32_t k = 0; k < kBlockSymbols; k++)
      PilotTones[b * kBlockSymbols + k] = static_cast<uint8_t>(Joint.ToneOf(Codes + b * SymbolBits, k));
  // Coarse steps of a quarter of the search's, in timing and frequency;
  // then the timing in fine steps and the frequency from the turn of the
  // tones, twice (the second time at the better frequency).
  RefineTiming(Ring, PilotTones, symbols, BlockStart, LowestToneHz, 8.0, 6, 2);
  RefineEnergyHz(Ring, PilotTones, symbols, BlockStart, LowestToneHz, 4.0, 6, 2);
  RefineTiming(Ring, PilotTones, symbols, BlockStart, LowestToneHz, 3.0, 2);
  // The noise first (the frequency from the slopes takes it off the energy).
  double signal = 0;
  AnalyseBlock(Ring, BlockStart, LowestToneHz);
  Measure(PilotTones, signal, 1.0);
  double weight = 0, report = 0;
  LowestToneHz += TurnError(Ring, PilotTones, symbols, BlockStart, LowestToneHz, weight);
  const double before = LowestToneHz;
  LowestToneHz += TurnError(Ring, PilotTones, symbols, BlockStart, LowestToneHz, weight, &report);
  MeasuredHz = LowestToneHz;
  ReportedHz = before + report;
  MeasuredWeight = weight;
  Tracked = 2;
  // Noise and signal from the pilot blocks, the first one weighing fully;
  // the known characters' likelihood, block by block; how often the known
  // tone is the strongest (where no other signal lies on it).
  double total = 0, knownScore = 0;
  uint32_t strongest = 0, compared = 0;
  const uint32_t places = Places();
  for (uint32_t b = 0; b < Blocks; b++) {
    const uint32_t first = b * kBlockSymbols;
    AnalyseBlock(Ring, BlockStart + first * SymbolStep, LowestToneHz);
    Measure(PilotTones + first, signal, b == 0 ? 1.0 : 0.5, first);
    total += signal;
    Normalise(first);
    for (uint32_t c = 0; c < SymbolBits; c++) Joint.Known[c] = Codes[b * SymbolBits + c];
    if (Interfered) Joint.Erased = Erased + static_cast<size_t>(first) * places + ExtraTones;
    knownScore += Joint.Decode(Normalised, std::clamp(signal, 0.05, kLargestSnr));
    std::fill(Joint.Known, Joint.Known + 8, -1);
    for (uint32_t k = 0; k < kBlockSymbols; k++) {
      const double* e = Energy + static_cast<size_t>(k) * places + ExtraTones;
      const uint32_t known = PilotTones[first + k];
      KnownStrongest[first + k] = 2;
      if (IsErased(first + k, ExtraTones + known)) continue;
      bool top = true;
      for (uint32_t t = 0; t < ToneCount() && top; t++)
        top = t == known || IsErased(first + k, ExtraTones + t) || e[t] < e[known];
      strongest += top ? 1 : 0;
      KnownStrongest[first + k] = top ? 1 : 0;
      compared++;
    }
  }
  Interfere(Interfered);  // the decoder's mask back at the first block
  std::copy(PilotTones + symbols - kBlockSymbols, PilotTones + symbols, Tones);
  Carry();  // the last pilot block, as the block before the first one decided
  PilotMatch = compared > 0 ? static_cast<double>(strongest) / compared : 0.0;
  PilotScore = knownScore / Blocks;
  std::copy(PilotTones + (Blocks - 1) * kBlockSymbols, PilotTones + symbols, Tones);
  RunSnr = BlockSnr = std::clamp(total / Blocks, 0.05, kLargestSnr);
  BlockStart += symbols * SymbolStep;
  return true;
}

void MFSK_BlockTracker::ExpectNext(const int* Codes) {
  for (uint32_t c = 0; c < 8; c++) Expected[c] = c < SymbolBits ? Codes[c] : -1;
}

bool MFSK_BlockTracker::DecideBlockAt(const MFSK_SampleRing& Ring, double Start, const int* Known,
                                      MFSK_CharChoice* Codes, double& Score, double& Free) {
  if (!Ring.Holds(std::llround(Start) - 1, static_cast<uint32_t>(kBlockSymbols * FftSize / 2 + FftSize / 2 + 2)))
    return false;
  AnalyseBlock(Ring, Start, LowestToneHz);
  Normalise();
  std::fill(Joint.Known, Joint.Known + 8, -1);
  Free = Joint.Decode(Normalised, RunSnr);
  for (uint32_t c = 0; c < SymbolBits; c++) Joint.Known[c] = Known[c];
  Score = Joint.Decide();
  std::fill(Joint.Known, Joint.Known + 8, -1);
  std::copy(Joint.Choice, Joint.Choice + SymbolBits, Codes);
  return true;
}

void MFSK_BlockTracker::DecideExpected() {
  bool any = false;
  for (uint32_t c = 0; c < SymbolBits; c++) any = any || Expected[c] >= 0;
  if (!any) return;
  const double with = Score;
  std::fill(Joint.Known, Joint.Known + 8, -1);
  const double without = Joint.Decide();
  if (without - with <= kExpectedDoubt) {
    std::copy(Expected, Expected + 8, Joint.Known);
    Joint.Decide();
    std::fill(Joint.Known, Joint.Known + 8, -1);
  }
  std::fill(Expected, Expected + 8, -1);
  Score = Joint.Score;
  std::copy(Joint.Choice, Joint.Choice + SymbolBits, Choice);
}

double MFSK_BlockTracker::DecodeNext(const MFSK_SampleRing& Ring) {
  AnalyseBlock(Ring, BlockStart, LowestToneHz);
  // The marker tones are looked for in every place, another signal's too
  // (a neighbour's tone may lie on one of them).
  const bool interfered = Interfered;
  Interfered = false;
  Normalise();
  Interfered = interfered;
  // The marker tones: the lowest or the highest tone held, in turns. Both
  // must be there (data, whose tones take turns, may now and then favour
  // one of them over half a block). The closing ones turn where the data
  // ended, on the block's grid; another transmission's opening ones (after
  // one cut short) anywhere: every phase of their turns is tried.
  const uint32_t tones = ToneCount();
  double lowest[kBlockSymbols], highest[kBlockSymbols];
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    const double* e = Normalised + static_cast<size_t>(k) * tones;
    double all = 0;
    for (uint32_t t = 0; t < tones; t++) all += e[t];
    lowest[k] = e[0] - (all - e[0]) / (tones - 1);
    highest[k] = e[tones - 1] - (all - e[tones - 1]) / (tones - 1);
  }
  constexpr uint32_t kPhases = 16;  // over two marker tones
  MarkerSnr = -1e300;
  double onGrid = 0;
  for (uint32_t phase = 0; phase < kPhases; phase++) {
    const double shift = phase * 2.0 * kMarkerSamples / kPhases;
    double held[2] = {0, 0};
    uint32_t count[2] = {0, 0};
    for (uint32_t k = 0; k < kBlockSymbols; k++) {
      const double middle = (k + 1) * SymbolStep + shift;  // the middle of the symbol's window
      const uint32_t which = static_cast<uint64_t>(middle / kMarkerSamples) % 2;
      held[which] += which == 0 ? lowest[k] : highest[k];
      count[which]++;
    }
    const double snr = count[0] > 0 && count[1] > 0 ? std::min(held[0] / count[0], held[1] / count[1])
                                                    : (held[0] + held[1]) / kBlockSymbols;
    if (phase == 0) onGrid = snr;
    MarkerSnr = std::max(MarkerSnr, snr);
  }
  EraseHeldTones();
  EraseNormalised(0);
  std::copy(Expected, Expected + 8, Joint.Known);
  Score = LevelScore = Joint.Decode(Normalised, RunSnr);
  std::copy(Joint.Choice, Joint.Choice + SymbolBits, Choice);
  uint8_t codes[8];
  for (uint32_t c = 0; c < SymbolBits; c++) codes[c] = Choice[c].Code;
  for (uint32_t k = 0; k < kBlockSymbols; k++) Tones[k] = static_cast<uint8_t>(Joint.ToneOf(codes, k));
  if (FollowFading) DecideAgainFading(codes);
  DecideExpected();
  for (uint32_t c = 0; c < SymbolBits; c++) codes[c] = Choice[c].Code;
  for (uint32_t k = 0; k < kBlockSymbols; k++) Tones[k] = static_cast<uint8_t>(Joint.ToneOf(codes, k));
  double signal = 0;
  Measure(Tones, signal, 0.0);
  // At least 0.6 (about 3 standard deviations of half a block of noise)
  // and half the ratio of the tones decided (which the data's tones reach
  // and the marker tones, never decided as data, do not).
  // Off the block's grid (another transmission's opening tones), more
  // clearly so: a fading data block at some phase of all sixteen may favour
  // the two tones for a while.
  MarkerBlock = (onGrid > 0.6 && onGrid > 0.5 * signal) || (MarkerSnr > 1.2 && MarkerSnr > 0.8 * signal);
  if (!MarkerBlock) Measure(Tones, signal, 0.25);
  BlockSnr = signal;
  double report = 0;
  MeasuredHz = LowestToneHz + TurnError(Ring, Tones, kBlockSymbols, BlockStart, LowestToneHz, MeasuredWeight, &report);
  ReportedHz = LowestToneHz + report;
  // Tracking from blocks that are likely signal only: a block of noise
  // decides tones at random and would pull the alignment anywhere. Each
  // block's own measurement of timing and frequency is noisy at a low SNR,
  // so they are averaged: the first ones (and the pilot's, which counts for
  // two) alike, later ones with at least a tenth (a slow drift is followed).
  const bool usable = Score > kTrackScore && BlockSnr > 0.3 && !MarkerBlock;
  if (usable) {
    RunSnr += 0.3 * (std::clamp(BlockSnr, 0.05, kLargestSnr) - RunSnr);
    const double gain = std::max(1.0 / (Tracked + 2.0), 0.1);
    Tracked++;
    double start = BlockStart;
    RefineTiming(Ring, Tones, kBlockSymbols, start, LowestToneHz, 12.0, 1);
    const double late = start - BlockStart;
    BlockStart += gain * late;
    SymbolStep += 0.2 * gain * late / kBlockSymbols;
    LowestToneHz += gain * (MeasuredHz - LowestToneHz);
  } else if (MarkerBlock) {
    MeasuredWeight = 0;  // the marker tones' turn says nothing of the data's
  }
  Carry();
  Interfere(false);  // the mask was this block's
  BlocksDecoded++;
  BlockStart += kBlockSymbols * SymbolStep;
  return Score;
}

void MFSK_BlockTracker::Carry() {
  const uint32_t tones = ToneCount();
  for (uint32_t i = 0; i < kCarried; i++) {
    const uint32_t k = kBlockSymbols - kCarried + i;
    PreviousTones[i] = Tones[k];
    PreviousOn[i] = Normalised[static_cast<size_t>(k) * tones + Tones[k]] - 1.0;
    if (IsErased(k, ExtraTones + Tones[k])) PreviousOn[i] = BlockSnr;
  }
  PreviousHeld = true;
}
