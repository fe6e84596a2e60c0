#pragma once
// The whole MFSK receive chain behind one object: audio samples in, decoded
// characters out, with the frequency offset of the signal and an estimate of
// its signal-to-noise ratio.
//
// Chain: the shared input end (MFSK_InputChain: rate converter -> Pending
// queue -> input noise limiter, windows of WindowSize) -> demodulator (one
// symbol period per call, two time slices) ->
// a bank of soft decoders, one per slice parity and frequency offset. The
// receiver's own work is synchronisation: every candidate is decoded after
// every symbol, each candidate's decode quality is integrated over successive
// blocks, and once per block period the characters of the best candidate are
// emitted when its signal-to-noise ratio reaches AcceptThreshold.
#include <cstdint>

#include "mfsk/circular_buffer.h"
#include "mfsk/demodulator.h"
#include "mfsk/fifo.h"
#include "mfsk/input_chain.h"
#include "mfsk/lowpass3_filter.h"
#include "mfsk/soft_decoder.h"

// The input end (ModemRate, InputRate, kInputLimit, Converter, Pending,
// InputStage) is MFSK_InputChain's.
template <class Type>
class MFSK_Receiver : public MFSK_InputChain<Type> {
 public:
  // --- parameters (set by the owner before Preset) ---
  uint32_t ToneCount;         // tones, 2..256, rounded down to a power of two
  uint32_t BandwidthHz;       // Hz, 125..2000, rounded down to 125 * 2^k
  uint32_t SearchMargin;      // frequency search range in FFT bins each side, >= 2
  uint32_t IntegrationDepth;  // block periods of history and tracker constant, >= 2
  double AcceptThreshold;     // SNR a decision needs to emit characters; Preset raises it to >= 3
  float CarrierFactor;        // CarrierFactor * 500 Hz lies just below the lowest tone; no default
  uint32_t ReverseOrder;      // spectrum reversal; must be 0
  // Where tone 0 lies at zero offset, Hz, for the offsets reported (FrequencyOffset);
  // 0: on the FFT bin the tones are placed on. Decoding does not depend on it.
  double OffsetReferenceHz;

  // --- derived values and members ---
  uint32_t SymbolBits;    // log2(ToneCount) = characters per block
  uint32_t BlockSymbols;  // symbols per block (64)
  MFSK_Demodulator<Type> Demod;
  uint32_t OffsetCount;  // 2 * SearchMargin + 1 frequency offsets searched
  uint32_t SliceCount;   // 2 * BlockSymbols half-symbol time slices per block period
  MFSK_SoftDecoder<Type, Type> DecoderTemplate;
  MFSK_SoftDecoder<Type, Type>* Decoders;  // 2 * OffsetCount: entry s * OffsetCount + j
  MFSK_SoftBitBank<Type> SoftBitBank;       // the decoders' soft bits, interleaved for ProcessMany
  uint32_t SliceIndex;                     // current time slice, 0..SliceCount-1
  CircularBuffer<LowPass3_Filter<Type> > NoiseTrack;   // SliceCount rows x OffsetCount
  CircularBuffer<LowPass3_Filter<Type> > SignalTrack;  // SliceCount rows x OffsetCount
  Type TrackWeight;     // 1 / IntegrationDepth
  Type BestSignal;      // integrated signal level of the best candidate
  uint32_t BestSlice;   // its time slice
  int32_t BestOffset;   // its offset index, 0..OffsetCount-1
  Type SnrEstimate;     // signal-to-noise ratio of the last decision (0 above 100)
  Type DecisionSnr;     // the same ratio, never cut
  uint32_t DecisionCount;  // decisions made since Init, wrapping
  uint64_t SliceTime;      // time slices searched since the chain was last emptied
  // Where the block of the last decision began: the first sample of its
  // first symbol's window, counted in samples given to Process since the
  // chain was last emptied (at the rate of the demodulator; less the
  // converter's few samples of delay).
  double DecidedBlockStart;
  CircularBuffer<uint64_t>* BlockHistory;  // SliceCount rings of IntegrationDepth x OffsetCount decodes
  FIFO<unsigned char> CharQueue;           // decoded characters, 1024 slots
  bool StateBroken;  // a tracker became non-finite; the chain is emptied after the window

  MFSK_Receiver();
  ~MFSK_Receiver();
  MFSK_Receiver(const MFSK_Receiver&) = delete;
  MFSK_Receiver& operator=(const MFSK_Receiver&) = delete;

  void Init();
  void Default();
  void Free();
  // Clamps the parameters, presets every stage and builds the search; 0, or -1
  // with everything released.
  int Preset();
  // Empties every stage and the search state (after a successful Preset).
  void Reset();
  // Converts, queues and runs the chain on every complete window; 0, or -1
  // when the converter fails. Samples are limited as MFSK_InputChain says; should
  // the search state still become non-finite, the chain is emptied (as by
  // Reset, keeping the decoded characters) and the receiver hears afresh.
  int Process(const Type* Input, uint32_t InputLen);
  // 1 with the oldest decoded character, 0 when none is waiting.
  int GetChar(unsigned char& Char) { return CharQueue.Read(Char); }
  // Pushes enough silence through the chain that every block in it is decided.
  void Flush();
  // Offset of the best candidate, Hz, from OffsetReferenceHz (when set); positive
  // when the signal lies high.
  double FrequencyOffset() const;
  double SignalToNoiseRatio() const { return SnrEstimate; }

  void ProcessInputBuffer();
  void ProcessSymbol(const Type* Input);

 private:
  using Chain = MFSK_InputChain<Type>;
  // A Preset that cannot go on: releases everything and returns -1.
  int PresetFailed();
  void DecideBlock();
  // Empties the trackers and forgets the best candidate.
  void ClearSearch();
  // Empties every stage and the search state, not the decoded characters.
  void ResetChain();
};

extern template class MFSK_Receiver<double>;
