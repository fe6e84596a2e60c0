#include "mfsk/deep_receiver.h"

#include <algorithm>
#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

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
constexpr double kStrongSnr = 10.0;  // Es/N0 of a signal whose blocks decode (8 tones: -3 dB SNR)
// A pilot is taken when, once aligned, its known tone is the strongest in
// more of its symbols than chance gives (1/8 of them over noise or other
// data, for 8 tones; about 40 % at -12 dB SNR), by this many standard
// deviations, and its symbols carry at least this signal-to-noise ratio.
constexpr double kPilotMatch = 4.5;
constexpr double kPilotSnr = 0.4;
// A pilot this many times as strong as the one a transmission was taken on
// replaces it, however long that has been followed. (A transmission's data
// looks like its pilot far less than the pilot itself; a later frame start
// inside it that is so much stronger, after a fade, is a right place to
// start again too.)
constexpr double kStrongerPilot = 3.0;
// Earlier transmissions kept for combining, and how old they may be.
constexpr uint32_t kCopies = 4;
constexpr double kCopyAgeSeconds = 600.0;
// Room for one transmission's energies, values (8 tones: 512 blocks).
constexpr uint32_t kCopyValues = 1u << 18;

}  // namespace

void MFSK_DeepReceiver::Free() {
  Input.FreeInput();
  Ring.Free();
  Search.Free();
  for (MFSK_BlockTracker& t : Trackers) t.Free();
  Report.Free();
  Repeats.Free();
  ChoiceQueue.Free();
  delete[] PilotTones;
  delete[] SumEnergy;
  PilotTones = nullptr;
  SumEnergy = nullptr;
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
  SymbolBits = Log2(ToneCount);
  ToneCount = Exp2(SymbolBits);
  const uint32_t bandShift = Log2(BandwidthHz / 125);
  BandwidthHz = Exp2(bandShift) * 125;
  // The FFT spans two symbol periods: tones two bins apart.
  const uint32_t fftSize = Exp2(SymbolBits - bandShift + 7);
  StepSamples = fftSize / 2;
  BlockSamples = BlockSymbols * StepSamples;
  // FftSize/16 bins make 500 Hz; +1 as the transmitter places its lowest tone.
  const float carrierBin = static_cast<float>(fftSize / 16) * CarrierFactor;
  if (ReverseOrder != 0 || !(carrierBin >= 0.0f) || !(carrierBin < static_cast<float>(fftSize))) return PresetFailed();
  const uint32_t firstBin = static_cast<uint32_t>(carrierBin) + 1;
  if (SearchMargin > firstBin) SearchMargin = firstBin;
  NominalHz = firstBin * ModemRate / fftSize;
  if (PilotLength < SymbolBits || PilotLength > kMaxPilot) return PresetFailed();
  // Four blocks are pilot enough (and all the tracker aligns on).
  PilotBlocks = std::min(PilotLength / SymbolBits, 4u);
  LeadCodes = PilotLength / SymbolBits <= 4 ? PilotLength % SymbolBits : 0;

  Input.ModemRate = ModemRate;
  Input.InputRate = InputRate;
  Input.Limiting = false;  // the tones are measured on the samples as they came
  Input.Filtering = false;
  if (Input.PresetConverter() < 0 || Input.PresetWindow(8 * StepSamples) < 0) return PresetFailed();
  // The ring reaches back over the pilot and a block or two more, which the
  // search decides on after the pilot has passed.
  if (Ring.Preset((PilotBlocks + 4) * BlockSamples + 4 * fftSize) < 0) return PresetFailed();

  for (MFSK_BlockTracker& t : Trackers) {
    t.SymbolBits = SymbolBits;
    t.FftSize = fftSize;
    t.SampleRate = ModemRate;
    t.ExtraTones = 2;
    if (t.Preset() < 0) return PresetFailed();
  }
  if (ReallocArray(&PilotTones, PilotBlocks * BlockSymbols)) return PresetFailed();
  for (uint32_t b = 0; b < PilotBlocks; b++)
    for (uint32_t k = 0; k < BlockSymbols; k++)
      PilotTones[b * BlockSymbols + k] = static_cast<uint8_t>(Tracker->Joint.ToneOf(PilotCodes + b * SymbolBits, k));

  Search.ToneCount = ToneCount;
  Search.FftSize = fftSize;
  Search.FirstBin = firstBin;
  Search.MarginBins = SearchMargin;
  Search.SampleRate = ModemRate;
  Search.Threshold = PilotThreshold;
  Search.PilotTones = PilotTones;
  Search.PilotSymbols = PilotBlocks * BlockSymbols;
  if (Search.Preset() < 0) return PresetFailed();

  const uint32_t values = BlockSymbols * ToneCount;
  Report.ToneCount = ToneCount;
  Report.ExtraTones = Tracker->ExtraTones;
  Report.MaxBlocks = std::max(32u, kCopyValues / values);
  Repeats.BlockValues = values;
  Repeats.MaxBlocks = Report.MaxBlocks;
  Repeats.Copies = kCopies;
  Repeats.MaxAgeSamples = static_cast<int64_t>(kCopyAgeSeconds * ModemRate);
  if (Report.Preset() < 0 || Repeats.Preset() < 0 || ReallocArray(&SumEnergy, values)) return PresetFailed();
  ChoiceQueue.SlotCount = (Repeats.MaxBlocks + PilotBlocks) * SymbolBits + 1024;
  if (ChoiceQueue.Preset() < 0) return PresetFailed();
  Reset();
  return 0;
}

void MFSK_DeepReceiver::Reset() {
  if (PilotTones == nullptr) return;  // never preset
  Input.ResetInput();
  Ring.Reset();
  Search.Reset();
  Repeats.Reset();
  Report.Start();
  ChoiceQueue.Reset();
  Now = State::Listening;
  Checking = false;
  DataBlocks = LastSignalBlock = 0;
  NextIdleDecision = BlockSamples;
  DataEnd = -(1 << 30);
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
  if (Search.Process(Samples)) OnPilot(Search.Found());
  if (Checking) TryAcquire();
  if (Now == State::Following) {
    while (Now == State::Following && Tracker->NextReady(Ring)) DecodeBlock();
  } else if (Ring.End() >= NextIdleDecision) {
    // A block period without a signal is a decision too: whoever waits for
    // a frame's end learns that the signal is gone.
    NextIdleDecision = Ring.End() + BlockSamples;
    Decided(false);
  }
}

void MFSK_DeepReceiver::OnPilot(const MFSK_PilotSearch::Detection& Found) {
  // One pilot waits at a time: the strongest.
  if (Checking) {
    if (Found.Score > Pending.Score) Pending = Found;
    return;
  }
  // No pilot starts before the last block of signal of the transmission
  // heard before has ended: data that shares characters with the pilot (the
  // end of a frame among them) may look a little like it. (The next
  // transmission's pilot comes after two seconds of marker tones, unless
  // the sound stopped in between.)
  if (Now == State::Listening && Found.FirstSample < DataEnd) return;
  if (Now == State::Following) {
    // Found again a little later, or another one inside a transmission that
    // is still strong (its data may now and then look like the pilot): the
    // pilot already taken stands. A stronger one close after a young
    // transmission may be the real one (the first was the opening marker
    // tones, or noise), and so may one far stronger at any time (a strong
    // signal's opening markers heard a few tones off may be followed for
    // seconds); one after the signal followed has gone weak may begin
    // another transmission (the sound may have stopped in the middle of the
    // first). Each is checked before the transmission followed gives way.
    const bool stronger = (Found.Score > PilotScore && DataBlocks <= 2) || Found.Score > kStrongerPilot * PilotScore;
    const bool strongNow = RecentScores[kRecent - 1] >= kSignalScore && RecentScores[kRecent - 2] >= kSignalScore;
    if (!stronger && (strongNow || std::llabs(Found.FirstSample - PilotFirst) < static_cast<int64_t>(BlockSamples)))
      return;
  }
  Pending = Found;
  Checking = true;
}

void MFSK_DeepReceiver::TryAcquire() {
  Spare->Start(static_cast<double>(Pending.FirstSample), Pending.LowestToneHz);
  if (!Spare->Acquire(Ring, PilotCodes, PilotBlocks)) {
    // Not all of it heard yet, or no longer held: wait, or give it up.
    if (Pending.FirstSample + static_cast<int64_t>((PilotBlocks + 2) * BlockSamples) < Ring.End()) Checking = false;
    return;
  }
  Checking = false;
  const double chance = 1.0 / ToneCount;
  const double spread = std::sqrt(chance * (1 - chance) / (PilotBlocks * BlockSymbols));
  // Noise that happened to look like it: the transmission followed (if any) goes on.
  if (Spare->RunSnr < kPilotSnr || Spare->PilotMatch < chance + kPilotMatch * spread) return;
  if (Now == State::Following) EndTransmission();
  std::swap(Tracker, Spare);
  PilotFirst = Pending.FirstSample;
  PilotScore = Pending.Score;
  BeginFollowing();
}

void MFSK_DeepReceiver::BeginFollowing() {
  Now = State::Following;
  TransmissionsHeard++;
  DataBlocks = LastSignalBlock = 0;
  TrailerDue = 0;
  for (double& s : RecentScores) s = 2 * kSignalScore;
  Undecoded = 0;
  // The report starts with the pilot's last block, whose tones are known.
  Report.Start();
  Report.AddBlock(Tracker->BlockEnergy(), Tracker->Tones, BlockSymbols);
  LastSnr = Report.SymbolSnr();
  if (CombineRepeats) Repeats.Begin();
  for (uint32_t i = 0; i < PilotBlocks * SymbolBits; i++) {
    MFSK_CharChoice known;
    known.Code = known.Alternative = PilotCodes[i];
    Emit(known);
  }
  HzSum = Tracker->MeasuredWeight * Tracker->ReportedHz;
  HzWeight = Tracker->MeasuredWeight;
  LastOffsetHz = Tracker->LowestToneHz - NominalHz;
}

void MFSK_DeepReceiver::LimitToTrailer(MFSK_JointDecoder& Joint) const {
  for (uint32_t c = 0; c < 8; c++) Joint.Allowed[c] = c < TrailerDue && c < SymbolBits ? TrailerCodes : nullptr;
}

void MFSK_DeepReceiver::LimitAfterMarker(MFSK_JointDecoder& Joint, MFSK_CharChoice* Codes) const {
  // The marker decided in this block, with trailer characters after it in
  // the block: those are decided again among the trailer's codes, from the
  // block's tone metrics as the decoder keeps them, when the marker stays.
  if (TrailerMarker < 0 || TrailerDue > 0) return;
  uint32_t marker = SymbolBits;
  for (uint32_t c = 0; c + 1 < SymbolBits && marker == SymbolBits; c++)
    if (Codes[c].Code == TrailerMarker) marker = c;
  if (marker == SymbolBits) return;
  MFSK_CharChoice decided[8];  // Codes may be Joint.Choice itself
  std::copy(Codes, Codes + SymbolBits, decided);
  for (uint32_t c = marker + 1; c < SymbolBits && c <= marker + TrailerLength; c++) Joint.Allowed[c] = TrailerCodes;
  Joint.Decide();
  std::fill(Joint.Allowed, Joint.Allowed + 8, nullptr);
  std::copy(decided, decided + SymbolBits, Codes);
  if (Joint.Choice[marker].Code == TrailerMarker) std::copy(Joint.Choice, Joint.Choice + SymbolBits, Codes);
}

void MFSK_DeepReceiver::FollowTrailer(const MFSK_CharChoice* Codes) {
  for (uint32_t c = 0; c < SymbolBits; c++) {
    if (TrailerDue > 0) TrailerDue--;
    else if (TrailerMarker >= 0 && Codes[c].Code == TrailerMarker) TrailerDue = TrailerLength;
  }
}

void MFSK_DeepReceiver::DecodeBlock() {
  if (DataBlocks == 0) Tracker->ExpectNext(PilotCodes + PilotBlocks * SymbolBits, LeadCodes);
  LimitToTrailer(Tracker->Joint);
  BlockScore = Tracker->DecodeNext(Ring);
  std::fill(Tracker->Joint.Allowed, Tracker->Joint.Allowed + 8, nullptr);
  if (DataBlocks > 0) LimitAfterMarker(Tracker->Joint, Tracker->Choice);
  FollowTrailer(Tracker->Choice);
  // Whether the block is still the signal followed: it decodes on its own,
  // or fits the transmission's level (a block of noise after a transmission
  // scores about as high as a weak signal's at its own level, far lower at
  // a strong signal's).
  const bool decodes = Tracker->Score >= kDecodes;
  const double score = decodes ? std::max(Tracker->LevelScore, Tracker->Score) : Tracker->LevelScore;
  Undecoded = score >= kSignalScore ? 0 : Undecoded + 1;
  for (uint32_t c = 0; c < SymbolBits; c++) Emit(Tracker->Choice[c]);
  if (CombineRepeats) Repeats.Add(Tracker->NormalisedEnergy(), std::max(Tracker->BlockSnr, 0.05));
  DataBlocks++;
  const bool marker = Tracker->MarkerBlock;
  if (!marker) Report.AddBlock(Tracker->BlockEnergy(), Tracker->Tones, BlockSymbols);
  const bool signal = score >= kSignalScore && !marker;
  if (signal) {
    LastSignalBlock = DataBlocks;
    DataEnd = static_cast<int64_t>(Tracker->BlockStart);  // where the next block would start
  }
  // Scores in a mean of recent blocks count between 0 and twice a signal's:
  // a strong signal's block in a fade is far less likely than noise, and
  // one such block must not outweigh the others.
  std::copy(RecentScores + 1, RecentScores + kRecent, RecentScores);
  RecentScores[kRecent - 1] = std::clamp(score, 0.0, 2 * kSignalScore);
  // The report covers the transmission's blocks so far (a frame is complete
  // before whatever comes after the transmission is decided).
  LastSnr = Report.SymbolSnr();
  // The frequency is where the transmission's tones turned out to be, over
  // all its blocks of signal.
  if (!marker && Tracker->MeasuredWeight > 0 && DataBlocks <= LastSignalBlock + 2) {
    HzSum += Tracker->MeasuredWeight * Tracker->ReportedHz;
    HzWeight += Tracker->MeasuredWeight;
  }
  if (HzWeight > 0) LastOffsetHz = HzSum / HzWeight - NominalHz;
  double recent = 0;
  for (double r : RecentScores) recent += r / kRecent;
  const bool gone = Undecoded >= kGoneBlocks && Tracker->RunSnr >= kStrongSnr;
  if (marker) {
    // The blocks before the marker tones were the transmission's data.
    LastSignalBlock = DataBlocks - 1;
  }
  // The decision is on a signal while the transmission goes on, weak blocks
  // included (at -12 dB nearly half of its blocks score below kSignalScore).
  const bool ends = marker || gone || recent < kEndScore || DataBlocks >= Report.MaxBlocks;
  Decided(!ends);
  if (ends) EndTransmission();
}

void MFSK_DeepReceiver::EndTransmission() {
  Now = State::Listening;
  NextIdleDecision = Ring.End() + BlockSamples;
  const uint32_t matches = CombineRepeats ? Repeats.End(LastSignalBlock, Ring.End()) : 0;
  if (matches > 0) CombineRepeat();
}

void MFSK_DeepReceiver::CombineRepeat() {
  RepeatsCombined++;
  TrailerDue = 0;
  for (uint32_t i = 0; i < PilotBlocks * SymbolBits; i++) {
    MFSK_CharChoice known;
    known.Code = known.Alternative = PilotCodes[i];
    known.Combined = true;
    Emit(known);
  }
  for (uint32_t b = 0; b < Repeats.SumBlocks(); b++) {
    double snr = 0;
    const uint32_t copies = Repeats.Sum(b, SumEnergy, snr);
    if (copies == 0) continue;
    // The copies were found alike: the first block's lead was sent.
    for (uint32_t c = 0; c < LeadCodes; c++) Tracker->Joint.Known[c] = b == 0 ? PilotCodes[PilotBlocks * SymbolBits + c] : -1;
    LimitToTrailer(Tracker->Joint);
    Tracker->Joint.Decode(SumEnergy, snr, copies);
    std::fill(Tracker->Joint.Allowed, Tracker->Joint.Allowed + 8, nullptr);
    if (b > 0) LimitAfterMarker(Tracker->Joint, Tracker->Joint.Choice);
    std::fill(Tracker->Joint.Known, Tracker->Joint.Known + 8, -1);
    FollowTrailer(Tracker->Joint.Choice);
    for (uint32_t c = 0; c < SymbolBits; c++) {
      MFSK_CharChoice choice = Tracker->Joint.Choice[c];
      choice.Combined = true;
      Emit(choice);
    }
  }
}

void MFSK_DeepReceiver::Decided(bool Signal) {
  SignalPresent = Signal;
  DecisionCount++;
}

void MFSK_DeepReceiver::Emit(const MFSK_CharChoice& Choice) { ChoiceQueue.Write(Choice); }

void MFSK_DeepReceiver::Flush() {
  // Silence until the block in progress and a few after it are decided (a
  // transmission ends after three blocks of silence), the pilot search
  // included.
  const uint32_t silence = (PilotBlocks + 6) * BlockSamples;
  Input.FlushWindows(silence, [this] { TakeWindows(); });
  if (Now == State::Following) EndTransmission();
  Now = State::Listening;
  Checking = false;
}
