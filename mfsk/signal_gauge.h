#pragma once
// The signal report of a receiver that does not measure its signal itself.
//
// A receiver that finds and decides blocks by other means (MFSK_Receiver,
// whose search tells a signal's block timing to a quarter symbol period or
// so and its frequency to half a tone spacing) says where each block it
// decided began; the gauge, fed with the same samples, aligns on each such
// block itself (MFSK_BlockTracker::AcquireBlind: its own decision of the
// block's tones, and the timing and frequency that give them the most
// energy), decides it there and measures it with MFSK_SignalReport. A
// transmission is the run of consecutive blocks the receiver takes for
// signal; within it, how far the receiver's timing is off and where the
// tones are is learnt from the blocks so far. Blocks of the marker tones
// (which the receiver may decide at a transmission's ends) are not measured.
// What it gives: Es/N0 of the run (linear; MFSK_SignalReport::kLargestRatio
// is a lower limit) and the frequency offset of the tones, not quantised to
// the receiver's bins.
#include <cstdint>

#include "mfsk/block_tracker.h"
#include "mfsk/signal_report.h"
#include "mfsk/tone_analyser.h"

class MFSK_SignalGauge {
 public:
  // --- parameters (before Preset), as the receiver's ---
  uint32_t ToneCount = 8;
  uint32_t BandwidthHz = 1000;
  double SampleRate = 8000.0;
  double NominalHz = 1062.5;  // tone 0 at zero offset
  uint32_t HistoryBlocks = 8;  // how far back a decided block may lie, blocks

  MFSK_SignalGauge() = default;
  ~MFSK_SignalGauge() { Free(); }
  MFSK_SignalGauge(const MFSK_SignalGauge&) = delete;
  MFSK_SignalGauge& operator=(const MFSK_SignalGauge&) = delete;

  int Preset();
  void Free();
  // Forgets the samples and the run; the next sample fed has index 0.
  void Reset();

  // The samples the receiver is given.
  void Feed(const double* Samples, uint32_t Count);
  // The receiver decided the block whose first pulse starts at BlockStart
  // (a sample index of the stream fed), tone 0 near LowestToneHz; Signal:
  // it took the block for signal.
  void Decided(double BlockStart, double LowestToneHz, bool Signal);

  // Es/N0 of the last run, linear (0 before any).
  double SymbolSnr() const { return LastSnr; }
  // Offset of its tones from the nominal ones, Hz.
  double OffsetHz() const { return LastOffsetHz; }
  // A run has been measured.
  bool Known() const { return Measured; }

 private:
  // Adds the block the tracker has just decided to the run (the receiver's
  // timing of it was Found samples early).
  void Measure(double Found);

  MFSK_SampleRing Ring;
  MFSK_BlockTracker Tracker;
  MFSK_SignalReport Report;
  bool Following = false;
  bool Measured = false;
  double HzSum = 0, HzWeight = 0;  // the run's frequency measurements, weighted
  double LeadSum = 0;              // how much later its blocks really start than the receiver says, summed
  uint32_t Blocks = 0;             // blocks measured in the run
  uint32_t Leads = 0;              // blocks that went into LeadSum
  double BestSnr = 0;              // the strongest block of the run
  bool Established = false;        // the last block was clearly the run's signal
  double RunHz = 0;                // where the run's tone 0 is, so far
  double LastStart = 0;            // the receiver's start of the last block of the run
  double LastSnr = 0;
  double LastOffsetHz = 0;
  uint32_t BlockSamples = 4096;
};
