#pragma once
// Acquisition of a transmission by its known start.
//
// Every transmission of the station opens with the same blocks (the frame's
// start marker, placed by the transmitter as it always places it), so the
// receiver knows the tones of their symbols: a pilot of PilotSymbols symbols.
// MFSK_PilotSearch looks for that tone pattern in the stream at every half
// symbol period and at every half FFT bin of the frequency search range:
//  - each half symbol period, the last FftSize samples (two symbol periods,
//    the pulse shape as window) are transformed at twice the resolution
//    (half-bin frequency steps) and the energies of the band are kept;
//  - for a pilot ending there and each frequency offset, every pilot symbol
//    gives the share of its expected tone in the energy of all the tones
//    (noise alone gives 1/ToneCount on average, whatever its level, and a
//    fading signal is weighed alike when strong and weak);
//  - the shares are summed tone by tone, and each tone's sum counts only up
//    to a cap, and at least three quarters of the tones must rise above
//    their noise mean: a steady carrier or a burst that sits on one tone, or
//    data that shares a character with the pilot, can never make up the
//    pattern, which needs every tone at its own symbols;
//  - the total, in units of its spread over noise alone, must reach
//    Threshold; the best alignment around the first crossing is taken.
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

  // The pilot: the tone of each of its symbols, oldest first (PilotSymbols
  // entries, copied by Preset).
  const uint8_t* PilotTones = nullptr;
  uint32_t PilotSymbols = 0;

  // A pilot found: where its first pulse starts (sample index of the stream
  // fed to Process, counting from 0 after Reset), the frequency of tone 0
  // there, and the detection statistic in standard deviations.
  struct Detection {
    int64_t FirstSample = 0;
    double LowestToneHz = 0;
    double Score = 0;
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

  // Takes one symbol period (FftSize/2 samples); true when a pilot has just
  // been decided on (then Found() tells where).
  bool Process(const double* Samples);
  const Detection& Found() const { return Decided; }

  // Samples taken since Reset.
  int64_t SamplesSeen() const { return Seen; }

 private:
  void MakeRow(uint32_t Slice, int64_t Row);
  // The best offset's statistic for a pilot whose last window is LastRow.
  double Statistic(int64_t LastRow, uint32_t& BestOffset);

  uint32_t StepSamples = 0;   // FftSize / 2
  uint32_t Places = 0;        // half-bin places kept per row
  uint32_t Offsets = 0;       // frequency offsets searched, in half bins
  uint32_t RowCount = 0;      // rows kept (one per half symbol period)
  uint32_t LowPlace = 0;      // half-bin index (of 2 FftSize) of place 0
  double NoiseSpread = 1;     // standard deviation of the statistic over noise

  double* Tap = nullptr;          // the last FftSize + StepSamples samples
  double* Window = nullptr;       // FftSize entries
  Cmpx<double>* Buffer = nullptr; // 2 FftSize entries
  Cmpx<double>* Halves[2] = {nullptr, nullptr};
  r2FFT<Cmpx<double> > Fft;       // 2 FftSize points: half-bin resolution
  float* Rows = nullptr;          // RowCount x Places energies
  float* InverseSums = nullptr;   // RowCount x Offsets: 1 / the energy of all tones at that offset
  uint8_t* Tones = nullptr;       // PilotSymbols entries
  uint32_t* ToneSymbols = nullptr;  // symbols per tone in the pilot
  double* Shares = nullptr;       // ToneCount x Offsets sums (work)

  int64_t Seen = 0;       // samples taken
  int64_t RowsMade = 0;   // rows made since Reset
  bool Pending = false;   // a crossing is being followed to its peak
  int64_t PendingRow = 0; // row of the best statistic so far
  Detection Best;         // the best of the crossing being followed
  Detection Decided;      // the last one decided on
};
