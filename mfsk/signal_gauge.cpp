#include "mfsk/signal_gauge.h"

#include <algorithm>
#include <cmath>

#include "mfsk/codes.h"

namespace {

// A block the receiver decided within this many samples of a block period
// after its last, and this close in frequency, belongs to the run.
constexpr double kSameRunSamples = 100.0;
constexpr double kSameRunHz = 40.0;
// How far the receiver's timing of a block may be off, samples (its time
// slices are a quarter symbol period apart).
constexpr double kLeadLimit = 40.0;

}  // namespace

int MFSK_SignalGauge::Preset() {
  Free();
  const uint32_t tones = ClampToneCount(ToneCount);
  const uint32_t bits = Log2(tones);
  const uint32_t bandShift = Log2(ClampBandwidthHz(BandwidthHz) / 125);
  const uint32_t fftSize = Exp2(bits - bandShift + 7);
  BlockSamples = 64 * fftSize / 2;
  Tracker.SymbolBits = bits;
  Tracker.FftSize = fftSize;
  Tracker.SampleRate = SampleRate;
  Tracker.ExtraTones = 2;
  Tracker.ListSize = 8;  // its decisions only say where the tones are
  Report.ToneCount = Exp2(bits);
  Report.ExtraTones = Tracker.ExtraTones;
  Report.MaxBlocks = 1024;
  if (Tracker.Preset() < 0 || Report.Preset() < 0 || Ring.Preset((HistoryBlocks + 2) * BlockSamples) < 0) {
    Free();
    return -1;
  }
  Reset();
  return 0;
}

void MFSK_SignalGauge::Free() {
  Ring.Free();
  Tracker.Free();
  Report.Free();
}

void MFSK_SignalGauge::Reset() {
  Ring.Reset();
  Report.Start();
  Following = Measured = false;
  HzSum = HzWeight = 0;
  LastSnr = LastOffsetHz = 0;
}

void MFSK_SignalGauge::Feed(const double* Samples, uint32_t Count) { Ring.Write(Samples, Count); }

void MFSK_SignalGauge::Decided(double BlockStart, double LowestToneHz, bool Signal) {
  if (!Signal) {
    Following = false;
    return;
  }
  // The next block of the run (or the one after, should the receiver have
  // skipped one), near the run's frequency.
  const double step = Tracker.SymbolStep * MFSK_BlockTracker::kBlockSymbols;
  bool same = false;
  if (Following && std::fabs(LowestToneHz - RunHz) <= kSameRunHz)
    for (int k = 1; k <= 2 && !same; k++) same = std::fabs(BlockStart - (LastStart + k * step)) <= kSameRunSamples;
  if (!same) {
    Following = true;
    Report.Start();
    HzSum = HzWeight = LeadSum = BestSnr = 0;
    Blocks = Leads = 0;
    Established = false;
    RunHz = LowestToneHz;
  }
  LastStart = BlockStart;
  // The receiver's own blocks are right (it decides them), and its timing is
  // off by less than a slice or two: the lead learnt stays within that.
  const double lead = std::clamp(Leads > 0 ? LeadSum / Leads : 0.0, -kLeadLimit, kLeadLimit);
  // Once a run is established its next block is decided where the receiver
  // says plus how late it has been, with the noise and ratio of the run so
  // far (and the timing and frequency corrected from it as the deep receiver
  // corrects its own). The first blocks of a run, and a block that comes out
  // much weaker than the run's best, are aligned on afresh, a symbol period
  // either side too (a block decided from the wrong symbol boundary looks
  // like noise: the alignment on a block of noise can go anywhere).
  if (Blocks >= 3 && Established) {
    // Where the tracker, corrected from the block before, expects it, unless
    // the receiver has skipped a block.
    if (std::fabs(Tracker.BlockStart - (BlockStart + lead)) > kSameRunSamples) Tracker.BlockStart = BlockStart + lead;
    const double found = Tracker.BlockStart - BlockStart;
    Tracker.DecodeNext(Ring);
    if (Tracker.BlockSnr >= 0.25 * BestSnr) {
      Measure(found);
      return;
    }
  }
  double start = BlockStart + lead, hz = RunHz;
  Tracker.Start(start, hz);
  if (!Tracker.AcquireBlind(Ring)) return;
  if (Blocks < 3 || Tracker.BlockSnr < 0.25 * BestSnr) {
    double best = Tracker.BlockSnr;
    start = Tracker.BlockStart, hz = Tracker.LowestToneHz;
    for (int k = -1; k <= 1; k += 2) {
      Tracker.Start(BlockStart + lead + k * Tracker.SymbolStep, RunHz);
      if (!Tracker.AcquireBlind(Ring)) return;
      if (Tracker.BlockSnr > best) best = Tracker.BlockSnr, start = Tracker.BlockStart, hz = Tracker.LowestToneHz;
    }
    Tracker.Start(start, hz);
    if (!Tracker.AcquireBlind(Ring)) return;
  }
  const double found = Tracker.BlockStart - BlockStart;
  Tracker.DecodeNext(Ring);
  Measure(found);
}

void MFSK_SignalGauge::Measure(double Found) {
  Established = false;
  if (Tracker.MarkerBlock) return;
  Report.AddBlock(Tracker.BlockEnergy(), Tracker.Tones, MFSK_BlockTracker::kBlockSymbols);
  // How late the receiver's blocks are is learnt from the blocks that were
  // clearly signal (a block at the edge of a transmission is not).
  if (Tracker.BlockSnr > 4 * BestSnr) {
    LeadSum = Leads = 0;  // the blocks before were not the signal's
    BestSnr = Tracker.BlockSnr;
  }
  BestSnr = std::max(BestSnr, Tracker.BlockSnr);
  if (Tracker.BlockSnr >= 0.3 * BestSnr && std::fabs(Found) <= kLeadLimit) {
    LeadSum += Found;
    Leads++;
    Established = true;
  }
  Blocks++;
  if (Tracker.MeasuredWeight > 0) {
    HzSum += Tracker.MeasuredWeight * Tracker.ReportedHz;
    HzWeight += Tracker.MeasuredWeight;
  }
  if (HzWeight > 0) RunHz = HzSum / HzWeight;
  LastSnr = Report.SymbolSnr();
  LastOffsetHz = RunHz - NominalHz;
  Measured = true;
}
