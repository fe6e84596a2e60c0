#pragma once
// The deep MFSK receiver: it hears transmissions that open with known
// characters (every frame begins with its start marker: where the station's
// own transmitter always places it, or wherever another transmitter puts it
// in its blocks), and follows each from there, several at once.
//  - Acquisition (MFSK_PilotSearch): the openings' runs of known blocks
//    (MFSK_Openings) are looked for at every half symbol period and every
//    half bin of the search range.
//  - Each pattern found goes to a follower of its own
//    (MFSK_TransmissionFollower): alignment on the pattern (the timing to a
//    sample or two and the frequency to a hertz or so), the opening decided
//    from the blocks before it, then block by block, corrected from each
//    decided block (the far end's clock may run fast or slow), each block
//    decided jointly from its tone energies (MFSK_JointDecoder), each
//    character with its runner-up and how much less likely that is.
//  - A pattern found where a transmission is already followed (within a
//    couple of tone spacings of it) is either that transmission's own data
//    (its tones are where the followed one decided its tones: dropped), or
//    a transmission that begins where the followed one has ended: it takes
//    over when it is the likelier reading of the same samples. Anywhere
//    else in the band it is another station: both are followed.
//  - A transmission ends with its closing marker tones, or when its blocks
//    no longer decode.
//  - Signal report (MFSK_SignalReport): signal and noise measured on the
//    blocks of the transmission; the frequency where its tones really are.
//  - Repeats (MFSK_RepeatStore): when a transmission ends and earlier ones
//    are the same message, the copies are added tone energy by tone energy
//    and decided again; those characters follow, marked Combined, for the
//    frame check to take when the latest copy alone failed.
// Output: each transmission followed is a stream of its own (its characters
// carry its number, MFSK_CharChoice::Stream), read one at a time in the
// order the transmissions began: a stream is read to its end (its
// transmission over and every character read) before the next, so that
// whoever reads never sees two frames interleaved. The reading
// (FrequencyOffset, SignalToNoiseRatio, SignalPresent, DecisionCount) is
// that of the stream being read.
// No allocation after Preset.
#include <cstdint>

#include "mfsk/fifo.h"
#include "mfsk/frame_openings.h"
#include "mfsk/input_chain.h"
#include "mfsk/pilot_search.h"
#include "mfsk/repeat_store.h"
#include "mfsk/tone_analyser.h"
#include "mfsk/transmission_follower.h"

class MFSK_DeepReceiver {
 public:
  static constexpr uint32_t kMaxTransmissions = 8;

  // --- parameters (set by the owner before Preset) ---
  uint32_t ToneCount = 32;     // tones, 2..256, rounded down to a power of two
  uint32_t BandwidthHz = 1000; // Hz, 125..2000, rounded down to 125 * 2^k
  uint32_t SearchMargin = 8;   // frequency search range in FFT bins each side, >= 2
  double ModemRate = 8000.0;   // internal sample rate, Hz
  double InputRate = 8000.0;   // rate of the audio passed to Process, Hz (<= ModemRate)
  float CarrierFactor = 0.0f;  // CarrierFactor * 500 Hz lies just below the lowest tone
  uint32_t ReverseOrder = 0;   // must be 0
  // Where tone 0 lies at zero offset, Hz, for the offsets reported (FrequencyOffset);
  // 0: on the FFT bin the search places it. Decoding does not depend on it.
  double OffsetReferenceHz = 0.0;
  // The ways a transmission opens: Openings.List[0 .. Openings.Count - 1],
  // each the codes of the blocks it touches, SymbolBits a block, -1 where a
  // character is not known (Preset sets SymbolBits and derives the rest).
  // At least one must have a block whose characters are all known.
  MFSK_Openings Openings;
  // How a transmission closes: after the code TrailerMarker come
  // TrailerLength characters, each one of TrailerCodes (bit v: code v), and
  // are decided among those alone. TrailerMarker -1: no such rule.
  int TrailerMarker = -1;
  uint32_t TrailerLength = 0;
  uint64_t TrailerCodes[2] = {};
  double PilotThreshold = 6.0;  // acquisition level, standard deviations over noise
  bool CombineRepeats = true;   // decide repeated transmissions together
  uint32_t Transmissions = 3;   // transmissions followed at once, 1..kMaxTransmissions
  uint32_t StreamRoom = 16384;  // characters a stream holds while another one is read

  // --- derived values and results ---
  uint32_t SymbolBits = 0;
  uint32_t BlockSymbols = 64;
  uint32_t DecisionCount = 0;   // decisions for the stream read (a block decided, or a block period heard without its signal)
  bool SignalPresent = false;   // the last decision was within the stream's transmission (that goes on)
  double BlockScore = 0;        // joint log-likelihood ratio of the stream's last decided block, as decided
  uint32_t TransmissionsHeard = 0;  // transmissions followed since Preset
  uint32_t TransmissionsFollowed = 0;  // transmissions followed now, whichever stream is read
  uint32_t RepeatsCombined = 0;     // sums of copies decided since Preset

  MFSK_DeepReceiver() = default;
  ~MFSK_DeepReceiver() { Free(); }
  MFSK_DeepReceiver(const MFSK_DeepReceiver&) = delete;
  MFSK_DeepReceiver& operator=(const MFSK_DeepReceiver&) = delete;

  void Free();
  // Clamps the parameters and builds every stage; 0, or -1 with everything
  // released (also without an opening to look for).
  int Preset();
  // Forgets the stream, every transmission and the queued characters.
  void Reset();
  // Converts, queues and runs the chain on every complete window; 0, or -1
  // when the converter fails. Samples are limited as MFSK_InputChain says.
  int Process(const double* Input, uint32_t InputLen);
  // Pushes enough silence through that every block heard is decided and
  // every transmission in progress ends.
  void Flush();

  // The next character of the stream being read, and when that stream is
  // done, of the next one (in the order the transmissions began).
  int GetChoice(MFSK_CharChoice& Choice);
  int GetChar(unsigned char& Char) {
    MFSK_CharChoice choice;
    if (!GetChoice(choice)) return 0;
    Char = choice.Code;
    return 1;
  }
  // For an owner that moves to the next stream itself (when whoever reads
  // has taken everything of the last): the next character of the stream
  // being read only; whether that stream is done (its transmission over,
  // every character read, or no stream read); and moving on (true when the
  // stream read changed).
  int ReadChoice(MFSK_CharChoice& Choice);
  bool ReadStreamDone() const;
  bool NextStream();
  // The stream being read, -1 for none.
  int ReadStream() const { return Reading; }

  // Offset of the transmission of the stream read from the nominal tones, Hz.
  double FrequencyOffset() const { return LastOffsetHz; }
  // Its symbol energy over a tone's noise, Es/N0 (linear), measured over its
  // blocks so far; 0 before any. MFSK_SignalReport::kLargestRatio is a lower limit.
  double SignalToNoiseRatio() const { return LastSnr; }

 private:
  int PresetFailed();
  void TakeWindows();
  void Hear(const double* Samples);  // one symbol period
  void OnPattern(const MFSK_PilotSearch::Detection& Found);
  // An acquiring follower: its pattern checked, and once held, weighed
  // against the transmissions followed whose tones it shares.
  void Settle(MFSK_TransmissionFollower& New);
  void BeginFollowing(MFSK_TransmissionFollower& F);
  void Ended(const MFSK_TransmissionFollower& F);
  bool SamePlace(double A, double B) const;
  // Whether a pattern whose tones met a transmission's decided ones in Share
  // of the Counted symbols compared was found in that transmission's data.
  bool Alike(double Share, uint32_t Counted) const;
  // Whether a pattern (Symbols symbols from Start, Step apart, Tones above
  // Hz) lies where the transmissions followed (Except aside, and those
  // acquired with less than MinMatch) decided their tones, in more of its
  // symbols than chance gives (by Level standard deviations), and, once
  // acquired (Strongest: MFSK_BlockTracker::KnownStrongest), has no more of
  // its own elsewhere than chance.
  bool FoundInData(double Start, double Step, double Hz, const uint8_t* Tones, uint32_t Symbols,
                   const MFSK_TransmissionFollower* Except, double MinMatch, double Level,
                   const uint8_t* Strongest) const;
  // The reading of the stream read, after its follower decided.
  void TakeReading();

  MFSK_InputChain<double> Input;
  MFSK_SampleRing Ring;
  MFSK_PilotSearch Search;
  MFSK_TransmissionFollower Followers[kMaxTransmissions];
  MFSK_RepeatStore Repeats;
  uint8_t* PatternTones = nullptr;  // every pattern's symbols' tones
  uint32_t StepSamples = 64;      // samples per symbol period
  uint32_t BlockSamples = 4096;   // samples per block period
  double NominalHz = 0;           // tone 0 at zero offset
  double Spacing = 125;           // tone spacing, Hz

  // Where the last transmissions' signal ended: data that shares
  // characters with an opening (the end of a frame among them) may look a
  // little like it, so no pattern at the same place starts before.
  struct EndRecord {
    double Hz = 0;
    int64_t DataEnd = -(1 << 30);
    double MarkerEnd = -1;  // until when its closing marker tones surely sounded (-1: none heard)
  };
  EndRecord Ends[kMaxTransmissions];
  uint32_t EndCount = 0;

  uint64_t Begun = 0;              // patterns handed to followers since Reset
  int Reading = -1;                // the follower whose stream is read
  uint32_t ReadDecisions = 0;      // its decisions taken into DecisionCount
  int64_t NextIdleDecision = 0;    // sample at which a block period without the stream's signal is decided
  double LastOffsetHz = 0;
  double LastSnr = 0;
};
