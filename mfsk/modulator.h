#pragma once
// Tone modulator of the MFSK transmitter.
//
// Each symbol value selects one of 2^SymbolBits tones spaced two grid steps
// apart (grid step = sample rate / PulseLen). Every symbol is a raised-cosine
// pulse of PulseLen samples; a new one starts every PulseLen/2 samples and the
// pulses are overlap-added in a ring. The carrier phase follows the tone and
// then jumps a quarter cycle, up or down at random, after every symbol.
//
// ToneShift moves every tone off its grid point by the same fraction of a grid
// step, so that a signal can be centred anywhere; on the grid (ToneShift 0) the
// pulses come from the cosine table as they always have.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

// Cosine series of the symbol pulse: weight(t) = sum_k (-1)^k Shape[k] cos(2 pi k t / PulseLen).
inline constexpr int MFSK_SymbolFreqShapeLen = 2;
inline constexpr double MFSK_SymbolFreqShape[MFSK_SymbolFreqShapeLen] = {1.0, 1.0};

template <class Type>
class MFSK_Modulator {
 public:
  // --- parameters ---
  uint32_t PulseLen;    // samples per symbol pulse, a power of two (16..32768)
  uint32_t FirstBin;    // grid index of the tone for symbol value 0
  uint32_t SymbolBits;  // bits per symbol, 1..8
  int UseGray;          // non-zero: symbol values pass through the Gray code
  // --- derived by Preset ---
  uint32_t ToneCount;   // 2^SymbolBits
  uint32_t SymbolStep;  // samples per symbol period = PulseLen / 2
  // --- running state ---
  int Phase;            // carrier phase as an index into CosTable, 0..PulseLen-1
  // --- parameter ---
  int ReverseOrder;     // 1: tones run downward from FirstBin - 2
  // --- storage (PulseLen entries each) ---
  Type* CosTable;       // cos(2 pi i / PulseLen)
  Type* OverlapRing;    // overlap-add accumulator
  // --- running state ---
  uint32_t RingPos;     // next OverlapRing position to read
  uint32_t RingMask;    // PulseLen - 1

  // Seed of the quarter-cycle phase jumps; Preset restarts the generator from
  // it, so the output after a Preset is the same in every run. Default() does
  // not touch it, so an owner that re-defaults the modulator keeps the seed.
  uint32_t JumpSeed = 1;

  // Every tone lies this many grid steps above its grid point (|ToneShift| < 1;
  // set before Preset). 0: on the grid.
  double ToneShift = 0.0;

  MFSK_Modulator() {
    Init();
    Default();
  }
  ~MFSK_Modulator() { Free(); }
  MFSK_Modulator(const MFSK_Modulator&) = delete;
  MFSK_Modulator& operator=(const MFSK_Modulator&) = delete;

  void Init() {
    CosTable = nullptr;
    OverlapRing = nullptr;
  }

  void Free() {
    delete[] CosTable;
    delete[] OverlapRing;
    Init();
  }

  void Default() {
    PulseLen = 512;
    FirstBin = 32;
    SymbolBits = 5;
    ReverseOrder = 0;
    UseGray = 1;
  }

  int Preset() {
    ToneCount = Exp2(SymbolBits);
    SymbolStep = PulseLen / 2;
    if (ReallocArray(&CosTable, PulseLen) != 0 || ReallocArray(&OverlapRing, PulseLen) != 0) {
      Free();
      return -1;
    }
    for (uint32_t i = 0; i < PulseLen; ++i) CosTable[i] = std::cos(2 * std::numbers::pi * i / PulseLen);
    for (uint32_t i = 0; i < PulseLen; ++i) OverlapRing[i] = 0;
    RingPos = 0;
    RingMask = PulseLen - 1;
    Phase = 0;
    FinePhase = 0.0;
    Jumps.seed(JumpSeed);
    return 0;
  }

  // Adds the pulse of one symbol, starting at the next sample to be output.
  void Send(unsigned char symbol) {
    uint32_t s = symbol;
    if (UseGray) s = GrayCode(symbol);
    if (ToneShift != 0.0) {
      SendShifted(s);
      return;
    }
    // Tone index on the grid; with ReverseOrder it may go below zero (wraps in 32 bits).
    const uint32_t f = ReverseOrder == 1 ? (FirstBin - 2) - 2 * s : FirstBin + 2 * s;
    uint32_t p = static_cast<uint32_t>(Phase);
    // Back up so that the pulse centre carries the phase the tone reaches half a symbol on.
    p = (p + f * (SymbolStep / 2 - PulseLen / 2)) & RingMask;
    AddSymbol(static_cast<int>(f), static_cast<int>(p));
    p = (p + f * (SymbolStep / 2 + PulseLen / 2)) & RingMask;
    uint32_t d = PulseLen / 4;
    if (Jumps() & 1) d = 0u - d;
    Phase = static_cast<int>((p + d) & RingMask);
  }

  // Releases SymbolStep samples of the ring into buffer; returns SymbolStep.
  int Output(Type* buffer) {
    for (uint32_t i = 0; i < SymbolStep; ++i) {
      buffer[i] = OverlapRing[RingPos];
      OverlapRing[RingPos] = 0;
      RingPos = (RingPos + 1) & RingMask;
    }
    return static_cast<int>(SymbolStep);
  }

  // Send for tones off the grid: the same phase rules, the phase in fractions
  // of a table index.
  void SendShifted(uint32_t s) {
    const double grid = ReverseOrder == 1 ? static_cast<double>(FirstBin) - 2.0 - 2.0 * s : FirstBin + 2.0 * s;
    const double f = grid + ToneShift;
    double p = FinePhase + f * (SymbolStep / 2.0 - PulseLen / 2.0);
    AddShiftedSymbol(f, p);
    p += f * (SymbolStep / 2.0 + PulseLen / 2.0);
    const double d = PulseLen / 4.0;
    p += (Jumps() & 1) ? -d : d;
    FinePhase = p - PulseLen * std::floor(p / PulseLen);
  }

  // Adds one pulse of tone f (grid steps, any real) starting at phase p (table
  // units, any real).
  void AddShiftedSymbol(double f, double p) {
    const double unit = 2 * std::numbers::pi / PulseLen;
    for (uint32_t t = 0; t < PulseLen; ++t) {
      OverlapRing[RingPos] += std::cos(unit * std::fmod(p + f * t, static_cast<double>(PulseLen))) * (1 - CosTable[t]);
      RingPos = (RingPos + 1) & RingMask;
    }
  }

  // Adds one pulse of tone f (grid steps) starting at phase p (table index).
  void AddSymbol(int f, int p) {
    uint32_t ph = static_cast<uint32_t>(p) & RingMask;
    const uint32_t step = static_cast<uint32_t>(f);
    for (uint32_t t = 0; t < PulseLen; ++t) {
      OverlapRing[RingPos] += CosTable[ph] * (1 - CosTable[t]);
      ph = (ph + step) & RingMask;
      RingPos = (RingPos + 1) & RingMask;
    }
  }

 private:
  std::minstd_rand Jumps{1};  // source of the random phase-jump bits
  double FinePhase = 0.0;     // carrier phase off the grid, table units, 0..PulseLen
};
