#pragma once
// The deep MFSK receiver: it hears transmissions that open with known blocks
// (the pilot: every message of the station begins with its frame's start
// marker, placed by the transmitter as it always is), and follows each from
// there.
//  - Acquisition (MFSK_PilotSearch): the pilot's tone pattern is looked for
//    at every half symbol period and every half bin of the search range.
//  - Alignment (MFSK_BlockTracker): on the pilot, the timing to a sample or
//    two and the frequency to a hertz or so, then block by block, corrected
//    from each decided block (the far end's clock may run fast or slow).
//  - Decision: each block from its tone energies, read at that timing and
//    frequency from the samples as they came, in units of each tone's own
//    noise, decided jointly (MFSK_JointDecoder). Each character comes with
//    its runner-up and how much less likely that is (GetChoice).
//  - The pilot's characters are known and go out as they were sent.
//  - A transmission ends when its blocks no longer look like a signal (or
//    the closing marker tones come).
//  - Signal report (MFSK_SignalReport): signal and noise measured on the
//    blocks of the transmission; the frequency where its tones really are.
//  - Repeats (MFSK_RepeatStore): when a transmission ends and earlier ones
//    are the same message, the copies are added tone energy by tone energy
//    and decided again; those characters follow, marked Combined, for the
//    frame check to take when the latest copy alone failed.
// No allocation after Preset.
#include <cstdint>

#include "mfsk/block_tracker.h"
#include "mfsk/fifo.h"
#include "mfsk/input_chain.h"
#include "mfsk/joint_decoder.h"
#include "mfsk/pilot_search.h"
#include "mfsk/repeat_store.h"
#include "mfsk/signal_report.h"
#include "mfsk/tone_analyser.h"

class MFSK_DeepReceiver {
 public:
  // --- parameters (set by the owner before Preset) ---
  uint32_t ToneCount = 32;     // tones, 2..256, rounded down to a power of two
  uint32_t BandwidthHz = 1000; // Hz, 125..2000, rounded down to 125 * 2^k
  uint32_t SearchMargin = 8;   // frequency search range in FFT bins each side, >= 2
  double ModemRate = 8000.0;   // internal sample rate, Hz
  double InputRate = 8000.0;   // rate of the audio passed to Process, Hz (<= ModemRate)
  float CarrierFactor = 0.0f;  // CarrierFactor * 500 Hz lies just below the lowest tone
  uint32_t ReverseOrder = 0;   // must be 0
  // The pilot: the characters every transmission opens with (SymbolBits a
  // block, at most kMaxPilot); at least one whole block. Up to four whole
  // blocks are acquired on; characters after the last whole one (fewer than
  // a block) are the first ones of the block that follows, decided with them.
  static constexpr uint32_t kMaxPilot = 32;
  uint8_t PilotCodes[kMaxPilot] = {};
  uint32_t PilotLength = 0;
  // How a transmission closes: after the code TrailerMarker come
  // TrailerLength characters, each one of TrailerCodes (bit v: code v), and
  // are decided among those alone. TrailerMarker -1: no such rule.
  int TrailerMarker = -1;
  uint32_t TrailerLength = 0;
  uint64_t TrailerCodes[2] = {};
  double PilotThreshold = 6.0;  // acquisition level, standard deviations over noise
  bool CombineRepeats = true;   // decide repeated transmissions together

  // --- derived values and results ---
  uint32_t SymbolBits = 0;
  uint32_t BlockSymbols = 64;
  uint32_t DecisionCount = 0;   // decisions made (a block decided, or a block period heard without a signal)
  bool SignalPresent = false;   // the last decision was within a transmission (that goes on)
  double BlockScore = 0;        // joint log-likelihood ratio of the last decided block, as decided
  uint32_t TransmissionsHeard = 0;  // pilots acquired since Preset
  uint32_t RepeatsCombined = 0;     // sums of copies decided since Preset

  MFSK_DeepReceiver() = default;
  ~MFSK_DeepReceiver() { Free(); }
  MFSK_DeepReceiver(const MFSK_DeepReceiver&) = delete;
  MFSK_DeepReceiver& operator=(const MFSK_DeepReceiver&) = delete;

  void Free();
  // Clamps the parameters and builds every stage; 0, or -1 with everything
  // released (also without a pilot).
  int Preset();
  // Forgets the stream, every transmission and the queued characters.
  void Reset();
  // Converts, queues and runs the chain on every complete window; 0, or -1
  // when the converter fails. Samples are limited as MFSK_InputChain says.
  int Process(const double* Input, uint32_t InputLen);
  // Pushes enough silence through that every block heard is decided and the
  // transmission in progress ends.
  void Flush();
  int GetChar(unsigned char& Char) {
    MFSK_CharChoice choice;
    if (!ChoiceQueue.Read(choice)) return 0;
    Char = choice.Code;
    return 1;
  }
  int GetChoice(MFSK_CharChoice& Choice) { return ChoiceQueue.Read(Choice); }

  // Offset of the transmission heard last from the nominal tones, Hz.
  double FrequencyOffset() const { return LastOffsetHz; }
  // Its symbol energy over a tone's noise, Es/N0 (linear), measured over its
  // blocks so far; 0 before any. MFSK_SignalReport::kLargestRatio is a lower limit.
  double SignalToNoiseRatio() const { return LastSnr; }

 private:
  int PresetFailed();
  void TakeWindows();
  void Hear(const double* Samples);  // one symbol period
  void OnPilot(const MFSK_PilotSearch::Detection& Found);
  // Checks the pilot waiting on the spare tracker; when it holds, the
  // transmission followed (if any) ends and the pilot's begins.
  void TryAcquire();
  void BeginFollowing();
  void DecodeBlock();
  // The trailer's rule for the next block's characters (on Joint), and the
  // count of trailer characters still due after the block's decided Codes.
  void LimitToTrailer(MFSK_JointDecoder& Joint) const;
  void FollowTrailer(const MFSK_CharChoice* Codes);
  void LimitAfterMarker(MFSK_JointDecoder& Joint, MFSK_CharChoice* Codes) const;
  void EndTransmission();
  void CombineRepeat();
  void Decided(bool Signal);
  void Emit(const MFSK_CharChoice& Choice);

  MFSK_InputChain<double> Input;
  MFSK_SampleRing Ring;
  MFSK_PilotSearch Search;
  // Two trackers: the one following the transmission heard, and a spare on
  // which a pilot found meanwhile is checked (a weak block of the
  // transmission followed does not make it give way to a false pilot).
  MFSK_BlockTracker Trackers[2];
  MFSK_BlockTracker* Tracker = &Trackers[0];
  MFSK_BlockTracker* Spare = &Trackers[1];
  MFSK_SignalReport Report;
  MFSK_RepeatStore Repeats;
  FIFO<MFSK_CharChoice> ChoiceQueue;
  uint8_t* PilotTones = nullptr;  // tone of every pilot symbol
  double* SumEnergy = nullptr;    // one block of a sum of copies
  uint32_t PilotBlocks = 0;
  uint32_t LeadCodes = 0;         // characters expected to open the first block after the pilot
  uint32_t TrailerDue = 0;        // trailer characters the next blocks still carry
  uint32_t StepSamples = 64;      // samples per symbol period
  uint32_t BlockSamples = 4096;   // samples per block period
  double NominalHz = 0;           // tone 0 at zero offset

  // The transmission being followed, and a pilot waiting to be checked.
  enum class State { Listening, Following } Now = State::Listening;
  bool Checking = false;                // Pending waits for its samples
  MFSK_PilotSearch::Detection Pending;
  int64_t PilotFirst = 0;         // first sample of the followed pilot
  double PilotScore = 0;          // its detection statistic
  int64_t DataEnd = -(1 << 30);   // end of the last block that was signal
  uint32_t DataBlocks = 0;        // blocks decided after the pilot
  uint32_t LastSignalBlock = 0;   // blocks up to the last one that was clearly signal
  static constexpr uint32_t kRecent = 12;
  double RecentScores[kRecent] = {};  // scores of the last blocks, newest last
  uint32_t Undecoded = 0;             // blocks in a row that neither decoded nor fitted the transmission's level
  int64_t NextIdleDecision = 0;   // sample at which a block period without a signal is decided
  double HzSum = 0, HzWeight = 0;  // the transmission's frequency measurements, weighted
  double LastOffsetHz = 0;
  double LastSnr = 0;
};
