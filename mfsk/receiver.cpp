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
  SliceTime = 0;
  DecidedBlockStart = 0;
  StateBroken = false;
}

template <class Type>
void MFSK_Receiver<Type>::Default() {
  ToneCount = 32;
  ReverseOrder = 0;
  OffsetReferenceHz = 0.0;
  BandwidthHz = 1000;
  SearchMargin = 8;
  IntegrationDepth = 4;
  AcceptThreshold = 3.0;
  this->ModemRate = 8000.0;
  this->InputRate = 8000.0;
}

template <class Type>
void MFSK_Receiver<Type>::Free() {
  delete[] Decoders;
  delete[] BlockHistory;
  Decoders = nullptr;
  BlockHistory = nullptr;
  OffsetCount = 0;
  SliceCount = 0;
  this->FreeInput();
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

  if (this->PresetConverter() < 0) {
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

  // The input limiter's window spans 16 FFTs; Pending gets its room here too.
  if (this->PresetWindow(16 * Demod.FftSize) < 0) {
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
  this->ResetInput();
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
  SliceTime = 0;
  StateBroken = false;
}

template <class Type>
int MFSK_Receiver<Type>::Process(const Type* Input, uint32_t InputLen) {
  return this->Feed(Input, InputLen, [this] { ProcessInputBuffer(); });
}

template <class Type>
void MFSK_Receiver<Type>::ProcessInputBuffer() {
  const uint32_t step = Demod.StepSamples;
  this->TakeWindows([this, step](const Type*, const Type* clean) {
    for (uint32_t k = 0; k < this->InputStage.WindowSize; k += step) ProcessSymbol(clean + k);
  });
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
    SliceTime++;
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
  // The best slice was visited half a block period ago; the decode emitted
  // is the one made IntegrationDepth - 1 block periods before that, of the
  // symbols at every other slice up to it. Slice g's window ends
  // (g + 1) StepSamples / 2 cleaned samples in, which the input stage gives
  // half its window after the samples came in (and the converter's filter
  // half its length after that).
  const double lastSlice = static_cast<double>(SliceTime) - SliceCount / 2.0 - (IntegrationDepth - 1.0) * SliceCount;
  const double firstSlice = lastSlice - 2.0 * (BlockSymbols - 1);
  DecidedBlockStart = (firstSlice + 1.0) * Demod.StepSamples / 2.0 - Demod.FftSize - this->InputStage.WindowSize / 2.0 -
                      (this->Converter.TapCount - 1) / 2.0;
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
  // Windows of silence until every block still in the chain is decided.
  this->FlushWindows(Demod.StepSamples * BlockSymbols * IntegrationDepth * 2, [this] { ProcessInputBuffer(); });
}

template <class Type>
double MFSK_Receiver<Type>::FrequencyOffset() const {
  const int index = BestOffset - static_cast<int>(OffsetCount / 2);
  const double offset = index * this->ModemRate / Demod.FftSize;
  if (!(OffsetReferenceHz > 0.0)) return offset;
  return offset + (Demod.FirstBin * this->ModemRate / Demod.FftSize - OffsetReferenceHz);
}

template class MFSK_Receiver<double>;
