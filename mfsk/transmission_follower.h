#pragma once
// One transmission heard by the deep receiver, from its pilot to its end.
//
// The receiver finds a pattern of its openings (MFSK_Openings) and hands it
// to a free follower, which
//  - acquires it (MFSK_BlockTracker::Acquire on the pattern's known blocks)
//    and checks that it is a signal at all;
//  - decides which opening it heard: the blocks before the pattern decided
//    with each opening's known characters, the likeliest taken when the
//    block bears it out; the block after it is expected to hold that
//    opening's characters there;
//  - follows the transmission block by block: every block decided, its
//    characters queued on the follower's own stream (with their runners-up),
//    the trailer after the frame's end marker decided among its codes, the
//    signal report and the frequency measured on its blocks, each block's
//    tone energies kept for a repeat;
//  - ends it with its closing marker tones, or when its blocks no longer
//    decode; earlier transmissions that are the same message are then added
//    to it (MFSK_RepeatStore) and their sum decided again, its characters
//    marked Combined after the transmission's own.
// Each follower keeps the alignment and tones of its last blocks, so that the
// receiver can tell whether a pattern found meanwhile is another transmission
// or this one's own data, and weigh the two in likelihood.
// No allocation after Preset.
#include <cstdint>

#include "mfsk/block_tracker.h"
#include "mfsk/fifo.h"
#include "mfsk/frame_openings.h"
#include "mfsk/pilot_search.h"
#include "mfsk/repeat_store.h"
#include "mfsk/signal_report.h"

// How a transmission's frame closes: after the code Marker come Length
// characters, each one of Codes (bit v: code v), decided among those alone.
// Marker -1: no such rule.
struct MFSK_Trailer {
  int Marker = -1;
  uint32_t Length = 0;
  uint64_t Codes[2] = {};
};

class MFSK_TransmissionFollower {
 public:
  enum class Phase : uint8_t {
    Free,       // nothing
    Acquiring,  // a pattern waits for its samples, or for being settled
    Following,  // a transmission is followed
    Ended,      // its transmission ended; characters wait to be read
  };

  // --- parameters (before Preset) ---
  uint32_t SymbolBits = 3;      // characters per block
  uint32_t FftSize = 128;       // samples of one tone pulse
  double SampleRate = 8000.0;   // Hz
  double NominalHz = 0;         // tone 0 at zero offset, Hz
  uint32_t ReportBlocks = 512;  // blocks the signal report measures at most
  uint32_t QueueRoom = 16384;   // characters queued at most (a whole transmission and its repeat's sum)
  uint8_t Stream = 0;           // the stream its characters are marked with
  const MFSK_Openings* Openings = nullptr;  // the receiver's, outliving the follower
  MFSK_Trailer Trailer;
  MFSK_RepeatStore* Repeats = nullptr;       // shared; nullptr: repeats are not combined
  static constexpr uint32_t kBlockSymbols = MFSK_BlockTracker::kBlockSymbols;

  // --- state ---
  Phase Now = Phase::Free;
  MFSK_PilotSearch::Detection Found;  // the pattern it was given
  uint64_t Order = 0;          // the receiver's count at Begin: streams are read in this order
  double RunStart = 0;         // first sample of the pattern's blocks, as acquired
  int64_t DataEnd = 0;         // end of the last block that was signal
  uint32_t DataBlocks = 0;     // blocks decided after the opening
  bool Signal = false;         // the last decision was within the transmission (that goes on)
  uint32_t Decisions = 0;      // blocks decided since Begin
  double OffsetHz = 0;         // where its tones are, from the nominal ones
  double Snr = 0;              // Es/N0 over its blocks so far
  double BlockScore = 0;       // joint log-likelihood ratio of the last block, as decided
  bool Combined = false;       // a sum of copies was decided at its end
  bool Acquired = false;       // Acquiring: the pattern held, the receiver has still to settle it
  // The pattern's tones as acquired (RunTones from RunStart, RunStep apart, above RunHz).
  uint8_t RunTones[MFSK_Openings::kMaxRunBlocks * kBlockSymbols] = {};
  double RunStep = 0, RunHz = 0;
  double PatternMatch = 0;     // the pattern's share of symbols whose known tone was the strongest, at acquisition

  MFSK_BlockTracker Tracker;
  // The other transmissions followed meanwhile (the receiver's, set before
  // each step): where their tones cover this one's tone places, those
  // places count for nothing in this one's blocks.
  static constexpr uint32_t kMaxNeighbours = 8;
  MFSK_TransmissionFollower* Neighbours[kMaxNeighbours] = {};
  uint32_t NeighbourCount = 0;

  MFSK_TransmissionFollower() = default;
  ~MFSK_TransmissionFollower() { Free(); }
  MFSK_TransmissionFollower(const MFSK_TransmissionFollower&) = delete;
  MFSK_TransmissionFollower& operator=(const MFSK_TransmissionFollower&) = delete;

  int Preset();
  void Free();
  // Back to Free, the queue emptied.
  void Reset();

  // A pattern found: acquisition begins (Acquiring).
  void Begin(const MFSK_PilotSearch::Detection& Pattern, uint64_t Count);
  enum class Check { Waiting, Rejected, Accepted };
  // Acquires once the ring holds the pattern's blocks; Rejected: it was no
  // signal (Free again).
  Check TryAcquire(const MFSK_SampleRing& Ring);
  // After an accepted acquisition: decides the opening and begins following.
  void StartFollowing(const MFSK_SampleRing& Ring);
  // Decides every block the ring holds; returns how many. Ends the
  // transmission (Ended) when it closes or no longer decodes.
  uint32_t Follow(const MFSK_SampleRing& Ring);
  // Ends the transmission at EndSample (the receiver's decision, or the
  // end of the stream).
  void End(int64_t EndSample);
  // Forgets the transmission and every character of it (Free).
  void Drop();
  // Drops the characters not read yet of the blocks that start at or after
  // Sample (another transmission took over there).
  void DropFrom(double Sample);
  // Ended, nothing left to read and its closing marker tones over by sample
  // Now (others still take them into account until then): Free again.
  void ReleaseIfDone(double Now);

  int GetChoice(MFSK_CharChoice& Choice) { return Queue.Read(Choice); }
  bool HasCharacters() const { return !Queue.Empty(); }

  // Mean score (own level) of its blocks that start within First..Last;
  // Blocks gets how many there were.
  double MeanScore(double First, double Last, uint32_t& Blocks) const;
  // Share of the symbols of Other's pattern (as acquired) whose tone lies
  // in this transmission's band in which this follower's decided tone, at
  // the same time, lies at the same frequency: high when the pattern was
  // found in this transmission's own data. Counted gets the symbols compared.
  double Coincidence(const MFSK_TransmissionFollower& Other, uint32_t& Counted) const;
  // Whether a tone at Hz in the pulse that starts at sample T lies in this
  // transmission's band (0: no, or nothing decided at T), and then whether
  // the tone decided there is at the same frequency (2) or not (1).
  int ToneMeets(double T, double Hz) const;
  // The same for Symbols symbols starting at Start, Step apart, whose tones
  // (Tones) lie above Hz.
  double Coincidence(double Start, double Step, double Hz, const uint8_t* Tones, uint32_t Symbols,
                     uint32_t& Counted) const;
  // Samples a block spans.
  double BlockSpan() const { return kBlockSymbols * Tracker.SymbolStep; }
  // The frequencies of this transmission's tones in its pulses that start
  // within 0.8 symbol periods of sample T (decided, or the strongest tone
  // where no block is decided yet): at most kNear into Hz; returns how many.
  static constexpr uint32_t kNear = 3;
  uint32_t TonesNear(const MFSK_SampleRing& Ring, double T, double* Hz);
  // Whether its closing marker tones (on its lowest and highest tone) may
  // still sound at sample T.
  bool MarkerNear(double T) const;
  // The last sample MarkerNear holds for (-1: no closing marker heard).
  double MarkerEnd() const;
  // The earliest sample its closing marker tones may have ended at (-1: none
  // heard): another transmission of the station may start there.
  double MarkerSurelyUntil() const;

 private:
  struct BlockRecord {
    double Start = 0, Step = 0, Hz = 0;  // alignment of the block
    double Score = 0;                    // its decision's score at its own level
    uint32_t Emitted = 0;                // characters it queued
    uint8_t Tones[kBlockSymbols] = {};   // the tone decided in each symbol
  };
  static constexpr uint32_t kHistory = 8;

  void DecodeBlock(const MFSK_SampleRing& Ring);
  // The tracker's interference mask for Symbols symbols from its BlockStart,
  // from the neighbours' tones.
  void MarkInterference(const MFSK_SampleRing& Ring, uint32_t Symbols);
  // Decides which opening the pattern lies in, from the blocks before it;
  // queues their characters and the pattern's.
  void OpenTransmission(const MFSK_SampleRing& Ring);
  static constexpr uint32_t kBefore = 2;  // blocks before the pattern looked at
  // The opening taken; index d: the block d blocks before the pattern.
  struct Opening {
    uint32_t Place = 0;      // of the pattern's places
    uint32_t Before = 0;     // blocks before the pattern it puts out
    uint32_t Held = 0;       // blocks before the pattern the ring still held
    bool Expected = false;   // the first data block is expected to hold the opening's characters there
    MFSK_CharChoice Codes[kBefore + 1][8];  // the characters it puts out before the pattern
    MFSK_CharChoice Free[kBefore + 1][8];   // those blocks decided with nothing known
  };
  // The place whose known characters the blocks before bear out best into
  // Choice; returns how much less likely they are than without (natural log).
  double WeighOpenings(const MFSK_SampleRing& Ring, Opening& Choice);
  void FallBack(Opening& Choice) const;
  void EmitOpening(const Opening& Choice);
  void LimitToTrailer(MFSK_JointDecoder& Joint) const;
  void FollowTrailer(const MFSK_CharChoice* Codes);
  void LimitAfterMarker(MFSK_JointDecoder& Joint, MFSK_CharChoice* Codes) const;
  void CombineRepeat();
  void Emit(const MFSK_CharChoice& Choice);
  void Record(double Start, double Step, double Hz, double Score, uint32_t Emitted);
  const MFSK_Openings::Pattern& Pattern() const { return Openings->Patterns[Found.Pattern]; }

  MFSK_SignalReport Report;
  FIFO<MFSK_CharChoice> Queue;
  double* SumEnergy = nullptr;  // one block of a sum of copies
  static constexpr uint32_t kMaxCopies = 8;  // copies of a sum decided each with its own fading
  double* CopyEnergy = nullptr;  // kMaxCopies blocks: each copy's energies of one block
  double* CopySnr = nullptr;     // kMaxCopies blocks: each copy's signal, tone by tone
  void DecideCopiesFading(uint32_t Block);
  uint8_t Prefix[MFSK_Openings::kMaxCodes] = {};  // the opening's characters queued before the data
  uint32_t PrefixCount = 0;
  int Lead[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // characters expected in the first data block
  uint32_t TrailerDue = 0;      // trailer characters the next blocks still carry
  uint32_t LastSignalBlock = 0; // blocks up to the last one that was clearly signal
  uint32_t Undecoded = 0;       // blocks in a row that neither decoded nor fitted the transmission's level
  static constexpr uint32_t kRecent = 12;
  double RecentScores[kRecent] = {};  // scores of the last blocks, newest last
  double HzSum = 0, HzWeight = 0;     // the transmission's frequency measurements, weighted
  int RepeatSlot = -1;
  BlockRecord History[kHistory];      // the last blocks, newest at (Recorded - 1) % kHistory
  uint32_t Recorded = 0;
  double MarkerFrom = -1;  // start of the block its closing marker tones were heard in (-1: none)
};
