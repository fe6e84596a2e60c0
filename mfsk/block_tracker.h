#pragma once
// Following a found MFSK signal block by block.
//
// Once a receiver knows where a transmission's blocks start and where its
// lowest tone lies, MFSK_BlockTracker reads each block's tone energies from
// the samples at exactly that time and frequency (MFSK_ToneAnalyser), decides
// the block jointly (MFSK_JointDecoder) and corrects its timing and frequency
// from the decided tones before the next block:
//  - Acquire starts it on blocks whose characters are known (a pilot): the
//    timing and frequency that give the pilot's tones the most energy, found
//    in coarse and then fine steps, and the noise level of every tone place
//    and the signal-to-noise ratio measured on it;
//  - DecodeNext decides the next block: energies in units of each tone's
//    noise, joint decode with the signal-to-noise ratio of the blocks so far,
//    then the decided tones' energy a little earlier and later, and a
//    parabola through the three gives the step towards the best timing; the
//    frequency comes from how far each decided tone turns between the two
//    halves of its window (energy alone hardly changes within a few hertz).
//    Both are averaged over the blocks (a single block's measurement is
//    noisy at a low SNR), and taken only from blocks that are likely
//    signal, so that noise does not push the tracking away.
// The clock of the far end may differ from ours: a steady timing error is
// taken up into the symbol spacing (drift).
#include <cstdint>

#include "mfsk/joint_decoder.h"
#include "mfsk/tone_analyser.h"

class MFSK_BlockTracker {
 public:
  // --- parameters (before Preset) ---
  uint32_t SymbolBits = 3;      // characters per block; 2^SymbolBits tones
  uint32_t FftSize = 128;       // samples of one tone pulse (two symbol periods)
  double SampleRate = 8000.0;   // Hz
  uint32_t ExtraTones = 2;      // tone places analysed beside the band on each side
  uint32_t ListSize = 0;        // codes a character the joint decision weighs (0: 16 for up to 8 tones, fewer above)
  bool FollowFading = true;     // a block whose signal fades is decided again tone by tone, symbol by symbol
  static constexpr uint32_t kBlockSymbols = MFSK_JointDecoder::kBlockSymbols;

  // --- alignment (Start, Acquire and DecodeNext keep it) ---
  double BlockStart = 0;     // sample of the first pulse of the next block
  double SymbolStep = 64;    // samples from one pulse to the next
  double LowestToneHz = 0;   // frequency of tone 0
  uint32_t BlocksDecoded = 0;
  uint32_t Tracked = 0;      // blocks (and pilots, counting for two) the alignment was corrected from

  // --- the last block decided ---
  MFSK_CharChoice Choice[8];  // its characters, with runners-up
  double Score = 0;           // joint log-likelihood ratio against noise, of the decision taken
  // The same at the ratio of the blocks before (RunSnr), before the block is
  // decided again at its own: how well it fits the signal followed. Noise
  // after a transmission scores far lower so than at its own weak level.
  double LevelScore = 0;
  double BlockSnr = 0;        // symbol energy over a tone's noise, measured on the block
  double RunSnr = 0;          // the same smoothed over the blocks so far
  // How much the block looks like the marker tones that close a
  // transmission (the lowest tone held for MarkerSamples, then the highest,
  // and again): the energy of the marker's tone beyond the mean of the other
  // tones, in units of the noise, over the block. About 0 for data (its tones
  // take turns), about the signal's ratio for the markers.
  static constexpr uint32_t kMarkerSamples = 2048;
  double MarkerSnr = 0;
  bool MarkerBlock = false;  // MarkerSnr says the block is the closing marker tones
  // Share of the pilot's symbols (at Acquire) in which the known tone is the
  // strongest: 1/ToneCount for a pilot that is not there.
  double PilotMatch = 0;
  // The joint log-likelihood ratio against noise of the pilot's known
  // characters, each block at its own signal-to-noise ratio, per block (at
  // Acquire): what another decision of the same samples is weighed against.
  double PilotScore = 0;
  // Symbol by symbol (at Acquire): 1 where the known tone was the strongest,
  // 0 where not, 2 where another signal covered it (not compared).
  uint8_t KnownStrongest[4 * kBlockSymbols] = {};
  uint8_t Tones[kBlockSymbols] = {};  // the tone decided in each symbol
  // Frequency of tone 0 measured on the last block (from its decided tones),
  // Hz, and how much that measurement weighs (grows with the signal's energy;
  // 0 for a block of the marker tones).
  double MeasuredHz = 0;
  double MeasuredWeight = 0;
  // The same for the signal report: without what the overlapping pulses of
  // the symbols before and after bend the slopes by (a bias of up to a hertz
  // that depends on the data). The tracking keeps to MeasuredHz.
  double ReportedHz = 0;

  MFSK_BlockTracker() = default;
  ~MFSK_BlockTracker() { Free(); }
  MFSK_BlockTracker(const MFSK_BlockTracker&) = delete;
  MFSK_BlockTracker& operator=(const MFSK_BlockTracker&) = delete;

  int Preset();
  void Free();

  uint32_t ToneCount() const { return 1u << SymbolBits; }
  // Tone places per symbol (the tones and ExtraTones on each side).
  uint32_t Places() const { return Analyser.Places(); }
  // Samples after BlockStart a block needs, with room to look a little later.
  int64_t BlockSpan() const;

  // Begins at a block starting at FirstSample, tone 0 at LowestToneHz.
  void Start(double FirstSample, double LowestToneHz);
  // Aligns on Blocks blocks of known Codes (SymbolBits each) from BlockStart,
  // measures noise and signal on them and moves past them. False when the
  // ring does not hold them.
  bool Acquire(const MFSK_SampleRing& Ring, const uint8_t* Codes, uint32_t Blocks);
  // True when the ring holds what Acquire needs for Blocks blocks from BlockStart.
  bool CanAcquire(const MFSK_SampleRing& Ring, uint32_t Blocks) const;
  // Aligns on the next block without knowing its characters (another
  // receiver found it, roughly): decides it at the alignment given, then
  // looks for the timing and frequency that give the decided tones the most
  // energy (within a symbol period and a third of a tone spacing)
  // and measures noise and signal there. Does not move past it. False when
  // the ring does not hold it.
  bool AcquireBlind(const MFSK_SampleRing& Ring);
  // True when the ring holds everything the next block needs.
  bool NextReady(const MFSK_SampleRing& Ring) const;
  // Decides the next block and moves past it; returns its score.
  double DecodeNext(const MFSK_SampleRing& Ring);
  // The next block most likely holds these characters (the end of a known
  // start; Codes[c] -1 where not known, SymbolBits entries): DecodeNext
  // decides it with them when the block with them is at most kExpectedDoubt
  // (natural log) less likely than its best decision without them. Noise, or
  // a tone, taken for a transmission does not get them for free: its best
  // decision is then typically 3 to 300 more likely (in 40 hours of noise
  // with tone bursts, 12 such blocks, all above 2.9), while a transmission's
  // own block, even in a fade, mostly has them among its best decisions.
  void ExpectNext(const int* Codes);
  static constexpr double kExpectedDoubt = 2.0;
  // Decides the block starting at Start (at the alignment and level
  // followed, without moving or tracking) with the characters of Known
  // (SymbolBits entries, -1 where not known): returns that decision's score
  // and puts its characters into Codes; Free gets the score of the best
  // decision without them. False when the ring does not hold the block.
  bool DecideBlockAt(const MFSK_SampleRing& Ring, double Start, const int* Known, MFSK_CharChoice* Codes,
                     double& Score, double& Free);

  // Another signal heard beside this one: the tone places its tones cover
  // in the symbols of the next block (or of the blocks Acquire aligns on),
  // rows of Places() from BlockStart, each not 0 where that place's energy
  // is the other signal's. The owner fills it (for Symbols symbols) and
  // calls Interfere(true), or Interfere(false) when there is none; those
  // places then count neither as noise nor as signal, and their tones are
  // neither taken nor ruled out by the decision. DecodeNext adds the steady
  // tones it finds (another station's marker tones, a carrier), and forgets
  // the mask once the block is decided.
  uint8_t* InterferenceMask() { return Erased; }
  void Interfere(bool Any);
  // The strongest tone in the window starting at WindowStart, at the
  // frequency followed (another signal's owner asks where this one's tone is
  // in a symbol not decided yet); -1 when the ring does not hold it.
  int StrongestTone(const MFSK_SampleRing& Ring, double WindowStart);

  // The signal of each tone in each symbol of a block (Energies: kBlockSymbols
  // rows of ToneCount() in units of the noise; Decided: the tone decided in
  // each symbol) as a fading block is decided again with it, into Out (rows
  // of ToneCount()); false, Out untouched, when the block's signal neither
  // changed across it nor differs from Level (then Level is the better guess).
  bool FadingToneSnr(const double* Energies, const uint8_t* Decided, double Level, double* Out) const;

  // The last block's (or pilot block's) raw energies: kBlockSymbols rows of Places().
  const double* BlockEnergy() const { return Energy; }
  // The last block's energies in units of each tone's noise: rows of ToneCount().
  const double* NormalisedEnergy() const { return Normalised; }
  // Mean noise energy of a tone place (the tones' mean).
  double NoiseLevel() const;

  MFSK_JointDecoder Joint;

 private:
  // Window start of symbol k of the block beginning at Start.
  int64_t SymbolSample(double Start, uint32_t k) const;
  // Energies of a whole block into Energy.
  void AnalyseBlock(const MFSK_SampleRing& Ring, double Start, double Hz);
  // Sum of the energies of the given tones over the block at that alignment.
  double ToneSum(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols, double Start, double Hz,
                 uint32_t Stride);
  // The best ToneSum over Steps steps of Step on each side of Value, which
  // is a block start (samples) or a frequency (Hz); a parabola through the
  // best and its neighbours.
  // (every Stride-th symbol: the coarse steps need not look at them all).
  void RefineTiming(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols, double& Start, double Hz,
                    double Step, int Steps, uint32_t Stride = 1);
  void RefineEnergyHz(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols, double Start, double& Hz,
                      double Step, int Steps, uint32_t Stride = 1);
  // The frequency error from the tones' slopes (MFSK_ToneAnalyser::ToneSlope), Hz;
  // Weight: the signal energy it rests on.
  // Report: the error as the signal report takes it (ReportedTurn), when not null.
  double TurnError(const MFSK_SampleRing& Ring, const uint8_t* ToneOf, uint32_t Symbols, double Start, double Hz,
                   double& Weight, double* Report = nullptr);
  // From TurnError's sums: the slope over the signal's energy, with what the
  // neighbouring pulses leave taken off.
  double ReportedTurn(const uint8_t* ToneOf, uint32_t Symbols, double Hz) const;
  // Noise of every place and signal of the block from Energy and the tones.
  // (FirstSymbol: the block's first symbol in the interference mask.)
  void Measure(const uint8_t* ToneOf, double& Signal, double Weight, uint32_t FirstSymbol = 0);
  void Normalise(uint32_t FirstSymbol = 0);
  void EraseNormalised(uint32_t FirstSymbol);
  // Marks steady tones of another transmission in the next block's mask.
  void EraseHeldTones();
  // Decides the block again with the signal of each tone in each symbol as
  // the decided tones show it, when the block's signal changed across it or
  // is not what the blocks before had; Codes and Tones follow the new decision.
  void DecideAgainFading(uint8_t* Codes);
  // With ExpectNext's characters or without, as they say; Choice and Score follow.
  void DecideExpected();
  // The tones' typical noise, after the noise has changed.
  void SettleNoise();
  // The noise a place's energies are taken against.
  double PlaceNoise(uint32_t Place) const;

  MFSK_ToneAnalyser Analyser;
  double* Energy = nullptr;      // kBlockSymbols x Places
  double* Normalised = nullptr;  // kBlockSymbols x ToneCount
  double* Noise = nullptr;       // Places: each place's noise energy
  double* ToneSnr = nullptr;     // kBlockSymbols x ToneCount: a fading block's signal, tone by tone
  Cmpx<double>* SumX = nullptr;  // PilotCapacity: each symbol's tone sums X and Xn (TurnError, ReportedTurn)
  Cmpx<double>* SumXn = nullptr;
  double TypicalNoise = 0;       // the median of the tones' noise
  double* Window = nullptr;      // FftSize samples read from the ring
  uint8_t* PilotTones = nullptr; // tones of the blocks Acquire aligns on
  // The last symbols of the block decided before, for the next one's fades.
  static constexpr uint32_t kCarried = 16;
  double PreviousOn[kCarried] = {};       // each one's decided tone's energy less the noise
  uint8_t PreviousTones[kCarried] = {};
  bool PreviousHeld = false;
  void Carry();
  uint8_t* Erased = nullptr;     // PilotCapacity x Places: places another signal covers
  double* Probe = nullptr;       // Places energies (StrongestTone)
  bool Interfered = false;       // Erased holds something
  // Whether another signal covers place P of symbol K (from BlockStart).
  bool IsErased(uint32_t K, uint32_t P) const { return Interfered && Erased[static_cast<size_t>(K) * Places() + P] != 0; }
  // The same for P or a place beside it: where the alignment is measured,
  // another signal's tone a place away bends it (its pulse leaks into the
  // neighbour as soon as the frequency tried moves).
  bool NearErased(uint32_t K, uint32_t P) const {
    return Interfered && (IsErased(K, P) || (P > 0 && IsErased(K, P - 1)) || (P + 1 < Places() && IsErased(K, P + 1)));
  }
  int Expected[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // ExpectNext's characters
  uint32_t PilotCapacity = 0;
};
