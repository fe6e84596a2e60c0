#pragma once
// Acquisition of a transmission by its known start.
//
// Every transmission of the station opens with the frame's start marker, so
// the receiver knows the tones of the symbols of the blocks it fills: a
// pilot. Another transmitter may place the marker elsewhere in its blocks,
// so there may be several patterns, each a run of symbols whose tones are
// known. MFSK_PilotSearch looks for them all in the stream at every half
// symbol period and at every half FFT bin of the frequency search range:
//  - each half symbol period, the last FftSize samples (two symbol periods,
//    the pulse shape as window) are transformed at twice the resolution
//    (half-bin frequency steps) and the share of each tone in the energy of
//    all the tones is kept, at every frequency offset (noise alone gives
//    1/ToneCount on average, whatever its level, and a fading signal is
//    weighed alike when strong and weak);
//  - for a pattern ending there and each frequency offset, the shares of
//    its symbols' known tones are summed tone by tone, and each tone's sum
//    counts only up to a cap, and at least three quarters of the tones must
//    rise above their noise mean: a steady carrier or a burst that sits on
//    one tone, or data that shares a character with the pilot, can never
//    make up the pattern, which needs every tone at its own symbols;
//  - the total, in units of its spread over noise alone, must reach
//    Threshold; the best alignment (of any pattern) around the first
//    crossing is taken, at each place of the band apart (two stations
//    may begin at the same time a few tone spacings apart).
// What it finds is coarse (a quarter symbol period, a quarter bin); the
// owner refines it on the samples themselves.
#include <cstdint>

#include "mfsk/cmpx.h"
#include "mfsk/fft.h"

class MFSK_PilotSearch {
 public:
  // --- parameters (before Preset) ---
  uint32_t ToneCount = 8;       // tones, a power of two
  uint32_t FftSize = 128;       // samples of a window: two symbol periods
  uint32_t FirstBin = 17;       // FFT bin (of FftSize) of tone 0 at zero offset
  uint32_t MarginBins = 8;      // frequency search range on each side, bins
  double SampleRate = 8000.0;   // Hz
  double Threshold = 7.0;       // detection level, in standard deviations over noise
  // Most a tone's mean share may count above its noise mean: high enough
  // that a strong pilot matched in full beats one matched in part.
  double CapShare = 0.6;

  // The patterns: the tone of each of their symbols, oldest first
  // (PatternSymbols[i] entries from PatternTones[i], each at least 8 and at
  // most kMaxSymbols; copied by Preset).
  static constexpr uint32_t kMaxPatterns = 8;
  static constexpr uint32_t kMaxSymbols = 256;
  const uint8_t* PatternTones[kMaxPatterns] = {};
  uint32_t PatternSymbols[kMaxPatterns] = {};
  uint32_t PatternCount = 0;

  // A pattern found: where its first pulse starts (sample index of the
  // stream fed to Process, counting from 0 after Reset), the frequency of
  // tone 0 there, the detection statistic in standard deviations, and which
  // pattern it was.
  struct Detection {
    int64_t FirstSample = 0;
    double LowestToneHz = 0;
    double Score = 0;
    uint32_t Pattern = 0;
  };

  MFSK_PilotSearch() = default;
  ~MFSK_PilotSearch() { Free(); }
  MFSK_PilotSearch(const MFSK_PilotSearch&) = delete;
  MFSK_PilotSearch& operator=(const MFSK_PilotSearch&) = delete;

  // 0, or -1 with everything released (no pilot, sizes that do not fit the
  // spectrum, no storage).
  int Preset();
  void Free();
  // Forgets the stream; the next sample fed has index 0.
  void Reset();

  // Takes one symbol period (FftSize/2 samples); returns how many patterns
  // have just been decided on (Found(0 ..) tells where).
  uint32_t Process(const double* Samples);
  const Detection& Found(uint32_t I) const { return Decided[I]; }
  // Crossings followed at once, at places of the band at least
  // kApartOffsets half bins apart (two tone spacings).
  static constexpr uint32_t kCrossings = 4;
  static constexpr uint32_t kApartOffsets = 8;

  // Samples taken since Reset.
  int64_t SamplesSeen() const { return Seen; }

 private:
  void MakeRow(uint32_t Slice, int64_t Row);
  // The statistic (in units of its spread) of pattern P whose last window
  // is LastRow, at every offset, into Z.
  void Statistic(uint32_t P, int64_t LastRow, double* Z);
  // A crossing of pattern P at Offset with statistic Z in this row.
  void Cross(uint32_t P, int64_t Row, uint32_t Offset, double Z);

  struct Crossing {
    bool Pending = false;   // being followed to its peak
    int64_t Row = 0;        // row of the best statistic so far
    uint32_t Offset = 0;    // its offset
    Detection Best;
  };

  struct Pattern {
    uint8_t* Tones = nullptr;         // Symbols entries
    uint32_t Symbols = 0;
    uint32_t ToneSymbols[256] = {};   // symbols per tone
    uint32_t UsedTones = 0;           // tones with two symbols or more
    double NoiseSpread = 1;           // standard deviation of the statistic over noise
  };

  uint32_t StepSamples = 0;   // FftSize / 2
  uint32_t Places = 0;        // half-bin places kept per row
  uint32_t Offsets = 0;       // frequency offsets searched, in half bins
  uint32_t Stride = 0;        // Offsets rounded up to a multiple of 4 (the rows' layout)
  uint32_t RowCount = 0;      // rows kept (one per half symbol period)
  uint32_t LowPlace = 0;      // half-bin index (of 2 FftSize) of place 0
  uint32_t LongestPattern = 0;  // symbols

  double* Tap = nullptr;          // the last FftSize + StepSamples samples
  double* Window = nullptr;       // FftSize entries
  Cmpx<double>* Buffer = nullptr; // 2 FftSize entries
  Cmpx<double>* Halves[2] = {nullptr, nullptr};
  r2FFT<Cmpx<double> > Fft;       // 2 FftSize points: half-bin resolution
  float* Energies = nullptr;      // Places energies of the row being made (work)
  float* Rows = nullptr;          // RowCount x ToneCount x Stride: each tone's share of all tones' energy
  float* Shares = nullptr;        // (ToneCount + 1) x Stride sums: each tone's, then all tones' (work)
  double* Z = nullptr;            // Offsets statistics (work)
  Pattern Patterns[kMaxPatterns];
  Crossing Crossings[kCrossings];

  int64_t Seen = 0;       // samples taken
  int64_t RowsMade = 0;   // rows made since Reset
  Detection Decided[kCrossings];  // those decided on by the last Process
};
