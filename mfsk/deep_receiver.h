#pragma once
// The deep MFSK receiver: the same front end and block search as
// MFSK_Receiver (rate converter, noise limiter, demodulator, a bank of soft
// decoders over every time slice and frequency offset whose decode quality
// finds the block alignment), but every block it emits is decided again from
// the tone energies themselves:
//  - the energies of the last few blocks are kept for every time slice;
//  - at a decision the block of the best candidate is decoded jointly
//    (MFSK_JointDecoder) at that alignment and at its neighbours in time and
//    frequency, and the most likely of those decodes is taken;
//  - besides the demodulator's spectra, spectra half an FFT bin higher are
//    made, so that a signal between two bins loses little;
//  - the noise level and the symbol signal-to-noise ratio the exact metric
//    needs are measured on the block itself (tones the first decode says are
//    off and on).
// Each emitted character comes with its runner-up and the margin between the
// two (GetChoice), for a frame check that can try second choices.
//
// Repeats: the energies of the blocks emitted for a transmission (from the
// decision that found the signal to the one that lost it) are kept. When the
// next transmission has as many blocks (within two), as a message sent again
// has, the two are lined up, added symbol by symbol and decided again; those
// characters follow the second transmission's, marked Combined, for the
// frame check to take when the repeat alone failed it.
#include <cstdint>
#include <vector>

#include "mfsk/circular_buffer.h"
#include "mfsk/cmpx.h"
#include "mfsk/fft.h"
#include "mfsk/demodulator.h"
#include "mfsk/fifo.h"
#include "mfsk/input_processor.h"
#include "mfsk/joint_decoder.h"
#include "mfsk/lowpass3_filter.h"
#include "mfsk/rate_converter.h"
#include "mfsk/seq.h"
#include "mfsk/soft_decoder.h"

class MFSK_DeepReceiver {
 public:
  // --- parameters (set by the owner before Preset), as MFSK_Receiver's ---
  uint32_t ToneCount = 32;
  uint32_t BandwidthHz = 1000;
  uint32_t SearchMargin = 8;
  uint32_t IntegrationDepth = 4;
  double AcceptThreshold = 3.0;  // tracker SNR that emits a block on its own
  // A block whose joint decode is at least this much more likely (natural
  // log) than noise is emitted even when the tracker's SNR is below
  // AcceptThreshold.
  // Over noise alone the best decode of a block of 8/1000 scores about 12 to
  // 25 (median 16); at -10 dB SNR a block of signal about 23 to 55.
  double AcceptScore = 26.0;
  double ModemRate = 8000.0;
  double InputRate = 8000.0;
  float CarrierFactor = 0.0f;
  uint32_t ReverseOrder = 0;
  uint32_t RefineSlices = 1;  // half-symbol steps tried each side of the search's alignment
  uint32_t RefineBins = 1;    // FFT bins tried each side of the search's offset, in half-bin steps
  uint32_t CatchUpBlocks = 4; // blocks decided again when a signal has just been found
  bool CombineRepeats = true; // combine a transmission with the one before it of the same length
  static constexpr uint32_t kRunScoreSpan = 4;     // decisions whose mean score keeps a transmission going
  static constexpr double kRunScore = 20.0;        // that mean; noise alone stays below it
  static constexpr size_t kRunBlocks = 256;        // longest transmission kept for combining, blocks

  static constexpr double kInputLimit = 1e6;

  // --- derived values and state ---
  uint32_t SymbolBits = 0;
  uint32_t BlockSymbols = 64;
  uint32_t OffsetCount = 0;
  uint32_t SliceCount = 0;
  double SnrEstimate = 0;   // the search's ratio at the last decision (0 above 100)
  double DecisionSnr = 0;   // the same, never cut
  uint32_t DecisionCount = 0;
  double BlockScore = 0;    // joint log-likelihood ratio of the last decided block
  double BlockSnr = 0;      // symbol SNR measured on it
  int32_t BestOffset = 0;   // offset index of the search, 0..OffsetCount-1
  double DecodedOffsetBins = 0;  // offset of the last emitted block, FFT bins from the centre

  MFSK_DeepReceiver();
  ~MFSK_DeepReceiver();
  MFSK_DeepReceiver(const MFSK_DeepReceiver&) = delete;
  MFSK_DeepReceiver& operator=(const MFSK_DeepReceiver&) = delete;

  void Free();
  // Clamps the parameters, builds every stage; 0, or -1 with everything released.
  int Preset();
  void Reset();
  int Process(const double* Input, uint32_t InputLen);
  void Flush();
  int GetChar(unsigned char& Char) {
    MFSK_CharChoice choice;
    if (!ChoiceQueue.Read(choice)) return 0;
    Char = choice.Code;
    return 1;
  }
  int GetChoice(MFSK_CharChoice& Choice) { return ChoiceQueue.Read(Choice); }
  double FrequencyOffset() const;
  double SignalToNoiseRatio() const { return SnrEstimate; }


 private:
  int PresetFailed();
  void ProcessInputBuffer();
  void ProcessSymbol(const double* Input);
  void DecideBlock();
  void ClearSearch();
  void ResetChain();
  // Tone energies of the block whose last symbol is at global slice EndSlice
  // and offset HalfBins (half FFT bins from the centre) into BlockEnergy;
  // false when the ring no longer holds them or the offset leaves the band.
  bool GatherBlock(uint64_t EndSlice, int HalfBins);
  // Energies half a bin above the demodulator's of the slice whose window
  // ends Back samples before the newest one, into Row.
  void HalfBinEnergies(uint32_t Back, double* Row);
  // Noise energy per tone and symbol SNR of BlockEnergy given its decode.
  void MeasureBlock(const MFSK_CharChoice* Chars, double& Noise, double& Snr);
  // Normalises BlockEnergy by Noise and decodes it; returns the score.
  double DecodeGathered(double Noise, double Snr);
  // The best decode over the alignments around (EndSlice, Offset); -1e300 when none could be gathered.
  double DecodeRefined(uint64_t EndSlice, int Offset, double Noise, double Snr, MFSK_CharChoice* Best,
                       int64_t& BestSliceOut, int& BestOffsetOut);
  // Queues a block's characters and notes it as emitted (and kept).
  void EmitBlock(const MFSK_CharChoice* Chars, int64_t EndSlice, int Offset, double Noise);
  void NoteEmitted(int64_t EndSlice);
  void StartRun();
  void EndRun();
  // Emits the sum of this transmission and the one before, block by block.
  void CombineWithPrevious();
  // Appends the block's normalised energies to the transmission's.
  void KeepBlock(int64_t EndSlice, int Offset, double Noise);
  size_t BlockValues() const { return static_cast<size_t>(BlockSymbols) * ToneCount; }

  RateConverter<double> Converter;
  Seq<double> Pending;
  MFSK_InputProcessor<double> InputStage;
  MFSK_Demodulator<double> Demod;
  MFSK_SoftDecoder<double, double> DecoderTemplate;
  MFSK_SoftDecoder<double, double>* Decoders = nullptr;
  MFSK_SoftBitBank<double> SoftBitBank;
  CircularBuffer<LowPass3_Filter<double> > NoiseTrack;
  CircularBuffer<LowPass3_Filter<double> > SignalTrack;
  double TrackWeight = 0.25;
  double BestSignal = 0;
  uint32_t BestSlice = 0;
  uint64_t BestSliceTime = 0;  // global slice at which the best slice was last updated
  uint32_t SliceIndex = 0;
  uint64_t SliceTime = 0;      // global slice counter
  bool StateBroken = false;
  uint32_t WeakDecisions = 0;  // decisions in a row whose block scored below AcceptScore
  int64_t EmittedEnds[4] = {};
  // A weak block held back one decision (see DecideBlock).
  bool HeldValid = false;
  MFSK_CharChoice Held[8];
  int64_t HeldSlice = 0;
  int HeldOffset = 0;
  double HeldScore = 0, HeldNoise = 1;  // global last slices of the blocks emitted last, oldest first

  double* EnergyRing = nullptr;  // EnergyRows rows of Demod.ScanWidth energies, one per slice
  double* HalfRing = nullptr;    // the same half a bin higher
  double* Recent = nullptr;      // the last FftSize + StepSamples input samples
  Cmpx<double>* HalfTurn = nullptr;  // FftSize entries: the window times a turn of half a bin
  Cmpx<double>* HalfBuffer = nullptr;
  r2FFT<Cmpx<double> > HalfFft;
  uint32_t EnergyRows = 0;
  double* BlockEnergy = nullptr;  // BlockSymbols x ToneCount
  double* Normalised = nullptr;   // the same divided by the noise
  MFSK_JointDecoder Joint;
  FIFO<MFSK_CharChoice> ChoiceQueue;
  bool InRun = false;           // a transmission is being received
  uint32_t RunWeakTail = 0;     // weak blocks emitted at its end so far
  double RecentScores[kRunScoreSpan] = {};  // scores of the last decisions, oldest first
  bool RunTooLong = false;      // it outgrew kRunBlocks
  std::vector<double> RunEnergy;    // noise-normalised energies of its emitted blocks, in order
  std::vector<double> PreviousRun;  // the same of the transmission before
};
