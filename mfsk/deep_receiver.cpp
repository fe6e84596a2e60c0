#include "mfsk/deep_receiver.h"

#include <algorithm>
#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

namespace {

// Earlier transmissions kept for combining, and how old they may be.
constexpr uint32_t kCopies = 4;
constexpr double kCopyAgeSeconds = 600.0;
// Room for one transmission's energies, values (8 tones: 512 blocks); a
// longer transmission is received all the same, only not combined.
constexpr uint32_t kCopyValues = 1u << 18;
// A pattern this close to a transmission followed (in tone spacings) may be
// that transmission's own data: a run of its characters matched a tone or
// two off (more is ruled out by the search, which wants three quarters of
// the pattern's tones where it puts them).
constexpr double kSamePlace = 2.2;
// Such a pattern takes over when the followed transmission's blocks over
// the same samples are less likely (natural log, per block) by this much
// than the pattern's known characters: the transmission ended there and
// another began.
constexpr double kRivalMargin = 10.0;
// Otherwise it is dropped when the followed transmission decided the same
// tones at the same times in more of the pattern's symbols than chance
// gives (1/tones), by this many standard deviations: it was found in that
// transmission's data. (A pattern in data was found because its tones meet
// that data's in many symbols, 3.7 deviations above chance and more for 8
// tones; another station's tones meet the followed one's by chance, at
// most 1.3 deviations above.)
constexpr double kGhostLevel = 2.5;
// Before it is acquired (without its own tones' strength to weigh), only
// when its tones meet that data's far beyond chance.
constexpr double kSureGhostLevel = 3.0;
// Patterns found in a transmission's data reach at most about 15 standard
// deviations (its opening's own reaches 50 and more): only below this is a
// pattern taken for such without being acquired first.
constexpr double kGhostScore = 15.0;
// A transmission acquired with its known tone the strongest in this share
// of the pattern's symbols is clearly one (at -12 dB SNR about 40 %, over
// noise or marker tones at most 35 %).
constexpr double kClearMatch = 0.5;

}  // namespace

void MFSK_DeepReceiver::Free() {
  Input.FreeInput();
  Ring.Free();
  Search.Free();
  for (MFSK_TransmissionFollower& f : Followers) f.Free();
  Repeats.Free();
  delete[] PatternTones;
  PatternTones = nullptr;
}

int MFSK_DeepReceiver::PresetFailed() {
  Free();
  return -1;
}

int MFSK_DeepReceiver::Preset() {
  Free();
  ToneCount = ClampToneCount(ToneCount);
  BandwidthHz = ClampBandwidthHz(BandwidthHz);
  if (SearchMargin <= 1) SearchMargin = 2;
  Transmissions = std::clamp(Transmissions, 1u, kMaxTransmissions);
  SymbolBits = Log2(ToneCount);
  ToneCount = Exp2(SymbolBits);
  const uint32_t bandShift = Log2(BandwidthHz / 125);
  BandwidthHz = Exp2(bandShift) * 125;
  // The FFT spans two symbol periods: tones two bins apart.
  const uint32_t fftSize = Exp2(SymbolBits - bandShift + 7);
  StepSamples = fftSize / 2;
  BlockSamples = BlockSymbols * StepSamples;
  Spacing = 2.0 * ModemRate / fftSize;
  // FftSize/16 bins make 500 Hz; +1 as the transmitter places its lowest tone.
  const float carrierBin = static_cast<float>(fftSize / 16) * CarrierFactor;
  if (ReverseOrder != 0 || !(carrierBin >= 0.0f) || !(carrierBin < static_cast<float>(fftSize))) return PresetFailed();
  const uint32_t firstBin = static_cast<uint32_t>(carrierBin) + 1;
  if (SearchMargin > firstBin) SearchMargin = firstBin;
  NominalHz = OffsetReferenceHz > 0.0 ? OffsetReferenceHz : firstBin * ModemRate / fftSize;
  Openings.SymbolBits = SymbolBits;
  if (!Openings.Derive()) return PresetFailed();

  Input.ModemRate = ModemRate;
  Input.InputRate = InputRate;
  Input.Limiting = false;  // the tones are measured on the samples as they came
  Input.Filtering = false;
  if (Input.PresetConverter() < 0 || Input.PresetWindow(8 * StepSamples) < 0) return PresetFailed();
  // The ring reaches back over the longest pattern, the blocks before it
  // (which tell its opening) and a block or two more, which the search
  // decides on after the pattern has passed.
  if (Ring.Preset((Openings.LongestRun() + 6) * BlockSamples + 4 * fftSize) < 0) return PresetFailed();

  // Every pattern's tones, for the search.
  const uint32_t runSymbols = MFSK_Openings::kMaxRunBlocks * BlockSymbols;
  if (ReallocArray(&PatternTones, static_cast<size_t>(Openings.PatternCount) * runSymbols)) return PresetFailed();
  MFSK_JointDecoder& joint = Followers[0].Tracker.Joint;
  joint.SymbolBits = SymbolBits;
  if (joint.Preset() < 0) return PresetFailed();
  Search.PatternCount = Openings.PatternCount;
  for (uint32_t p = 0; p < Openings.PatternCount; p++) {
    const MFSK_Openings::Pattern& run = Openings.Patterns[p];
    uint8_t* tones = PatternTones + static_cast<size_t>(p) * runSymbols;
    for (uint32_t b = 0; b < run.Blocks; b++)
      for (uint32_t k = 0; k < BlockSymbols; k++)
        tones[b * BlockSymbols + k] = static_cast<uint8_t>(joint.ToneOf(run.Codes + b * SymbolBits, k));
    Search.PatternTones[p] = tones;
    Search.PatternSymbols[p] = run.Blocks * BlockSymbols;
  }
  Search.ToneCount = ToneCount;
  Search.FftSize = fftSize;
  Search.FirstBin = firstBin;
  Search.MarginBins = SearchMargin;
  Search.SampleRate = ModemRate;
  Search.Threshold = PilotThreshold;
  if (Search.Preset() < 0) return PresetFailed();

  const uint32_t values = BlockSymbols * ToneCount;
  const uint32_t copyBlocks = std::max(32u, kCopyValues / values);
  Repeats.BlockValues = values;
  Repeats.MaxBlocks = copyBlocks;
  Repeats.Copies = kCopies;
  Repeats.Receiving = Transmissions;
  Repeats.MaxAgeSamples = static_cast<int64_t>(kCopyAgeSeconds * ModemRate);
  if (Repeats.Preset() < 0) return PresetFailed();
  for (uint32_t i = 0; i < kMaxTransmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (i >= Transmissions) continue;
    f.SymbolBits = SymbolBits;
    f.FftSize = fftSize;
    f.SampleRate = ModemRate;
    f.NominalHz = NominalHz;
    f.ReportBlocks = copyBlocks;
    // A whole transmission, the sum of its copies after it, and its opening.
    f.QueueRoom = StreamRoom + copyBlocks * SymbolBits + MFSK_Openings::kMaxCodes;
    f.Stream = static_cast<uint8_t>(i);
    f.Openings = &Openings;
    f.Trailer.Marker = TrailerMarker;
    f.Trailer.Length = TrailerLength;
    f.Trailer.Codes[0] = TrailerCodes[0];
    f.Trailer.Codes[1] = TrailerCodes[1];
    f.Repeats = CombineRepeats ? &Repeats : nullptr;
    if (f.Preset() < 0) return PresetFailed();
  }
  Reset();
  return 0;
}

void MFSK_DeepReceiver::Reset() {
  TransmissionsFollowed = 0;
  if (PatternTones == nullptr) return;  // never preset
  Input.ResetInput();
  Ring.Reset();
  Search.Reset();
  Repeats.Reset();
  for (uint32_t i = 0; i < Transmissions; i++) Followers[i].Reset();
  for (EndRecord& e : Ends) e = EndRecord();
  EndCount = 0;
  Begun = 0;
  Reading = -1;
  ReadDecisions = 0;
  NextIdleDecision = BlockSamples;
  SignalPresent = false;
  BlockScore = 0;
  LastOffsetHz = 0;
  LastSnr = 0;
}

int MFSK_DeepReceiver::Process(const double* Samples, uint32_t Count) {
  return Input.Feed(Samples, Count, [this] { TakeWindows(); });
}

void MFSK_DeepReceiver::TakeWindows() {
  Input.TakeWindows([this](const double* raw, const double*) {
    for (uint32_t k = 0; k < 8 * StepSamples; k += StepSamples) Hear(raw + k);
  });
}

void MFSK_DeepReceiver::Hear(const double* Samples) {
  Ring.Write(Samples, StepSamples);
  const uint32_t found = Search.Process(Samples);
  for (uint32_t i = 0; i < found; i++) OnPattern(Search.Found(i));
  // Each follower hears the others beside it: those clearly acquired (one
  // taken on noise or marker tones may be another's ghost, whose tones are
  // that one's own).
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    f.NeighbourCount = 0;
    for (uint32_t j = 0; j < Transmissions; j++) {
      const MFSK_TransmissionFollower& g = Followers[j];
      if (j != i && g.PatternMatch >= kClearMatch &&
          (g.Now == MFSK_TransmissionFollower::Phase::Following || g.Now == MFSK_TransmissionFollower::Phase::Ended))
        f.Neighbours[f.NeighbourCount++] = &Followers[j];
    }
  }
  for (uint32_t i = 0; i < Transmissions; i++)
    if (Followers[i].Now == MFSK_TransmissionFollower::Phase::Acquiring) Settle(Followers[i]);
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (f.Now != MFSK_TransmissionFollower::Phase::Following) continue;
    f.Follow(Ring);
    if (f.Now == MFSK_TransmissionFollower::Phase::Ended) Ended(f);
  }
  for (uint32_t i = 0; i < Transmissions; i++)
    if (static_cast<int>(i) != Reading) Followers[i].ReleaseIfDone(static_cast<double>(Ring.End()));
  TransmissionsFollowed = 0;
  for (uint32_t i = 0; i < Transmissions; i++)
    if (Followers[i].Now == MFSK_TransmissionFollower::Phase::Following && Followers[i].Signal) TransmissionsFollowed++;
  TakeReading();
}

void MFSK_DeepReceiver::TakeReading() {
  const MFSK_TransmissionFollower* f = Reading >= 0 ? &Followers[Reading] : nullptr;
  if (f != nullptr && f->Decisions != ReadDecisions) {
    // The stream's own decisions, as its follower took them.
    DecisionCount += f->Decisions - ReadDecisions;
    ReadDecisions = f->Decisions;
    SignalPresent = f->Signal;
    BlockScore = f->BlockScore;
    LastOffsetHz = f->OffsetHz;
    LastSnr = f->Snr;
    NextIdleDecision = Ring.End() + BlockSamples;
  } else if (f != nullptr && f->Now == MFSK_TransmissionFollower::Phase::Following) {
    NextIdleDecision = std::max(NextIdleDecision, Ring.End() + static_cast<int64_t>(BlockSamples) / 2);
  } else if (Ring.End() >= NextIdleDecision) {
    // A block period without the stream's signal is a decision too: whoever
    // waits for a frame's end learns that the signal is gone.
    NextIdleDecision = Ring.End() + BlockSamples;
    DecisionCount++;
    SignalPresent = false;
  }
}

bool MFSK_DeepReceiver::SamePlace(double A, double B) const { return std::abs(A - B) < kSamePlace * Spacing; }

bool MFSK_DeepReceiver::FoundInData(double Start, double Step, double Hz, const uint8_t* Tones, uint32_t Symbols,
                                    const MFSK_TransmissionFollower* Except, double MinMatch, double Level,
                                    const uint8_t* Strongest) const {
  // Each symbol's tone against the tones the transmissions followed decided
  // at that time: met by chance with 1/tones of each whose band holds it.
  // With Strongest (the pattern acquired): where it met none of them, its
  // own known tone must have been the strongest no more often than chance
  // gives, or it is a signal of its own (a weak one beside a strong one is
  // found where their tones happen to meet more often than elsewhere).
  uint32_t counted = 0, met = 0, apart = 0, own = 0;
  double expected = 0, variance = 0;
  for (uint32_t k = 0; k < Symbols; k++) {
    const double t = Start + k * Step, hz = Hz + Tones[k] * Spacing;
    uint32_t bands = 0;
    bool meets = false;
    for (uint32_t i = 0; i < Transmissions; i++) {
      const MFSK_TransmissionFollower& f = Followers[i];
      if (&f == Except || f.Now != MFSK_TransmissionFollower::Phase::Following || f.PatternMatch < MinMatch) continue;
      const int m = f.ToneMeets(t, hz);
      bands += m > 0 ? 1 : 0;
      meets = meets || m == 2;
    }
    if (Strongest != nullptr && !meets && Strongest[k] != 2) {
      apart++;
      own += Strongest[k];
    }
    if (bands == 0) continue;
    const double chance = std::min(1.0, static_cast<double>(bands) / ToneCount);
    counted++;
    met += meets ? 1 : 0;
    expected += chance;
    variance += chance * (1 - chance);
  }
  if (counted < Symbols / 2 || met < expected + Level * std::sqrt(variance)) return false;
  if (Strongest == nullptr || apart == 0) return true;
  const double chance = 1.0 / ToneCount;
  return own < apart * chance + kGhostLevel * std::sqrt(apart * chance * (1 - chance));
}

bool MFSK_DeepReceiver::Alike(double Share, uint32_t Counted) const {
  if (Counted == 0) return false;
  const double chance = 1.0 / ToneCount;
  return Share >= chance + kGhostLevel * std::sqrt(chance * (1 - chance) / Counted);
}

void MFSK_DeepReceiver::OnPattern(const MFSK_PilotSearch::Detection& Found) {
  // Nor over the closing marker tones of one that ended there (held tones
  // make up a pattern in part).
  for (const EndRecord& e : Ends)
    if (SamePlace(e.Hz, Found.LowestToneHz) &&
        (Found.FirstSample < e.DataEnd || static_cast<double>(Found.FirstSample) < e.MarkerEnd))
      return;
  // Found again a little later (or a neighbour of it in the same
  // transmission's opening): the pattern taken stands, or the stronger one
  // waits.
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (f.Now != MFSK_TransmissionFollower::Phase::Acquiring && f.Now != MFSK_TransmissionFollower::Phase::Following)
      continue;
    if (!SamePlace(f.Found.LowestToneHz, Found.LowestToneHz) ||
        std::llabs(f.Found.FirstSample - Found.FirstSample) >= static_cast<int64_t>(BlockSamples))
      continue;
    if (f.Now == MFSK_TransmissionFollower::Phase::Acquiring && !f.Acquired && Found.Score > f.Found.Score)
      f.Begin(Found, f.Order);
    return;
  }
  // Found in the data of a transmission followed (its tones where that one
  // decided its tones), one clearly acquired (a follower taken on noise or
  // on marker tones may be following another's signal a few tones off, and
  // is weighed against it once that is acquired): not worth acquiring.
  const uint32_t symbols = Search.PatternSymbols[Found.Pattern];
  if (Found.Score < kGhostScore && FoundInData(static_cast<double>(Found.FirstSample), StepSamples, Found.LowestToneHz,
                                               Search.PatternTones[Found.Pattern], symbols, nullptr, kClearMatch,
                                               kSureGhostLevel, nullptr))
    return;
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (f.Now != MFSK_TransmissionFollower::Phase::Free) continue;
    f.Begin(Found, ++Begun);
    return;
  }
}

void MFSK_DeepReceiver::Settle(MFSK_TransmissionFollower& New) {
  if (!New.Acquired) {
    if (New.TryAcquire(Ring) != MFSK_TransmissionFollower::Check::Accepted) return;
    New.Acquired = true;
  }
  // Weighed against every transmission followed whose tones it shares, once
  // that has decided the blocks over the pattern (or before the pattern's
  // own blocks leave the ring).
  const double span = New.BlockSpan();
  const double first = New.RunStart - span / 2;
  const double last = New.RunStart + (New.Openings->Patterns[New.Found.Pattern].Blocks - 0.5) * span;
  const bool late = static_cast<double>(Ring.End()) - New.Tracker.BlockStart > 2 * span;
  for (uint32_t i = 0; i < Transmissions; i++) {
    const MFSK_TransmissionFollower& f = Followers[i];
    if (&f == &New || f.Now != MFSK_TransmissionFollower::Phase::Following) continue;
    if (std::abs(f.Tracker.LowestToneHz - New.Tracker.LowestToneHz) >= ToneCount * Spacing) continue;
    if (f.Tracker.BlockStart <= last && !late) return;
  }
  const uint32_t symbols = New.Openings->Patterns[New.Found.Pattern].Blocks * BlockSymbols;
  const bool inData = FoundInData(New.RunStart, New.RunStep, New.RunHz, New.RunTones, symbols, &New, 0.0, kGhostLevel,
                                  New.Tracker.KnownStrongest);
  MFSK_TransmissionFollower* taken = nullptr;  // the transmission it takes over from
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (&f == &New || f.Now != MFSK_TransmissionFollower::Phase::Following) continue;
    if (std::abs(f.Tracker.LowestToneHz - New.Tracker.LowestToneHz) >= ToneCount * Spacing) continue;
    uint32_t blocks = 0, counted = 0;
    const double theirs = f.MeanScore(first, last, blocks);
    // The two read the same samples alike (the pattern lies where the
    // transmission followed decided its tones), or the pattern lies where
    // that transmission's own data may look like it: one of them is the
    // other's ghost, and the likelier reading stands. (A pattern found in
    // the tones of several transmissions together is theirs too.)
    const bool alike = Alike(f.Coincidence(New, counted), counted) && inData;
    const bool samePlace = SamePlace(f.Tracker.LowestToneHz, New.Tracker.LowestToneHz);
    if (!alike && !samePlace && !inData) continue;
    if (blocks == 0 || New.Tracker.PilotScore > theirs + kRivalMargin) {
      if (alike || samePlace) taken = &f;  // the transmission followed ended there, or was the ghost
    } else {
      New.Drop();  // the followed transmissions' own data, or not proved against them
      return;
    }
  }
  if (taken != nullptr) {
    taken->DropFrom(first);
    taken->End(Ring.End());
    Ended(*taken);
  }
  BeginFollowing(New);  // a transmission of its own (another station beside the others)
}

void MFSK_DeepReceiver::BeginFollowing(MFSK_TransmissionFollower& F) {
  F.StartFollowing(Ring);
  TransmissionsHeard++;
}

void MFSK_DeepReceiver::Ended(const MFSK_TransmissionFollower& F) {
  EndRecord& e = Ends[EndCount++ % kMaxTransmissions];
  e.Hz = F.Tracker.LowestToneHz;
  e.DataEnd = F.DataEnd;
  // One taken on noise may have taken another's opening marker tones for
  // its closing ones: only a clearly acquired one's hold off what follows.
  e.MarkerEnd = F.PatternMatch >= kClearMatch ? F.MarkerSurelyUntil() : -1;
  if (F.Combined) RepeatsCombined++;
}

int MFSK_DeepReceiver::ReadChoice(MFSK_CharChoice& Choice) {
  return Reading >= 0 ? Followers[Reading].GetChoice(Choice) : 0;
}

bool MFSK_DeepReceiver::ReadStreamDone() const {
  if (Reading < 0) return true;
  const MFSK_TransmissionFollower& f = Followers[Reading];
  return (f.Now == MFSK_TransmissionFollower::Phase::Ended || f.Now == MFSK_TransmissionFollower::Phase::Free) &&
         !f.HasCharacters();
}

bool MFSK_DeepReceiver::NextStream() {
  if (!ReadStreamDone()) return false;
  if (Reading >= 0) Followers[Reading].ReleaseIfDone(static_cast<double>(Ring.End()));
  int next = -1;
  for (uint32_t i = 0; i < Transmissions; i++) {
    const MFSK_TransmissionFollower& f = Followers[i];
    const bool readable = f.Now == MFSK_TransmissionFollower::Phase::Following ||
                          (f.Now == MFSK_TransmissionFollower::Phase::Ended && f.HasCharacters());
    if (readable && (next < 0 || f.Order < Followers[next].Order)) next = static_cast<int>(i);
  }
  if (next < 0) {
    Reading = -1;
    return false;
  }
  Reading = next;
  // Its decisions so far count as one: the reading is its own from here.
  const MFSK_TransmissionFollower& f = Followers[Reading];
  ReadDecisions = f.Decisions > 0 ? f.Decisions - 1 : 0;
  if (f.Decisions == 0) {
    DecisionCount++;
    SignalPresent = f.Signal;
    LastOffsetHz = f.OffsetHz;
    LastSnr = f.Snr;
  } else {
    TakeReading();
  }
  return true;
}

int MFSK_DeepReceiver::GetChoice(MFSK_CharChoice& Choice) {
  for (;;) {
    if (ReadChoice(Choice)) return 1;
    if (!NextStream()) return 0;
  }
}

void MFSK_DeepReceiver::Flush() {
  // Silence until the blocks in progress and a few after them are decided
  // (a strong transmission ends after kGoneBlocks blocks that do not
  // decode), the search included.
  const uint32_t silence = (Openings.LongestRun() + 8) * BlockSamples;
  Input.FlushWindows(silence, [this] { TakeWindows(); });
  for (uint32_t i = 0; i < Transmissions; i++) {
    MFSK_TransmissionFollower& f = Followers[i];
    if (f.Now == MFSK_TransmissionFollower::Phase::Following) {
      f.End(Ring.End());
      Ended(f);
    } else if (f.Now == MFSK_TransmissionFollower::Phase::Acquiring) {
      f.Drop();
    }
  }
  TakeReading();
}
