#include "mfsk/deep_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

MFSK_DeepReceiver::MFSK_DeepReceiver() = default;

MFSK_DeepReceiver::~MFSK_DeepReceiver() { Free(); }

void MFSK_DeepReceiver::Free() {
  delete[] Decoders;
  delete[] EnergyRing;
  delete[] HalfRing;
  delete[] Recent;
  delete[] HalfTurn;
  delete[] HalfBuffer;
  HalfRing = nullptr;
  Recent = nullptr;
  HalfTurn = nullptr;
  HalfBuffer = nullptr;
  HalfFft.Free();
  delete[] BlockEnergy;
  delete[] Normalised;
  Decoders = nullptr;
  EnergyRing = nullptr;
  BlockEnergy = nullptr;
  Normalised = nullptr;
  OffsetCount = 0;
  SliceCount = 0;
  Converter.Free();
  Pending.Free();
  InputStage.Free();
  Demod.Free();
  DecoderTemplate.Free();
  SoftBitBank.Free();
  NoiseTrack.Free();
  SignalTrack.Free();
  ChoiceQueue.Free();
  Joint.Free();
}

int MFSK_DeepReceiver::PresetFailed() {
  Free();
  return -1;
}

int MFSK_DeepReceiver::Preset() {
  ToneCount = ClampToneCount(ToneCount);
  BandwidthHz = ClampBandwidthHz(BandwidthHz);
  if (SearchMargin <= 1) SearchMargin = 2;
  if (IntegrationDepth <= 1) IntegrationDepth = 2;
  if (AcceptThreshold < 3.0) AcceptThreshold = 3.0;
  SymbolBits = Log2(ToneCount);
  ToneCount = Exp2(SymbolBits);

  if (!(InputRate > 0.0) || !(ModemRate >= InputRate)) return PresetFailed();
  Converter.RateRatio = ModemRate / InputRate;
  if (Converter.Preset() < 0) return PresetFailed();

  // The same demodulator as the default receiver's: FFT twice the symbol
  // period, tones two bins apart.
  const uint32_t bandShift = Log2(BandwidthHz / 125);
  Demod.SymbolBits = SymbolBits;
  Demod.FftSize = Exp2(SymbolBits - bandShift + 7);
  BandwidthHz = Exp2(bandShift) * 125;
  const float carrierBin = static_cast<float>(Demod.FftSize / 16) * CarrierFactor;
  if (!(carrierBin >= 0.0f) || !(carrierBin < static_cast<float>(Demod.FftSize))) return PresetFailed();
  Demod.FirstBin = static_cast<uint32_t>(carrierBin) + 1;
  Demod.ReverseOrder = ReverseOrder;
  Demod.MarginBins = SearchMargin;
  if (Demod.Preset() < 0) return PresetFailed();
  SearchMargin = Demod.MarginBins;

  InputStage.WindowSize = 16 * Demod.FftSize;
  if (InputStage.Preset() < 0) return PresetFailed();

  DecoderTemplate.Default();
  DecoderTemplate.SymbolBits = SymbolBits;
  if (DecoderTemplate.Preset() < 0) return PresetFailed();
  BlockSymbols = DecoderTemplate.BlockSymbols;
  OffsetCount = 2 * SearchMargin + 1;
  SliceCount = 2 * BlockSymbols;

  if (ReallocArray(&Decoders, 2 * OffsetCount)) return PresetFailed();
  for (uint32_t d = 0; d < 2 * OffsetCount; d++)
    if (Decoders[d].Preset(DecoderTemplate) < 0) return PresetFailed();
  if (SoftBitBank.Preset(2 * OffsetCount, SymbolBits) < 0) return PresetFailed();
  SignalTrack.RowWidth = NoiseTrack.RowWidth = OffsetCount;
  SignalTrack.RowCount = NoiseTrack.RowCount = SliceCount;
  if (SignalTrack.Preset() < 0 || NoiseTrack.Preset() < 0) return PresetFailed();
  TrackWeight = 1.0 / IntegrationDepth;

  // The ring reaches back past the oldest block a decision decodes, with
  // room for the refinement.
  EnergyRows = (IntegrationDepth + CatchUpBlocks + 2) * SliceCount + 2 * RefineSlices + 4;
  if (ReallocArray(&EnergyRing, static_cast<size_t>(EnergyRows) * Demod.ScanWidth) ||
      ReallocArray(&HalfRing, static_cast<size_t>(EnergyRows) * Demod.ScanWidth) ||
      ReallocArray(&Recent, Demod.FftSize + Demod.StepSamples) || ReallocArray(&HalfTurn, Demod.FftSize) ||
      ReallocArray(&HalfBuffer, Demod.FftSize) || HalfFft.Preset(static_cast<int>(Demod.FftSize)) < 0 ||
      ReallocArray(&BlockEnergy, BlockValues()) || ReallocArray(&Normalised, BlockValues()))
    return PresetFailed();
  // The FFT's kernel turns the other way (exp(+j...)): a turn of -1/2 bin per
  // sample moves the spectrum half a bin up in its bins. Twice the window: the
  // demodulator's separated spectra of two real slices are twice a plain FFT.
  for (uint32_t n = 0; n < Demod.FftSize; n++) {
    const double phase = -3.141592653589793 * n / Demod.FftSize;
    HalfTurn[n].Re = 2.0 * Demod.SymbolWindow[n] * std::cos(phase);
    HalfTurn[n].Im = 2.0 * Demod.SymbolWindow[n] * std::sin(phase);
  }
  Joint.SymbolBits = SymbolBits;
  Joint.ListSize = SymbolBits <= 3 ? 8 : SymbolBits <= 4 ? 6 : 4;
  if (Joint.Preset() < 0) return PresetFailed();

  Pending.Clear();
  if (Pending.EnsureSpace(InputStage.WindowSize + 2048) < 0) return PresetFailed();
  // Room for the energies of two transmissions of kRunBlocks blocks, made
  // here so that receiving does not allocate.
  RunEnergy.clear();
  PreviousRun.clear();
  RunEnergy.reserve(kRunBlocks * BlockValues());
  PreviousRun.reserve(kRunBlocks * BlockValues());
  ChoiceQueue.SlotCount = 4096;
  if (ChoiceQueue.Preset() < 0) return PresetFailed();
  ResetChain();
  return 0;
}

void MFSK_DeepReceiver::Reset() {
  ResetChain();
  if (Decoders == nullptr) return;
  ChoiceQueue.Reset();
}

void MFSK_DeepReceiver::ResetChain() {
  if (!Converter.Proverka()) Converter.Preset();
  Converter.Reset();
  Pending.Clear();
  if (InputStage.InputTap == nullptr) InputStage.Preset();
  InputStage.Reset();
  if (Decoders == nullptr) return;
  Demod.Reset();
  for (uint32_t d = 0; d < 2 * OffsetCount; d++) Decoders[d].Reset();
  SoftBitBank.Reset();
  ClearArray(EnergyRing, static_cast<size_t>(EnergyRows) * Demod.ScanWidth);
  ClearArray(HalfRing, static_cast<size_t>(EnergyRows) * Demod.ScanWidth);
  ClearArray(Recent, Demod.FftSize + Demod.StepSamples);
  SliceTime = 0;
  ClearSearch();
}

void MFSK_DeepReceiver::ClearSearch() {
  SignalTrack.Clear();
  NoiseTrack.Clear();
  SliceIndex = 0;
  BestSignal = 0;
  BestSlice = 0;
  BestSliceTime = 0;
  BestOffset = 0;
  SnrEstimate = 0;
  DecisionSnr = 0;
  WeakDecisions = 0;
  HeldValid = false;
  for (double& r : RecentScores) r = 0;
  InRun = false;
  RunEnergy.clear();
  PreviousRun.clear();
  for (int64_t& e : EmittedEnds) e = INT64_MIN / 2;
  StateBroken = false;
}


int MFSK_DeepReceiver::Process(const double* Input, uint32_t InputLen) {
  const double chunkLimit = std::floor(2045.0 / Converter.RateRatio);
  const uint32_t chunk = chunkLimit >= 1.0 ? static_cast<uint32_t>(chunkLimit) : 1;
  while (InputLen > 0) {
    uint32_t len = InputLen < chunk ? InputLen : chunk;
    uint32_t good = 0;
    while (good < len && std::fabs(Input[good]) <= kInputLimit) good++;
    if (good > 0) {
      len = good;
      if (Converter.Process(Input, len, Pending) < 0) return -1;
    } else {
      len = 1;
      const double x = *Input;
      const double limited = !std::isfinite(x) ? 0.0 : x > 0 ? kInputLimit : -kInputLimit;
      if (Converter.Process(&limited, 1, Pending) < 0) return -1;
    }
    ProcessInputBuffer();
    Input += len;
    InputLen -= len;
  }
  return 0;
}

void MFSK_DeepReceiver::ProcessInputBuffer() {
  const uint32_t window = InputStage.WindowSize;
  const uint32_t step = Demod.StepSamples;
  while (Pending.Length >= window) {
    InputStage.Process(Pending[0]);
    Pending.Delete(0, window);
    for (uint32_t k = 0; k < window; k += step) ProcessSymbol(InputStage.CleanOutput + k);
  }
  if (StateBroken) ResetChain();
}

void MFSK_DeepReceiver::HalfBinEnergies(uint32_t Back, double* Row) {
  const double* x = Recent + Demod.StepSamples - Back;
  for (uint32_t n = 0; n < Demod.FftSize; n++) {
    Cmpx<double>& b = HalfBuffer[HalfFft.BitReverse[n]];
    b.Re = x[n] * HalfTurn[n].Re;
    b.Im = x[n] * HalfTurn[n].Im;
  }
  HalfFft.CoreProc(HalfBuffer);
  const uint32_t low = Demod.FirstBin - Demod.MarginBins;
  for (uint32_t k = 0; k < Demod.ScanWidth; k++) Row[k] = HalfBuffer[low + k].Energy();
}

void MFSK_DeepReceiver::ProcessSymbol(const double* Input) {
  Demod.Process(Input);
  const uint32_t total = Demod.FftSize + Demod.StepSamples;
  std::copy(Recent + Demod.StepSamples, Recent + total, Recent);
  std::copy(Input, Input + Demod.StepSamples, Recent + Demod.FftSize);
  double bits[8];
  const int centre = static_cast<int>(OffsetCount / 2);
  for (uint32_t d = 0; d < 2 * OffsetCount; d++) {
    const uint32_t j = d % OffsetCount;
    Demod.SoftDecode(bits, d / OffsetCount, static_cast<int>(j) - centre);
    SoftBitBank.Input(d, bits);
  }
  SoftBitBank.Advance();
  MFSK_SoftDecoder<double, double>::ProcessMany(Decoders, SoftBitBank);
  uint32_t d = 0;
  for (uint32_t s = 0; s < 2; s++) {
    // Keep this slice's energies.
    const size_t row = static_cast<size_t>(SliceTime % EnergyRows) * Demod.ScanWidth;
    std::copy(Demod.ScanEnergy[s], Demod.ScanEnergy[s] + Demod.ScanWidth, EnergyRing + row);
    HalfBinEnergies(s == 0 ? Demod.SliceStep : 0, HalfRing + row);
    LowPass3_Filter<double>* noiseRow = NoiseTrack.AbsPtr(SliceIndex);
    LowPass3_Filter<double>* signalRow = SignalTrack.AbsPtr(SliceIndex);
    double best = 0;
    int32_t bestJ = 0;
    double sum = 0;
    for (uint32_t j = 0; j < OffsetCount; j++, d++) {
      const MFSK_SoftDecoder<double, double>& decoder = Decoders[d];
      noiseRow[j].Process(decoder.NoiseLevel, TrackWeight, 0.1);
      signalRow[j].Process(decoder.SignalLevel, TrackWeight, 0.1);
      sum += noiseRow[j].Stage3 + signalRow[j].Stage3;
      if (signalRow[j].Stage3 > best) {
        best = signalRow[j].Stage3;
        bestJ = static_cast<int32_t>(j);
      }
    }
    if (!std::isfinite(sum)) StateBroken = true;
    if (SliceIndex == BestSlice) {
      BestSignal = best;
      BestOffset = bestJ;
      BestSliceTime = SliceTime;
    } else if (best > BestSignal) {
      BestSignal = best;
      BestSlice = SliceIndex;
      BestOffset = bestJ;
      BestSliceTime = SliceTime;
    }
    const uint32_t dist = SliceIndex >= BestSlice ? SliceIndex - BestSlice : SliceIndex + SliceCount - BestSlice;
    if (dist == SliceCount / 2) DecideBlock();
    SliceIndex++;
    SliceTime++;
  }
  if (SliceIndex >= SliceCount) SliceIndex -= SliceCount;
}

bool MFSK_DeepReceiver::GatherBlock(uint64_t EndSlice, int HalfBins) {
  const uint64_t span = 2 * static_cast<uint64_t>(BlockSymbols - 1);
  if (EndSlice < span || EndSlice >= SliceTime || SliceTime - (EndSlice - span) > EnergyRows) return false;
  const int whole = HalfBins >= 0 ? HalfBins / 2 : -((1 - HalfBins) / 2);  // rounded down
  const double* ring = HalfBins - 2 * whole == 1 ? HalfRing : EnergyRing;
  const int first = static_cast<int>(SearchMargin) + whole;
  if (first < 0 || first + 2 * static_cast<int>(ToneCount - 1) >= static_cast<int>(Demod.ScanWidth)) return false;
  for (uint32_t k = 0; k < BlockSymbols; k++) {
    const uint64_t slice = EndSlice - span + 2 * k;
    const double* row = ring + static_cast<size_t>(slice % EnergyRows) * Demod.ScanWidth + first;
    for (uint32_t t = 0; t < ToneCount; t++) BlockEnergy[k * ToneCount + t] = row[2 * t];
  }
  return true;
}

void MFSK_DeepReceiver::MeasureBlock(const MFSK_CharChoice* Chars, double& Noise, double& Snr) {
  uint8_t codes[8];
  for (uint32_t c = 0; c < SymbolBits; c++) codes[c] = Chars[c].Code;
  double on = 0, off = 0;
  for (uint32_t k = 0; k < BlockSymbols; k++) {
    const uint32_t tone = Joint.ToneOf(codes, k);
    for (uint32_t t = 0; t < ToneCount; t++) {
      const double e = BlockEnergy[k * ToneCount + t];
      if (t == tone)
        on += e;
      else
        off += e;
    }
  }
  on /= BlockSymbols;
  off /= static_cast<double>(BlockSymbols) * (ToneCount - 1);
  Noise = off > 0 ? off : 1.0;
  Snr = std::clamp(on / Noise - 1.0, 0.5, 1000.0);
}

double MFSK_DeepReceiver::DecodeGathered(double Noise, double Snr) {
  const double scale = 1.0 / Noise;
  for (size_t i = 0; i < BlockValues(); i++) Normalised[i] = BlockEnergy[i] * scale;
  return Joint.Decode(Normalised, Snr);
}

void MFSK_DeepReceiver::DecideBlock() {
  const double noiseLevel = std::sqrt(NoiseTrack.AbsPtr(BestSlice)[BestOffset].Stage3);
  SnrEstimate = noiseLevel == 0 ? 0.0 : BestSignal / noiseLevel;
  DecisionSnr = SnrEstimate;
  DecisionCount++;

  // The block the search emits now: the one that ended IntegrationDepth - 1
  // block periods before its best slice was last updated.
  const uint64_t back = static_cast<uint64_t>(IntegrationDepth - 1) * SliceCount;
  const int centre = static_cast<int>(OffsetCount / 2);
  if (BestSliceTime < back) return;
  const uint64_t endSlice = BestSliceTime - back;
  const int offset = 2 * (BestOffset - centre);  // half bins
  if (!GatherBlock(endSlice, offset)) return;

  // Noise and SNR from a first decode at the search's alignment, with the
  // overall mean as a first noise level.
  double mean = 0;
  for (size_t i = 0; i < BlockValues(); i++) mean += BlockEnergy[i];
  mean /= static_cast<double>(BlockValues());
  if (!(mean > 0)) return;
  DecodeGathered(mean, 1.0);
  double noise = mean, snr = 1.0;
  MeasureBlock(Joint.Choice, noise, snr);

  MFSK_CharChoice best[8];
  int64_t bestSlice = 0;
  int bestOffset = 0;
  const double score = DecodeRefined(endSlice, offset, noise, snr, best, bestSlice, bestOffset);
  if (score <= -1e299) return;
  BlockScore = score;
  BlockSnr = snr;
  DecodedOffsetBins = bestOffset / 2.0;
  const bool strong = BlockScore >= AcceptScore;
  // A signal that has just been found: the blocks before this one were
  // decided before the search had locked on it, at another alignment. Those
  // not emitted at this alignment are decided again at it and emitted first
  // (the frame's start marker is usually among them; what was emitted for
  // that time before was noise). The block just before this one, when it was
  // weak, is still held back and is decided again below.
  if (strong && WeakDecisions >= 1) {
    if (!InRun) StartRun();
    // Blocks at or before the newest one already emitted at this alignment
    // are not sent again: characters go out in the order they were sent.
    const auto emittedAt = [this, endSlice](uint32_t b) {
      const uint64_t back2 = static_cast<uint64_t>(b) * SliceCount;
      if (endSlice < back2) return true;
      const int64_t end = static_cast<int64_t>(endSlice - back2);
      for (int64_t e : EmittedEnds)
        if (e - end <= 4 && end - e <= 4) return true;
      return false;
    };
    const uint32_t last = HeldValid ? 2 : 1;
    uint32_t first = CatchUpBlocks;
    for (uint32_t b = last; b <= CatchUpBlocks; b++)
      if (emittedAt(b)) {
        first = b - 1;
        break;
      }
    for (uint32_t b = first; b >= last; b--) {
      const uint64_t back2 = static_cast<uint64_t>(b) * SliceCount;
      MFSK_CharChoice early[8];
      int64_t earlySlice = 0;
      int earlyOffset = 0;
      if (DecodeRefined(endSlice - back2, bestOffset, noise, snr, early, earlySlice, earlyOffset) <= -1e299) continue;
      EmitBlock(early, earlySlice, earlyOffset, noise);
    }
  }
  // A weak block was held back one decision: when this one is strong at
  // another alignment, the held block is decided again at this alignment and
  // the more likely of the two decodes goes out.
  if (HeldValid) {
    HeldValid = false;
    const bool moved = HeldOffset != bestOffset || HeldSlice + static_cast<int64_t>(SliceCount) > bestSlice + 1 ||
                       HeldSlice + static_cast<int64_t>(SliceCount) < bestSlice - 1;
    if (strong && moved && bestSlice >= static_cast<int64_t>(SliceCount)) {
      MFSK_CharChoice again[8];
      int64_t againSlice = 0;
      int againOffset = 0;
      const double score = DecodeRefined(static_cast<uint64_t>(bestSlice) - SliceCount, bestOffset, noise, snr, again,
                                         againSlice, againOffset);
      if (score > HeldScore) {
        std::copy(again, again + SymbolBits, Held);
        HeldSlice = againSlice;
        HeldOffset = againOffset;
        HeldNoise = noise;
      }
    }
    EmitBlock(Held, HeldSlice, HeldOffset, HeldNoise);
  }
  WeakDecisions = strong ? 0 : WeakDecisions + 1;
  const bool emit = SnrEstimate >= AcceptThreshold || strong;
  if (emit && strong) {
    EmitBlock(best, bestSlice, bestOffset, noise);
  } else if (emit) {
    std::copy(best, best + SymbolBits, Held);
    HeldSlice = bestSlice;
    HeldOffset = bestOffset;
    HeldScore = BlockScore;
    HeldNoise = noise;
    HeldValid = true;
  }
  // A transmission lasts while the mean score of the last few blocks stays
  // above what noise gives (a single weak block does not end it).
  for (uint32_t i = 0; i + 1 < kRunScoreSpan; i++) RecentScores[i] = RecentScores[i + 1];
  RecentScores[kRunScoreSpan - 1] = BlockScore;
  if (InRun) {
    RunWeakTail = strong ? 0 : RunWeakTail + (emit ? 1 : 0);
    double mean = 0;
    for (double r : RecentScores) mean += r / kRunScoreSpan;
    if (mean < kRunScore) EndRun();
  }
  if (SnrEstimate > 100.0) SnrEstimate = 0;
}

double MFSK_DeepReceiver::DecodeRefined(uint64_t EndSlice, int Offset, double Noise, double Snr,
                                        MFSK_CharChoice* Best, int64_t& BestSliceOut, int& BestOffsetOut) {
  double bestScore = -1e300;
  const int rs = static_cast<int>(RefineSlices), rb = 2 * static_cast<int>(RefineBins);
  for (int ds = -rs; ds <= rs; ds++)
    for (int db = -rb; db <= rb; db++) {
      const int64_t slice = static_cast<int64_t>(EndSlice) + ds;
      if (slice < 0 || !GatherBlock(static_cast<uint64_t>(slice), Offset + db)) continue;
      const double score = DecodeGathered(Noise, Snr);
      if (score > bestScore) {
        bestScore = score;
        std::copy(Joint.Choice, Joint.Choice + SymbolBits, Best);
        BestOffsetOut = Offset + db;
        BestSliceOut = slice;
      }
    }
  return bestScore;
}

void MFSK_DeepReceiver::EmitBlock(const MFSK_CharChoice* Chars, int64_t EndSlice, int Offset, double Noise) {
  for (uint32_t c = 0; c < SymbolBits; c++) ChoiceQueue.Write(Chars[c]);
  KeepBlock(EndSlice, Offset, Noise);
  NoteEmitted(EndSlice);
}

void MFSK_DeepReceiver::NoteEmitted(int64_t EndSlice) {
  for (size_t i = 0; i + 1 < sizeof EmittedEnds / sizeof EmittedEnds[0]; i++) EmittedEnds[i] = EmittedEnds[i + 1];
  EmittedEnds[sizeof EmittedEnds / sizeof EmittedEnds[0] - 1] = EndSlice;
}

void MFSK_DeepReceiver::KeepBlock(int64_t EndSlice, int Offset, double Noise) {
  if (!InRun || !CombineRepeats) return;
  if (RunEnergy.size() + BlockValues() > kRunBlocks * BlockValues()) {
    RunTooLong = true;  // longer than any repeat this receiver combines
    return;
  }
  if (!GatherBlock(static_cast<uint64_t>(EndSlice), Offset)) return;
  for (size_t i = 0; i < BlockValues(); i++) RunEnergy.push_back(BlockEnergy[i] / Noise);
}

void MFSK_DeepReceiver::StartRun() {
  if (InRun) EndRun();
  InRun = true;
  RunTooLong = false;
  RunWeakTail = 0;
  RunEnergy.clear();
}

void MFSK_DeepReceiver::EndRun() {
  InRun = false;
  if (!CombineRepeats) return;
  // The weak blocks after the signal went are not part of the transmission.
  const size_t values = BlockValues();
  const size_t tail = std::min<size_t>(RunWeakTail, RunEnergy.size() / values);
  RunEnergy.resize(RunEnergy.size() - tail * values);
  const size_t blocks = RunEnergy.size() / values, previous = PreviousRun.size() / values;
  if (RunTooLong) RunEnergy.clear();
  if (blocks >= 4 && previous >= 4 && !RunTooLong && (blocks > previous ? blocks - previous : previous - blocks) <= 2)
    CombineWithPrevious();
  PreviousRun.swap(RunEnergy);
  RunEnergy.clear();
}

void MFSK_DeepReceiver::CombineWithPrevious() {
  const size_t values = BlockValues();
  const long blocks = static_cast<long>(RunEnergy.size() / values), previous = static_cast<long>(PreviousRun.size() / values);
  // The two runs may start a block or two apart: the shift whose energies
  // agree best lines them up (the same message sends the same tones).
  long bestShift = 0;
  double bestAgreement = -1;
  for (long shift = -2; shift <= 2; shift++) {
    double agreement = 0;
    for (long b = 0; b < blocks; b++) {
      const long p = b + shift;
      if (p < 0 || p >= previous) continue;
      const double* x = RunEnergy.data() + b * static_cast<long>(values);
      const double* y = PreviousRun.data() + p * static_cast<long>(values);
      for (size_t i = 0; i < values; i++) agreement += (x[i] - 1.0) * (y[i] - 1.0);
    }
    if (agreement > bestAgreement) bestAgreement = agreement, bestShift = shift;
  }
  for (long b = 0; b < blocks; b++) {
    const long p = b + bestShift;
    const double* x = RunEnergy.data() + b * static_cast<long>(values);
    const double* y = p >= 0 && p < previous ? PreviousRun.data() + p * static_cast<long>(values) : nullptr;
    // The sum of the two receptions, each in units of its own noise; a block
    // heard once gets the noise the other would have had.
    for (size_t i = 0; i < values; i++) BlockEnergy[i] = x[i] + (y ? y[i] : 1.0);
    DecodeGathered(1.0, 1.0);
    double noise = 2.0, snr = 1.0;
    MeasureBlock(Joint.Choice, noise, snr);
    DecodeGathered(noise, snr);
    for (uint32_t c = 0; c < SymbolBits; c++) {
      MFSK_CharChoice choice = Joint.Choice[c];
      choice.Combined = true;
      ChoiceQueue.Write(choice);
    }
  }
}

void MFSK_DeepReceiver::Flush() {
  const uint32_t window = InputStage.WindowSize;
  ProcessInputBuffer();
  for (uint32_t i = Pending.Length; i < window; i++) *Pending[static_cast<int>(i)] = 0;
  Pending.Length = window;
  ProcessInputBuffer();
  for (uint32_t i = 0; i < window; i++) *Pending[static_cast<int>(i)] = 0;
  const uint32_t total = Demod.StepSamples * BlockSymbols * IntegrationDepth * 2;
  for (uint32_t done = 0; done < total; done += window) {
    Pending.Length = window;
    ProcessInputBuffer();
  }
  if (HeldValid) {
    HeldValid = false;
    EmitBlock(Held, HeldSlice, HeldOffset, HeldNoise);
  }
}

double MFSK_DeepReceiver::FrequencyOffset() const { return DecodedOffsetBins * ModemRate / Demod.FftSize; }


