#pragma once
// The signal-to-noise ratio of a transmission, measured on what was received.
//
// From the tone energies of each block (MFSK_ToneAnalyser at the signal's
// own timing and frequency, on the samples as they came, before any
// limiter) and the tone decided in each symbol:
//  - the signal: the energy of the decided tone over its noise;
//  - the noise: the tone places that the signal leaves empty in that symbol,
//    those at least two tone spacings from the tones of the symbol and of its
//    neighbours (whose pulses overlap it), and the places beside the band;
//  - both summed over every block of the transmission, so that a longer
//    message is measured better; a block whose empty places carry far more
//    than the transmission's other blocks (twice their median: over white
//    noise a block's mean varies by some 7 %) is
//    left out: it was not aligned on the signal (a block half over the
//    marker tones, say), and at a high SNR one such block would swamp the
//    noise of all the others. A fading signal leaves the noise as it is.
// The ratio is the symbol energy over the noise energy of one tone place,
// Es/N0; in a noise bandwidth B_n it is an SNR of Es/N0 * (tone spacing) /
// B_n. The little the signal does leave in the empty places (its leakage,
// measured on noise-free signals) is taken off the noise; when what is left
// is too small to tell from that leakage, the ratio is a lower limit only.
#include <cstdint>

class MFSK_SignalReport {
 public:
  // --- parameters ---
  uint32_t ToneCount = 8;
  uint32_t ExtraTones = 2;  // places beside the band in the energies given
  // Largest Es/N0 told apart from the leakage (36 dB; +23 dB SNR in 2500 Hz
  // for 8 tones in 1000 Hz). The leakage is -40 dB of the symbol energy on
  // average, but 60 % more or less from one message to the next (it comes
  // with the data); at this ratio it is a third of the noise, and the noise
  // left after taking its mean off is still known to within 1 dB. A larger
  // ratio measured is given as this lower limit: from +24 dB up nearly every
  // transmission is flagged so (199 of 200), at +22 dB hardly any (2 of 200).
  static constexpr double kLargestRatio = 3990;

  uint32_t MaxBlocks = 1024;  // blocks of one transmission measured at most

  MFSK_SignalReport() = default;
  ~MFSK_SignalReport() { Free(); }
  MFSK_SignalReport(const MFSK_SignalReport&) = delete;
  MFSK_SignalReport& operator=(const MFSK_SignalReport&) = delete;

  int Preset();
  void Free();

  // A new transmission: forgets the blocks so far.
  void Start();
  // One block: Symbols rows of ToneCount + 2 ExtraTones energies and the
  // tone decided in each symbol. Blocks beyond MaxBlocks are not measured.
  void AddBlock(const double* Energy, const uint8_t* Tones, uint32_t Symbols);

  uint32_t Blocks() const { return BlockCount; }
  // Es/N0 over the first Count blocks of the transmission (all of them
  // when Count is larger), linear; 0 before any block.
  double SymbolSnr(uint32_t Count);
  double SymbolSnr() { return SymbolSnr(BlockCount); }
  // True for a ratio that is only a lower limit (the largest it can tell).
  static bool AtLeast(double Ratio) { return Ratio >= kLargestRatio; }

 private:
  // The sums of each block.
  struct Sums {
    double On;     // energy of the decided tones
    double Empty;  // energy of the empty places
    double OnCount, EmptyCount;
  };
  Sums* PerBlock = nullptr;      // MaxBlocks entries
  double* EmptyMeans = nullptr;  // MaxBlocks entries of work space
  uint32_t BlockCount = 0;
};
