#pragma once
// The complete MFSK transmit chain: character queue, block encoder, tone
// modulator and rate converter. The owner sets the tone count, bandwidth,
// rates and tone placement, calls Preset, queues characters with PutChar and
// calls Output once per symbol period; each call yields one symbol period of
// audio scaled to a peak of exactly 1.0.
//
// Run states (RunFlags):  0 stopped, 1 running, 0x11 stopping (Stop while
// running). A stop is honoured only at a block boundary once the queue is
// empty, so queued characters and the block in progress always go out.
#include <cmath>
#include <cstdint>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/encoder.h"
#include "mfsk/fifo.h"
#include "mfsk/modulator.h"
#include "mfsk/rate_converter.h"

template <class Type>
class MFSK_Transmitter {
 public:
  static constexpr uint32_t kRunning = 0x01;
  static constexpr uint32_t kStopRequest = 0x10;
  static constexpr uint32_t kQueueSlots = 1024;  // holds at most 1023 characters

  // --- parameters, set by the owner before Preset ---
  uint32_t ToneCount;    // number of tones; Preset clamps to 2..256 and rounds down to 2^n
  uint32_t BandwidthHz;  // Hz; Preset clamps to 125..2000 and rounds down to 125 * 2^k
  double ModemRate;      // Hz, sample rate of the modulator's grid
  double OutputRate;     // Hz, sample rate of what Output delivers (>= ModemRate)
  float CarrierFactor;   // tone of symbol value 0, in units of 500 Hz
  // When above 0: the middle of the tones lies exactly here (Hz, at ModemRate),
  // whether or not their places fall on the modulator's grid; CarrierFactor is
  // then not used.
  double CentreHz = 0.0;
  int ReverseOrder;      // passed to the modulator
  // --- derived by Preset ---
  uint32_t SymbolBits;    // bits per symbol = characters per block
  uint32_t BlockSymbols;  // symbols per block (64)
  uint32_t MaxOutput;     // most samples one Output call delivers
  // --- running state ---
  uint32_t RunFlags;      // kRunning | kStopRequest; 0 = stopped
  FIFO<unsigned char> CharQueue;  // characters waiting to be encoded
  unsigned char CharBlock[8];     // characters of the block being encoded
  MFSK_Encoder Encoder;
  uint32_t BlockPos;              // next symbol of the encoded block to send
  MFSK_Modulator<Type> Modulator;
  Type* ToneSamples;              // modulator output, SymbolStep entries
  RateConverter<Type> Converter;  // default filter: 16 taps, 16 branches, cutoff 0.375
  Type* OutSamples;               // converter output, MaxOutput entries

  MFSK_Transmitter() { Init(); }
  ~MFSK_Transmitter() { Free(); }
  MFSK_Transmitter(const MFSK_Transmitter&) = delete;
  MFSK_Transmitter& operator=(const MFSK_Transmitter&) = delete;

  void Init() {
    ToneSamples = nullptr;
    OutSamples = nullptr;
  }

  void Free() {
    CharQueue.Free();
    Encoder.Free();
    Modulator.Free();
    delete[] ToneSamples;
    Converter.Free();
    delete[] OutSamples;
    Init();
  }

  // Clamps and derives all sizes, allocates, and leaves the chain stopped with
  // an empty queue. 0, or -1 with everything released.
  int Preset() {
    ToneCount = ClampToneCount(ToneCount);
    BandwidthHz = ClampBandwidthHz(BandwidthHz);
    SymbolBits = Log2(ToneCount);
    ToneCount = Exp2(SymbolBits);

    CharQueue.SlotCount = kQueueSlots;
    if (CharQueue.Preset() < 0) return Fail();

    Encoder.SymbolBits = SymbolBits;
    if (Encoder.Preset() < 0) return Fail();
    BlockSymbols = Encoder.BlockSymbols;

    Modulator.Default();
    Modulator.SymbolBits = SymbolBits;
    const uint32_t k = Log2(BandwidthHz / 125);
    Modulator.PulseLen = 1u << (SymbolBits - k + 7);
    BandwidthHz = Exp2(k) * 125;
    PlaceFirstTone();
    Modulator.ReverseOrder = ReverseOrder;
    if (Modulator.Preset() < 0) return Fail();
    if (ReallocArray(&ToneSamples, Modulator.SymbolStep) != 0) return Fail();

    Converter.RateRatio = OutputRate / ModemRate;
    if (Converter.Preset() < 0) return Fail();
    MaxOutput = static_cast<uint32_t>(std::ceil(Modulator.SymbolStep * OutputRate / ModemRate + 2.0));
    if (ReallocArray(&OutSamples, MaxOutput) != 0) return Fail();

    BlockPos = 0;
    RunFlags = 0;
    return 0;
  }

  void Start() { RunFlags |= kRunning; }
  void Stop() { RunFlags |= kStopRequest; }
  int Running() const { return static_cast<int>(RunFlags & kRunning); }
  int DoPostambleYet() const { return RunFlags == 0 ? 1 : 0; }

  // 1 when queued, 0 when the queue is full (the character is dropped).
  int PutChar(unsigned char c) { return CharQueue.Write(c); }
  int GetReadReady() { return CharQueue.ReadReady(); }

  // Writes one symbol period (at most MaxOutput samples) into buffer and
  // returns the count, or the converter's negative result.
  int Output(Type* buffer) {
    if (BlockPos == 0) StartBlock();
    if (RunFlags & kRunning) {
      Modulator.Send(Encoder.BlockTones[BlockPos]);
      if (++BlockPos >= BlockSymbols) BlockPos = 0;
    }
    const int n = Modulator.Output(ToneSamples);
    const int m = Converter.Process(ToneSamples, static_cast<unsigned>(n), OutSamples);
    if (m < 0) return m;
    Type peak = 0;
    for (int j = 0; j < m; ++j) {
      const Type a = std::fabs(OutSamples[j]);
      if (a > peak) peak = a;
    }
    // A silent period (nothing left in the modulator) goes out as zeros, unscaled.
    if (peak > 0)
      for (int j = 0; j < m; ++j) buffer[j] = OutSamples[j] / peak;
    else
      for (int j = 0; j < m; ++j) buffer[j] = OutSamples[j];
    return m;
  }

 private:
  int Fail() {
    Free();
    return -1;
  }

  // The modulator's grid point of tone 0 and how far off it the tones lie.
  void PlaceFirstTone() {
    Modulator.ToneShift = 0.0;
    // The tones are two grid steps apart: the middle lies ToneCount - 1 steps above
    // tone 0 (below FirstBin - 2, tone 0 in reverse order).
    const double middle = CentreHz * Modulator.PulseLen / ModemRate;
    const double bins = ReverseOrder == 1 ? middle + (ToneCount - 1.0) + 2.0 : middle - (ToneCount - 1.0);
    // Every tone between 0 and half the rate, or the centre is not used.
    if (CentreHz > 0.0 && middle - (ToneCount - 1.0) >= 0.0 && middle + (ToneCount - 1.0) < Modulator.PulseLen / 2.0) {
      const double nearest = std::floor(bins + 0.5);
      Modulator.FirstBin = static_cast<uint32_t>(nearest);
      Modulator.ToneShift = bins - nearest;
      return;
    }
    // PulseLen/16 grid steps make 500 Hz; +1 lifts a tone that falls half-way
    // between grid points to the next one.
    const float carrier = static_cast<float>(Modulator.PulseLen >> 4) * CarrierFactor;
    Modulator.FirstBin = (carrier > 0 ? static_cast<uint32_t>(carrier) : 0u) + 1;
  }

  // At a block boundary: stop if asked to and nothing is left, else encode the
  // next block from the queue, padded with NUL.
  void StartBlock() {
    if ((RunFlags & kStopRequest) && CharQueue.Empty()) {
      RunFlags = 0;
      return;
    }
    if (!(RunFlags & kRunning)) return;
    uint32_t i = 0;
    while (i < SymbolBits && CharQueue.Read(CharBlock[i])) ++i;
    for (; i < SymbolBits; ++i) CharBlock[i] = 0;
    Encoder.EncodeBlock(CharBlock);
  }
};
