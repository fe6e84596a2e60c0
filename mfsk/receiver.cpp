#include "mfsk/receiver.h"

#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

template <class Type>
MFSK_Receiver<Type>::MFSK_Receiver() {
  Init();
  Default();
}

template <class Type>
MFSK_Receiver<Type>::~MFSK_Receiver() {
  Free();
}

template <class Type>
void MFSK_Receiver<Type>::Init() {
  Decoders = nullptr;
  BlockHistory = nullptr;
  OffsetCount = 0;
  SliceCount = 0;
  CarrierFactor = 0.0f;
  SnrEstimate = 0;
  DecisionSnr = 0;
  DecisionCount = 0;
  StateBroken = false;
}

template <class Type>
void MFSK_Receiver<Type>::Default() {
  ToneCount = 32;
  ReverseOrder = 0;
  BandwidthHz = 1000;
  SearchMargin = 8;
  IntegrationDepth = 4;
  AcceptThreshold = 3.0;
  ModemRate = 8000.0;
  InputRate = 8000.0;
}

template <class Type>
void MFSK_Receiver<Type>::Free() {
  delete[] Decoders;
  delete[] BlockHistory;
  Decoders = nullptr;
  BlockHistory = nullptr;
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
  CharQueue.Free();
}

template <class Type>
int MFSK_Receiver<Type>::PresetFailed() {
  Free();
  return -1;
}

template <class Type>
int MFSK_Receiver<Type>::Preset() {
  ToneCount = ClampToneCount(ToneCount);
  BandwidthHz = ClampBandwidthHz(BandwidthHz);
  if (SearchMargin <= 1) SearchMargin = 2;
  if (IntegrationDepth <= 1) IntegrationDepth = 2;
  if (AcceptThreshold < 3.0) AcceptThreshold = 3.0;

  SymbolBits = Log2(ToneCount);
  ToneCount = Exp2(SymbolBits);

  // The converter handles only equal or higher output rates.
  if (!(InputRate > 0.0) || !(ModemRate >= InputRate)) {
    return PresetFailed();
  }
  Converter.RateRatio = ModemRate / InputRate;
  if (Converter.Preset() < 0) {
    return PresetFailed();
  }

  // FFT twice the symbol period: the tones fall two bins apart.
  const uint32_t bandShift = Log2(BandwidthHz / 125);
  Demod.SymbolBits = SymbolBits;
  Demod.FftSize = Exp2(SymbolBits - bandShift + 7);
  BandwidthHz = Exp2(bandShift) * 125;
  // FftSize/16 bins make 500 Hz; +1 moves a lowest tone that falls between
  // grid points up to the next one, as the transmitter does.
  const float carrierBin = static_cast<float>(Demod.FftSize / 16) * CarrierFactor;
  if (!(carrierBin >= 0.0f) || !(carrierBin < static_cast<float>(Demod.FftSize))) {
    return PresetFailed();  // a carrier outside the spectrum (or NaN) cannot be scanned
  }
  Demod.FirstBin = static_cast<uint32_t>(carrierBin) + 1;
  Demod.ReverseOrder = ReverseOrder;
  Demod.MarginBins = SearchMargin;
  if (Demod.Preset() < 0) {
    return PresetFailed();
  }
  SearchMargin = Demod.MarginBins;

  InputStage.WindowSize = 16 * Demod.FftSize;
  if (InputStage.Preset() < 0) {
    return PresetFailed();
  }

  DecoderTemplate.Default();
  DecoderTemplate.SymbolBits = SymbolBits;
  if (DecoderTemplate.Preset() < 0) {
    return PresetFailed();
  }
  BlockSymbols = DecoderTemplate.BlockSymbols;

  OffsetCount = 2 * SearchMargin + 1;
  SliceCount = 2 * BlockSymbols;

  // Old decoders and histories are destroyed (releasing their storage) here.
  if (ReallocArray(&Decoders, 2 * OffsetCount)) {
    return PresetFailed();
  }
  for (uint32_t d = 0; d < 2 * OffsetCount; d++) {
    if (Decoders[d].Preset(DecoderTemplate) < 0) {
      return PresetFailed();
    }
  }
  if (SoftBitBank.Preset(2 * OffsetCount, SymbolBits) < 0) {
    return PresetFailed();
  }
  if (ReallocArray(&BlockHistory, SliceCount)) {
    return PresetFailed();
  }
  for (uint32_t s = 0; s < SliceCount; s++) {
    BlockHistory[s].RowWidth = OffsetCount;
    BlockHistory[s].RowCount = IntegrationDepth;
    if (BlockHistory[s].Preset() < 0) {
      return PresetFailed();
    }
    BlockHistory[s].Clear();
  }
  SignalTrack.RowWidth = NoiseTrack.RowWidth = OffsetCount;
  SignalTrack.RowCount = NoiseTrack.RowCount = SliceCount;
  if (SignalTrack.Preset() < 0 || NoiseTrack.Preset() < 0) {
    return PresetFailed();
  }
  TrackWeight = Type(1.0) / IntegrationDepth;
  ClearSearch();

  // Room for a full window plus the largest chunk that Process converts at
  // once, so that the queue never grows while running.
  Pending.Clear();
  if (Pending.EnsureSpace(InputStage.WindowSize + 2048) < 0) {
    return PresetFailed();
  }
  CharQueue.SlotCount = 1024;
  if (CharQueue.Preset() < 0) {
    return PresetFailed();
  }
  return 0;
}

template <class Type>
void MFSK_Receiver<Type>::Reset() {
  ResetChain();
  if (Decoders == nullptr || BlockHistory == nullptr) return;  // never preset
  CharQueue.Reset();
}

template <class Type>
void MFSK_Receiver<Type>::ResetChain() {
  if (!Converter.Proverka()) Converter.Preset();
  Converter.Reset();
  Pending.Clear();
  if (InputStage.InputTap == nullptr) InputStage.Preset();
  InputStage.Reset();
  if (Decoders == nullptr || BlockHistory == nullptr) return;  // never preset
  Demod.Reset();
  for (uint32_t d = 0; d < 2 * OffsetCount; d++) Decoders[d].Reset();
  SoftBitBank.Reset();
  for (uint32_t s = 0; s < SliceCount; s++) BlockHistory[s].Clear();
  ClearSearch();
}

template <class Type>
void MFSK_Receiver<Type>::ClearSearch() {
  SignalTrack.Clear();
  NoiseTrack.Clear();
  SliceIndex = 0;
  BestSignal = 0;
  BestSlice = 0;
  BestOffset = 0;
  SnrEstimate = 0;
  DecisionSnr = 0;
  StateBroken = false;
}

template <class Type>
int MFSK_Receiver<Type>::Process(const Type* Input, uint32_t InputLen) {
  // Convert in chunks that fit the room reserved in Pending, so that a long
  // input never makes the queue grow (the converter splits streams freely).
  const double chunkLimit = std::floor(2045.0 / Converter.RateRatio);
  const uint32_t chunk = chunkLimit >= 1.0 ? static_cast<uint32_t>(chunkLimit) : 1;
  while (InputLen > 0) {
    uint32_t len = InputLen < chunk ? InputLen : chunk;
    // The samples up to the first one out of range go on as they are; that
    // one goes on alone, replaced.
    uint32_t good = 0;
    while (good < len && std::fabs(Input[good]) <= kInputLimit) good++;
    if (good > 0) {
      len = good;
      if (Converter.Process(Input, len, Pending) < 0) return -1;
    } else {
      len = 1;
      const Type x = *Input;
      const Type limited = !std::isfinite(x) ? Type(0) : x > 0 ? Type(kInputLimit) : Type(-kInputLimit);
      if (Converter.Process(&limited, 1, Pending) < 0) return -1;
    }
    ProcessInputBuffer();
    Input += len;
    InputLen -= len;
  }
  return 0;
}

template <class Type>
void MFSK_Receiver<Type>::ProcessInputBuffer() {
  const uint32_t window = InputStage.WindowSize;
  const uint32_t step = Demod.StepSamples;
  while (Pending.Length >= window) {
    InputStage.Process(Pending[0]);
    Pending.Delete(0, window);
    for (uint32_t k = 0; k < window; k += step) ProcessSymbol(InputStage.CleanOutput + k);
  }
  if (StateBroken) ResetChain();
}

template <class Type>
void MFSK_Receiver<Type>::ProcessSymbol(const Type* Input) {
  Demod.Process(Input);
  // Every candidate takes its soft bits (kept in the bank, not in the
  // decoder), then all are decoded together, several at a time (they are
  // independent of each other).
  Type bits[8];
  const int centre = static_cast<int>(OffsetCount / 2);
  for (uint32_t d = 0; d < 2 * OffsetCount; d++) {
    const uint32_t j = d % OffsetCount;
    Demod.SoftDecode(bits, d / OffsetCount, static_cast<int>(j) - centre);
    SoftBitBank.Input(d, bits);
  }
  SoftBitBank.Advance();
  MFSK_SoftDecoder<Type, Type>::ProcessMany(Decoders, SoftBitBank);
  uint32_t d = 0;
  for (uint32_t s = 0; s < 2; s++) {
    LowPass3_Filter<Type>* noiseRow = NoiseTrack.AbsPtr(SliceIndex);
    LowPass3_Filter<Type>* signalRow = SignalTrack.AbsPtr(SliceIndex);
    CircularBuffer<uint64_t>& history = BlockHistory[SliceIndex];
    uint64_t* historyRow = history.CurrPtr();
    Type best = 0;
    int32_t bestJ = 0;
    Type sum = 0;  // every NaN or infinity upstream ends up in the trackers
    for (uint32_t j = 0; j < OffsetCount; j++, d++) {
      const MFSK_SoftDecoder<Type, Type>& decoder = Decoders[d];
      decoder.Output(historyRow[j]);
      noiseRow[j].Process(decoder.NoiseLevel, TrackWeight, 0.1);
      signalRow[j].Process(decoder.SignalLevel, TrackWeight, 0.1);
      sum += noiseRow[j].Stage3 + signalRow[j].Stage3;
      if (signalRow[j].Stage3 > best) {
        best = signalRow[j].Stage3;
        bestJ = static_cast<int32_t>(j);
      }
    }
    if (!std::isfinite(sum)) StateBroken = true;
    history += 1;  // the current row is the oldest again
    if (SliceIndex == BestSlice) {
      BestSignal = best;  // the best slice is refreshed, even downward
      BestOffset = bestJ;
    } else if (best > BestSignal) {
      BestSignal = best;
      BestSlice = SliceIndex;
      BestOffset = bestJ;
    }
    const uint32_t dist = SliceIndex >= BestSlice ? SliceIndex - BestSlice
                                                  : SliceIndex + SliceCount - BestSlice;
    if (dist == SliceCount / 2) DecideBlock();
    SliceIndex++;
  }
  if (SliceIndex >= SliceCount) SliceIndex -= SliceCount;
}

// Half a block period after the best slice was last updated: emit the oldest
// decode of the best candidate when its signal-to-noise ratio is high enough.
template <class Type>
void MFSK_Receiver<Type>::DecideBlock() {
  const Type noise = std::sqrt(NoiseTrack.AbsPtr(BestSlice)[BestOffset].Stage3);
  SnrEstimate = noise == 0 ? Type(0) : BestSignal / noise;
  DecisionSnr = SnrEstimate;
  DecisionCount++;
  if (SnrEstimate >= AcceptThreshold) {
    uint64_t packed = BlockHistory[BestSlice].CurrPtr()[BestOffset];
    for (uint32_t i = 0; i < SymbolBits; i++) {
      CharQueue.Write(static_cast<unsigned char>(packed & 0xFF));  // dropped when full
      packed >>= 8;
    }
  }
  if (SnrEstimate > 100.0) SnrEstimate = 0;
}

template <class Type>
void MFSK_Receiver<Type>::Flush() {
  const uint32_t window = InputStage.WindowSize;
  ProcessInputBuffer();
  // Complete the partial window with silence.
  for (uint32_t i = Pending.Length; i < window; i++) *Pending[static_cast<int>(i)] = 0;
  Pending.Length = window;
  ProcessInputBuffer();
  // Then whole windows of silence until every block still in the chain is decided.
  for (uint32_t i = 0; i < window; i++) *Pending[static_cast<int>(i)] = 0;
  const uint32_t total = Demod.StepSamples * BlockSymbols * IntegrationDepth * 2;
  for (uint32_t done = 0; done < total; done += window) {
    Pending.Length = window;
    ProcessInputBuffer();
  }
}

template <class Type>
double MFSK_Receiver<Type>::FrequencyOffset() const {
  const int index = BestOffset - static_cast<int>(OffsetCount / 2);
  return index * ModemRate / Demod.FftSize;
}

template class MFSK_Receiver<double>;
