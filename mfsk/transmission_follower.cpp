#include "mfsk/transmission_follower.h"

#include <algorithm>
#include <cmath>

#include "mfsk/arrays.h"

namespace {

// A block whose joint decode is at least this much more likely (natural log)
// than noise is taken as signal. Over noise alone the best decode of a block
// of 8 tones scores about 12 to 25.
constexpr double kSignalScore = 28.0;
// A block decided at its own level at least this much more likely than
// noise decodes, whatever the transmission's level: over noise alone the
// best decision at its own level scores at most about 32 (2,600 blocks of
// noise followed after a transmission: median 15, 99.9 % below 31). A
// strong signal's block in a fade 20 dB deep still scores in the hundreds.
constexpr double kDecodes = 40.0;
// A transmission ends with its closing marker tones (heard down to -12 dB
// SNR and below). Should they not be heard, it ends when its blocks no
// longer decode: when the mean score of its last twelve blocks falls below
// this (each block counting its score at the transmission's level, or its
// own when it decodes): at -12 dB SNR single blocks of signal score from
// about 11 to 48 (mean 29), blocks of noise 12 to 25 (median 16), so only a
// long stretch tells them apart, and cutting a transmission short loses its
// frame. A signal that was strong (its blocks decode) ends sooner: after
// kGoneBlocks blocks in a row (3 s; at +10 dB and above no fade of the
// standard channels undoes even one block) that neither decode nor fit its
// level.
constexpr double kEndScore = 17.0;
constexpr uint32_t kGoneBlocks = 6;
constexpr double kStrongSnr = 2.5;  // Es/N0 of a signal whose blocks decode (8 tones: -9 dB SNR)
// A pattern is taken when, once aligned, its known tone is the strongest in
// more of its symbols than chance gives (1/8 of them over noise or other
// data, for 8 tones; about 40 % at -12 dB SNR), by this many standard
// deviations, and its symbols carry at least this signal-to-noise ratio.
constexpr double kPilotMatch = 4.5;
constexpr double kPilotSnr = 0.4;

}  // namespace

void MFSK_TransmissionFollower::Free() {
  Tracker.Free();
  Report.Free();
  Queue.Free();
  delete[] SumEnergy;
  delete[] CopyEnergy;
  delete[] CopySnr;
  SumEnergy = CopyEnergy = CopySnr = nullptr;
}

int MFSK_TransmissionFollower::Preset() {
  Free();
  Tracker.SymbolBits = SymbolBits;
  Tracker.FftSize = FftSize;
  Tracker.SampleRate = SampleRate;
  Tracker.ExtraTones = 2;
  Report.ToneCount = 1u << SymbolBits;
  Report.ExtraTones = Tracker.ExtraTones;
  Report.MaxBlocks = ReportBlocks;
  Queue.SlotCount = QueueRoom + 1;
  if (Openings == nullptr || Tracker.Preset() < 0 || Report.Preset() < 0 || Queue.Preset() < 0 ||
      ReallocArray(&SumEnergy, static_cast<size_t>(kBlockSymbols) << SymbolBits) ||
      ReallocArray(&CopyEnergy, static_cast<size_t>(kMaxCopies * kBlockSymbols) << SymbolBits) ||
      ReallocArray(&CopySnr, static_cast<size_t>(kMaxCopies * kBlockSymbols) << SymbolBits)) {
    Free();
    return -1;
  }
  Reset();
  return 0;
}

void MFSK_TransmissionFollower::Reset() {
  if (Repeats != nullptr && Now == Phase::Following) Repeats->Abandon(RepeatSlot);
  RepeatSlot = -1;
  Now = Phase::Free;
  Queue.Reset();
  Signal = false;
  Decisions = DataBlocks = 0;
  Recorded = 0;
  Combined = false;
  Acquired = false;
  MarkerFrom = -1;
}

void MFSK_TransmissionFollower::Begin(const MFSK_PilotSearch::Detection& Pattern, uint64_t Count) {
  Reset();
  Found = Pattern;
  Order = Count;
  Now = Phase::Acquiring;
}

MFSK_TransmissionFollower::Check MFSK_TransmissionFollower::TryAcquire(const MFSK_SampleRing& Ring) {
  const MFSK_Openings::Pattern& p = Pattern();
  const double blockSamples = kBlockSymbols * FftSize / 2.0;
  Tracker.Start(static_cast<double>(Found.FirstSample), Found.LowestToneHz);
  if (Tracker.CanAcquire(Ring, p.Blocks)) MarkInterference(Ring, p.Blocks * kBlockSymbols);
  if (!Tracker.Acquire(Ring, p.Codes, p.Blocks)) {
    // Not all of it heard yet, or no longer held: wait, or give it up.
    if (Found.FirstSample + static_cast<int64_t>((p.Blocks + 2) * blockSamples) < Ring.End()) {
      Reset();
      return Check::Rejected;
    }
    return Check::Waiting;
  }
  const double chance = 1.0 / Tracker.ToneCount();
  const double spread = std::sqrt(chance * (1 - chance) / (p.Blocks * kBlockSymbols));
  // Noise that happened to look like it (or another signal's data): its
  // known characters must also be likelier than noise.
  if (Tracker.RunSnr < kPilotSnr || Tracker.PilotMatch < chance + kPilotMatch * spread || !(Tracker.PilotScore > 0)) {
    Reset();
    return Check::Rejected;
  }
  PatternMatch = Tracker.PilotMatch;
  RunStep = Tracker.SymbolStep;
  RunHz = Tracker.LowestToneHz;
  RunStart = Tracker.BlockStart - p.Blocks * kBlockSymbols * RunStep;
  for (uint32_t b = 0; b < p.Blocks; b++)
    for (uint32_t k = 0; k < kBlockSymbols; k++)
      RunTones[b * kBlockSymbols + k] = static_cast<uint8_t>(Tracker.Joint.ToneOf(p.Codes + b * SymbolBits, k));
  return Check::Accepted;
}

void MFSK_TransmissionFollower::StartFollowing(const MFSK_SampleRing& Ring) {
  Now = Phase::Following;
  Signal = true;
  DataBlocks = LastSignalBlock = 0;
  TrailerDue = 0;
  Undecoded = 0;
  Combined = false;
  for (double& s : RecentScores) s = 2 * kSignalScore;
  // The report starts with the pattern's last block, whose tones are known.
  Report.Start();
  Report.AddBlock(Tracker.BlockEnergy(), Tracker.Tones, kBlockSymbols);
  Snr = Report.SymbolSnr();
  RepeatSlot = Repeats != nullptr ? Repeats->Begin() : -1;
  HzSum = Tracker.MeasuredWeight * Tracker.ReportedHz;
  HzWeight = Tracker.MeasuredWeight;
  OffsetHz = Tracker.LowestToneHz - NominalHz;
  const uint32_t blocks = Pattern().Blocks;
  for (uint32_t b = 0; b < blocks; b++) {
    BlockRecord& r = History[Recorded++ % kHistory];
    r.Start = RunStart + b * kBlockSymbols * RunStep;
    r.Step = RunStep;
    r.Hz = RunHz;
    r.Score = Tracker.PilotScore;
    r.Emitted = 0;
    std::copy(RunTones + b * kBlockSymbols, RunTones + (b + 1) * kBlockSymbols, r.Tones);
  }
  DataEnd = static_cast<int64_t>(Tracker.BlockStart);
  OpenTransmission(Ring);
}

void MFSK_TransmissionFollower::OpenTransmission(const MFSK_SampleRing& Ring) {
  // Which opening the pattern lies in: the blocks before it decided with
  // each opening's characters there, the one the blocks bear out best.
  Opening choice;
  const int none[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (uint32_t d = 1; d <= kBefore; d++) {
    double score = 0, freeScore = 0;
    if (!Tracker.DecideBlockAt(Ring, RunStart - d * BlockSpan(), none, choice.Free[d], score, freeScore)) break;
    choice.Held = d;
  }
  if (WeighOpenings(Ring, choice) > MFSK_BlockTracker::kExpectedDoubt) FallBack(choice);
  EmitOpening(choice);
}

double MFSK_TransmissionFollower::WeighOpenings(const MFSK_SampleRing& Ring, Opening& Choice) {
  const MFSK_Openings::Pattern& p = Pattern();
  MFSK_CharChoice tried[kBefore + 1][8];
  double bestDoubt = 1e300;
  for (uint32_t i = 0; i < p.PlaceCount; i++) {
    const MFSK_Openings::Place& place = p.Places[i];
    const MFSK_Openings::Opening& o = Openings->List[place.Opening];
    const uint32_t before = std::min(place.Block, kBefore);
    if (before > Choice.Held) continue;
    double doubt = 0;
    for (uint32_t d = 1; d <= before; d++) {
      int known[8];
      for (uint32_t c = 0; c < 8; c++) known[c] = c < SymbolBits ? o.Codes[(place.Block - d) * SymbolBits + c] : -1;
      double score = 0, freeScore = 0;
      Tracker.DecideBlockAt(Ring, RunStart - d * BlockSpan(), known, tried[d], score, freeScore);
      doubt += freeScore - score;
    }
    if (doubt < bestDoubt) {
      bestDoubt = doubt;
      Choice.Place = i;
      Choice.Before = before;
      for (uint32_t d = 1; d <= before; d++) std::copy(tried[d], tried[d] + SymbolBits, Choice.Codes[d]);
    }
  }
  Choice.Expected = bestDoubt <= MFSK_BlockTracker::kExpectedDoubt;
  return bestDoubt;
}

void MFSK_TransmissionFollower::FallBack(Opening& Choice) const {
  // No opening borne out: the first one with characters expected after the
  // pattern (checked there as the transmission goes on) is taken as it
  // stands; when none has any, the block before as it was decided.
  const MFSK_Openings::Pattern& p = Pattern();
  Choice.Before = 0;
  Choice.Expected = false;
  for (uint32_t i = 0; i < p.PlaceCount && !Choice.Expected; i++) {
    const MFSK_Openings::Place& place = p.Places[i];
    const MFSK_Openings::Opening& o = Openings->List[place.Opening];
    const uint32_t before = std::min(place.Block, kBefore);
    if (place.Block + p.Blocks >= o.Blocks || before > Choice.Held) continue;
    Choice.Expected = true;
    Choice.Place = i;
    Choice.Before = before;
    for (uint32_t d = 1; d <= before; d++)
      for (uint32_t c = 0; c < SymbolBits; c++) {
        MFSK_CharChoice& code = Choice.Codes[d][c];
        code = Choice.Free[d][c];
        const int known = o.Codes[(place.Block - d) * SymbolBits + c];
        if (known >= 0) code.Code = code.Alternative = static_cast<uint8_t>(known), code.Margin = 0;
      }
  }
  if (!Choice.Expected) {
    Choice.Before = std::min(Choice.Held, 1u);
    for (uint32_t d = 1; d <= Choice.Before; d++) std::copy(Choice.Free[d], Choice.Free[d] + SymbolBits, Choice.Codes[d]);
  }
}

void MFSK_TransmissionFollower::EmitOpening(const Opening& Choice) {
  // The blocks before the pattern, the pattern's characters, and what the
  // block after it is expected to hold.
  const MFSK_Openings::Pattern& p = Pattern();
  PrefixCount = 0;
  for (uint32_t d = Choice.Before; d >= 1; d--)
    for (uint32_t c = 0; c < SymbolBits; c++) {
      Emit(Choice.Codes[d][c]);
      Prefix[PrefixCount++] = Choice.Codes[d][c].Code;
    }
  for (uint32_t c = 0; c < p.Blocks * SymbolBits; c++) {
    MFSK_CharChoice known;
    known.Code = known.Alternative = p.Codes[c];
    Emit(known);
    Prefix[PrefixCount++] = p.Codes[c];
  }
  for (int& c : Lead) c = -1;
  const MFSK_Openings::Place& place = p.Places[Choice.Place];
  const MFSK_Openings::Opening& o = Openings->List[place.Opening];
  const uint32_t after = place.Block + p.Blocks;
  if (Choice.Expected && after < o.Blocks)
    for (uint32_t c = 0; c < SymbolBits; c++) Lead[c] = o.Codes[after * SymbolBits + c];
}

void MFSK_TransmissionFollower::LimitToTrailer(MFSK_JointDecoder& Joint) const {
  for (uint32_t c = 0; c < 8; c++) Joint.Allowed[c] = c < TrailerDue && c < SymbolBits ? Trailer.Codes : nullptr;
}

void MFSK_TransmissionFollower::LimitAfterMarker(MFSK_JointDecoder& Joint, MFSK_CharChoice* Codes) const {
  // The marker decided in this block, with trailer characters after it in
  // the block: those are decided again among the trailer's codes, from the
  // block's tone metrics as the decoder keeps them, when the marker stays.
  if (Trailer.Marker < 0 || TrailerDue > 0) return;
  uint32_t marker = SymbolBits;
  for (uint32_t c = 0; c + 1 < SymbolBits && marker == SymbolBits; c++)
    if (Codes[c].Code == Trailer.Marker) marker = c;
  if (marker == SymbolBits) return;
  MFSK_CharChoice decided[8];  // Codes may be Joint.Choice itself
  std::copy(Codes, Codes + SymbolBits, decided);
  for (uint32_t c = marker + 1; c < SymbolBits && c <= marker + Trailer.Length; c++) Joint.Allowed[c] = Trailer.Codes;
  Joint.Decide();
  std::fill(Joint.Allowed, Joint.Allowed + 8, nullptr);
  std::copy(decided, decided + SymbolBits, Codes);
  if (Joint.Choice[marker].Code == Trailer.Marker) std::copy(Joint.Choice, Joint.Choice + SymbolBits, Codes);
}

void MFSK_TransmissionFollower::FollowTrailer(const MFSK_CharChoice* Codes) {
  for (uint32_t c = 0; c < SymbolBits; c++) {
    if (TrailerDue > 0) TrailerDue--;
    else if (Trailer.Marker >= 0 && Codes[c].Code == Trailer.Marker) TrailerDue = Trailer.Length;
  }
}

uint32_t MFSK_TransmissionFollower::Follow(const MFSK_SampleRing& Ring) {
  uint32_t decided = 0;
  while (Now == Phase::Following && Tracker.NextReady(Ring)) {
    DecodeBlock(Ring);
    decided++;
  }
  return decided;
}

void MFSK_TransmissionFollower::DecodeBlock(const MFSK_SampleRing& Ring) {
  const double start = Tracker.BlockStart, step = Tracker.SymbolStep, hz = Tracker.LowestToneHz;
  if (DataBlocks == 0) Tracker.ExpectNext(Lead);
  MarkInterference(Ring, kBlockSymbols);
  LimitToTrailer(Tracker.Joint);
  BlockScore = Tracker.DecodeNext(Ring);
  std::fill(Tracker.Joint.Allowed, Tracker.Joint.Allowed + 8, nullptr);
  if (DataBlocks > 0) LimitAfterMarker(Tracker.Joint, Tracker.Choice);
  FollowTrailer(Tracker.Choice);
  // Whether the block is still the signal followed: it decodes on its own,
  // or fits the transmission's level (a block of noise after a transmission
  // scores about as high as a weak signal's at its own level, far lower at
  // a strong signal's).
  const bool decodes = Tracker.Score >= kDecodes;
  const double score = decodes ? std::max(Tracker.LevelScore, Tracker.Score) : Tracker.LevelScore;
  Undecoded = score >= kSignalScore ? 0 : Undecoded + 1;
  for (uint32_t c = 0; c < SymbolBits; c++) Emit(Tracker.Choice[c]);
  Record(start, step, hz, Tracker.Score, SymbolBits);
  if (Repeats != nullptr) Repeats->Add(RepeatSlot, Tracker.NormalisedEnergy(), std::max(Tracker.BlockSnr, 0.05));
  DataBlocks++;
  Decisions++;
  const bool marker = Tracker.MarkerBlock;
  if (!marker) Report.AddBlock(Tracker.BlockEnergy(), Tracker.Tones, kBlockSymbols);
  if (score >= kSignalScore && !marker) {
    LastSignalBlock = DataBlocks;
    DataEnd = static_cast<int64_t>(Tracker.BlockStart);  // where the next block would start
  }
  // Scores in a mean of recent blocks count between 0 and twice a signal's:
  // a strong signal's block in a fade is far less likely than noise, and
  // one such block must not outweigh the others.
  std::copy(RecentScores + 1, RecentScores + kRecent, RecentScores);
  RecentScores[kRecent - 1] = std::clamp(score, 0.0, 2 * kSignalScore);
  // The report covers the transmission's blocks so far (a frame is complete
  // before whatever comes after the transmission is decided).
  Snr = Report.SymbolSnr();
  // The frequency is where the transmission's tones turned out to be, over
  // all its blocks of signal.
  if (!marker && Tracker.MeasuredWeight > 0 && DataBlocks <= LastSignalBlock + 2) {
    HzSum += Tracker.MeasuredWeight * Tracker.ReportedHz;
    HzWeight += Tracker.MeasuredWeight;
  }
  if (HzWeight > 0) OffsetHz = HzSum / HzWeight - NominalHz;
  double recent = 0;
  for (double r : RecentScores) recent += r / kRecent;
  const bool gone = Undecoded >= kGoneBlocks && Tracker.RunSnr >= kStrongSnr;
  // The blocks before the marker tones were the transmission's data.
  if (marker) LastSignalBlock = DataBlocks - 1;
  // The decision is on a signal while the transmission goes on, weak blocks
  // included (at -12 dB nearly half of its blocks score below kSignalScore).
  const bool ends = marker || gone || recent < kEndScore;
  if (marker) MarkerFrom = start;
  Signal = !ends;
  if (ends) End(Ring.End());
}

void MFSK_TransmissionFollower::Record(double Start, double Step, double Hz, double Score, uint32_t Emitted) {
  BlockRecord& r = History[Recorded++ % kHistory];
  r.Start = Start;
  r.Step = Step;
  r.Hz = Hz;
  r.Score = Score;
  r.Emitted = Emitted;
  std::copy(Tracker.Tones, Tracker.Tones + kBlockSymbols, r.Tones);
}

void MFSK_TransmissionFollower::End(int64_t EndSample) {
  if (Now != Phase::Following) return;
  Now = Phase::Ended;
  Signal = false;
  const uint32_t matches =
      Repeats != nullptr ? Repeats->End(RepeatSlot, LastSignalBlock, EndSample, MarkerFrom >= 0) : 0;
  RepeatSlot = -1;
  if (matches > 0) CombineRepeat();
}

void MFSK_TransmissionFollower::CombineRepeat() {
  Combined = true;
  TrailerDue = 0;
  for (uint32_t i = 0; i < PrefixCount; i++) {
    MFSK_CharChoice known;
    known.Code = known.Alternative = Prefix[i];
    known.Combined = true;
    Emit(known);
  }
  MFSK_JointDecoder& joint = Tracker.Joint;
  Tracker.Interfere(false);  // the copies' energies carry no mask
  for (uint32_t b = 0; b < Repeats->SumBlocks(); b++) {
    double snr = 0;
    const uint32_t copies = Repeats->Sum(b, SumEnergy, snr);
    if (copies == 0) continue;
    // The copies were found alike: the first block's lead was sent.
    for (uint32_t c = 0; c < 8; c++) joint.Known[c] = b == 0 && c < SymbolBits ? Lead[c] : -1;
    LimitToTrailer(joint);
    joint.Decode(SumEnergy, snr, copies);
    if (copies > 1) DecideCopiesFading(b);
    std::fill(joint.Allowed, joint.Allowed + 8, nullptr);
    if (b > 0) LimitAfterMarker(joint, joint.Choice);
    std::fill(joint.Known, joint.Known + 8, -1);
    FollowTrailer(joint.Choice);
    for (uint32_t c = 0; c < SymbolBits; c++) {
      MFSK_CharChoice choice = joint.Choice[c];
      choice.Combined = true;
      Emit(choice);
    }
  }
}

void MFSK_TransmissionFollower::DecideCopiesFading(uint32_t Block) {
  // Each copy faded its own way: with the tones the sum decided, each
  // copy's signal tone by tone, and the block decided again from the copies'
  // own metrics added up, when any of them changed across the block.
  MFSK_JointDecoder& joint = Tracker.Joint;
  const uint32_t values = kBlockSymbols << SymbolBits;
  const float* rows[kMaxCopies];
  double snrs[kMaxCopies];
  const uint32_t copies = Repeats->CopiesOf(Block, rows, snrs, kMaxCopies);
  uint8_t codes[8], tones[kBlockSymbols];
  for (uint32_t c = 0; c < SymbolBits; c++) codes[c] = joint.Choice[c].Code;
  for (uint32_t k = 0; k < kBlockSymbols; k++) tones[k] = static_cast<uint8_t>(joint.ToneOf(codes, k));
  const double* energies[kMaxCopies];
  const double* ratios[kMaxCopies];
  bool faded = false;
  for (uint32_t i = 0; i < copies; i++) {
    double* energy = CopyEnergy + static_cast<size_t>(i) * values;
    double* ratio = CopySnr + static_cast<size_t>(i) * values;
    for (uint32_t v = 0; v < values; v++) energy[v] = rows[i][v];
    if (Tracker.FadingToneSnr(energy, tones, snrs[i], ratio)) faded = true;
    else std::fill(ratio, ratio + values, std::max(snrs[i], 0.05));
    energies[i] = energy;
    ratios[i] = ratio;
  }
  if (faded) joint.DecodeToneSnrCopies(energies, ratios, copies);
}

void MFSK_TransmissionFollower::Emit(const MFSK_CharChoice& Choice) {
  MFSK_CharChoice c = Choice;
  c.Stream = Stream;
  Queue.Write(c);
}

void MFSK_TransmissionFollower::Drop() { Reset(); }

void MFSK_TransmissionFollower::ReleaseIfDone(double Sample) {
  if (Now == Phase::Ended && Queue.Empty() && !MarkerNear(Sample)) Reset();
}

void MFSK_TransmissionFollower::DropFrom(double Sample) {
  uint32_t drop = 0;
  const uint32_t kept = std::min(Recorded, kHistory);
  for (uint32_t i = 0; i < kept; i++) {
    const BlockRecord& r = History[(Recorded - 1 - i) % kHistory];
    if (r.Start < Sample) break;
    drop += r.Emitted;
  }
  Queue.Unwrite(drop);
}

double MFSK_TransmissionFollower::MeanScore(double First, double Last, uint32_t& Blocks) const {
  double sum = 0;
  Blocks = 0;
  const uint32_t kept = std::min(Recorded, kHistory);
  for (uint32_t i = 0; i < kept; i++) {
    const BlockRecord& r = History[(Recorded - 1 - i) % kHistory];
    if (r.Start < First || r.Start > Last) continue;
    sum += r.Score;
    Blocks++;
  }
  return Blocks > 0 ? sum / Blocks : 0.0;
}

double MFSK_TransmissionFollower::Coincidence(const MFSK_TransmissionFollower& Other, uint32_t& Counted) const {
  return Coincidence(Other.RunStart, Other.RunStep, Other.RunHz, Other.RunTones, Other.Pattern().Blocks * kBlockSymbols,
                     Counted);
}

int MFSK_TransmissionFollower::ToneMeets(double T, double Hz) const {
  const double spacing = 2.0 * SampleRate / FftSize;
  const uint32_t kept = std::min(Recorded, kHistory);
  for (uint32_t i = 0; i < kept; i++) {
    const BlockRecord& r = History[(Recorded - 1 - i) % kHistory];
    const double j = std::round((T - r.Start) / r.Step);
    if (j < 0 || j >= kBlockSymbols) continue;
    const double place = (Hz - r.Hz) / spacing;
    if (place < -0.5 || place > Tracker.ToneCount() - 0.5) return 0;
    return std::abs(r.Hz + r.Tones[static_cast<uint32_t>(j)] * spacing - Hz) < 0.5 * spacing ? 2 : 1;
  }
  return 0;
}

double MFSK_TransmissionFollower::Coincidence(double Start, double Step, double Hz, const uint8_t* Tones,
                                              uint32_t Symbols, uint32_t& Counted) const {
  const double spacing = 2.0 * SampleRate / FftSize;
  uint32_t same = 0;
  Counted = 0;
  for (uint32_t k = 0; k < Symbols; k++) {
    // Only where the other's tone lies within this transmission's band.
    const int meets = ToneMeets(Start + k * Step, Hz + Tones[k] * spacing);
    Counted += meets > 0 ? 1 : 0;
    same += meets == 2 ? 1 : 0;
  }
  return Counted > 0 ? static_cast<double>(same) / Counted : 0.0;
}

void MFSK_TransmissionFollower::MarkInterference(const MFSK_SampleRing& Ring, uint32_t Symbols) {
  bool any = false;
  const uint32_t places = Tracker.Places();
  const double spacing = 2.0 * SampleRate / FftSize;
  const double lowest = Tracker.LowestToneHz - Tracker.ExtraTones * spacing;  // place 0
  uint8_t* mask = Tracker.InterferenceMask();
  for (uint32_t n = 0; n < NeighbourCount; n++) {
    MFSK_TransmissionFollower& other = *Neighbours[n];
    if (other.Now != Phase::Following && other.MarkerFrom < 0) continue;
    const double apart = other.Tracker.LowestToneHz - Tracker.LowestToneHz;
    if (std::abs(apart) >= (Tracker.ToneCount() + 2.0 * Tracker.ExtraTones) * spacing) continue;
    if (!any) std::fill(mask, mask + static_cast<size_t>(Symbols) * places, uint8_t{0});
    any = true;
    for (uint32_t k = 0; k < Symbols; k++) {
      double hz[kNear];
      const uint32_t count = other.TonesNear(Ring, Tracker.BlockStart + k * Tracker.SymbolStep, hz);
      for (uint32_t i = 0; i < count; i++) {
        // The other's tone between two places of ours leaks into both.
        const double place = (hz[i] - lowest) / spacing;
        const int low = static_cast<int>(std::floor(place + 0.25)), high = static_cast<int>(std::ceil(place - 0.25));
        for (int q = std::max(low, 0); q <= high && q < static_cast<int>(places); q++)
          mask[static_cast<size_t>(k) * places + static_cast<uint32_t>(q)] = 1;
      }
    }
  }
  Tracker.Interfere(any);
}

bool MFSK_TransmissionFollower::MarkerNear(double T) const {
  // The marker tones last 1.024 s; heard in a block, they began within it
  // or up to a block before.
  return MarkerFrom >= 0 && T >= MarkerFrom - BlockSpan() && T <= MarkerEnd();
}

namespace {
constexpr double kMarkerSeconds = 1.024;  // the closing marker tones
}  // namespace

double MFSK_TransmissionFollower::MarkerEnd() const {
  return MarkerFrom >= 0 ? MarkerFrom + kMarkerSeconds * SampleRate + BlockSpan() : -1;
}

double MFSK_TransmissionFollower::MarkerSurelyUntil() const {
  // A block is taken for the marker tones when they fill much of it: they
  // began at most a block before it.
  return MarkerFrom >= 0 ? MarkerFrom - BlockSpan() + kMarkerSeconds * SampleRate : -1;
}

uint32_t MFSK_TransmissionFollower::TonesNear(const MFSK_SampleRing& Ring, double T, double* Hz) {
  const double spacing = 2.0 * SampleRate / FftSize;
  uint32_t n = 0;
  if (Now != Phase::Following) {
    if (!MarkerNear(T)) return 0;
    Hz[n++] = Tracker.LowestToneHz;
    Hz[n++] = Tracker.LowestToneHz + (Tracker.ToneCount() - 1) * spacing;
    return n;
  }
  // From the blocks decided.
  const uint32_t kept = std::min(Recorded, kHistory);
  for (uint32_t i = 0; i < kept && n < kNear; i++) {
    const BlockRecord& r = History[(Recorded - 1 - i) % kHistory];
    const double j = std::floor((T - r.Start) / r.Step);
    for (double jj = j; jj <= j + 1 && n < kNear; jj++) {
      if (jj < 0 || jj >= kBlockSymbols || std::abs(r.Start + jj * r.Step - T) > 0.8 * r.Step) continue;
      Hz[n++] = r.Hz + r.Tones[static_cast<uint32_t>(jj)] * spacing;
    }
  }
  // Where no block is decided yet, the strongest tone.
  const double step = Tracker.SymbolStep;
  const double j = std::floor((T - Tracker.BlockStart) / step);
  for (double jj = std::max(j, 0.0); jj <= j + 1 && n < kNear; jj++) {
    const double start = Tracker.BlockStart + jj * step;
    if (std::abs(start - T) > 0.8 * step) continue;
    const int tone = Tracker.StrongestTone(Ring, start);
    if (tone >= 0) Hz[n++] = Tracker.LowestToneHz + tone * spacing;
  }
  return n;
}
