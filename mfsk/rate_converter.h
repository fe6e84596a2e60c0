#pragma once
// Sample-rate converter by a real ratio >= 1.0 with a polyphase windowed-sinc
// filter: each output is computed at the two branch positions around its
// exact time and the two results are blended linearly.
//
// At ratio 1.0 it is a fixed TapCount-tap low-pass filter (16 taps, passband
// edge 0.375 of the sample rate, delay 8 samples, DC gain about 1.3333 with
// the defaults), one output per input.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/seq.h"

template <class Type>
class RateConverter {
 public:
  // --- parameters ---
  uint32_t TapCount;     // input samples spanned by the filter; rounded down to a power of two
  uint32_t BranchCount;  // fractional positions (polyphase branches) per input sample
  double Cutoff;         // passband edge, fraction of the input sample rate
  double RateRatio;      // output rate / input rate, >= 1.0
  // --- derived ---
  uint32_t KernelLen;  // TapCount * BranchCount
  // --- storage ---
  Type* Kernel;   // KernelLen entries, the prototype filter
  Type* BranchTaps;  // KernelLen entries: the taps of branch b, oldest input first,
                     // at b * TapCount (the kernel read with stride BranchCount)
  Type* History;  // ring of the last TapCount inputs, then a mirror copy of it
                  // (2 TapCount entries), so the filter reads it without wrapping
  // --- running state ---
  uint32_t HistoryPos;   // ring position of the next (and of the oldest) input
  uint32_t HistoryMask;  // TapCount - 1
  double Position;       // time of the next output, branch units after the newest input
  double Step;           // output spacing in branch units: BranchCount / RateRatio
  Type LeftValue;        // filter value at the branch just before the pending output
  Type RightValue;       // filter value at the branch just after it
  int LeftReady;         // 1 when LeftValue belongs to the pending output

  RateConverter() {
    Init();
    Default();
    KernelLen = 0;
    HistoryPos = HistoryMask = 0;
    Position = Step = 0.0;
    LeftValue = RightValue = 0;
    LeftReady = 0;
  }
  ~RateConverter() { Free(); }
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  void Init() {
    Kernel = nullptr;
    BranchTaps = nullptr;
    History = nullptr;
  }

  void Free() {
    delete[] Kernel;
    Kernel = nullptr;
    delete[] BranchTaps;
    BranchTaps = nullptr;
    delete[] History;
    History = nullptr;
  }

  void Default() {
    TapCount = 16;
    BranchCount = 16;
    Cutoff = 0.375;
    RateRatio = 1.0;
  }

  // Builds the filter and resets. 0, or -1 with both arrays released.
  int Preset() {
    TapCount = Exp2(Log2(TapCount));
    const uint64_t Len = uint64_t(TapCount) * BranchCount;
    if (Len > UINT32_MAX) return Fail();  // would not fit KernelLen
    KernelLen = uint32_t(Len);
    if (ReallocArray(&Kernel, KernelLen)) return Fail();
    if (ReallocArray(&BranchTaps, KernelLen)) return Fail();
    if (ReallocArray(&History, 2 * size_t(TapCount))) return Fail();
    const double Pi = std::numbers::pi;
    for (uint32_t Idx = 0; Idx < KernelLen; Idx++) {
      const double Phase = Pi * double(2 * int64_t(Idx) - int64_t(KernelLen)) / KernelLen;
      const double Window = 0.35875 + 0.48829 * std::cos(Phase) + 0.14128 * std::cos(2 * Phase) +
                            0.01168 * std::cos(3 * Phase);
      double Sinc = 1.0;
      if (Phase != 0.0) {
        const double x = Phase * Cutoff * TapCount;
        Sinc = std::sin(x) / x;
      }
      Kernel[Idx] = Type(Window * Sinc);
    }
    for (uint32_t Branch = 0; Branch < BranchCount; Branch++)
      for (uint32_t Idx = 0; Idx < TapCount; Idx++)
        BranchTaps[Branch * TapCount + Idx] = Kernel[BranchCount - 1 - Branch + Idx * BranchCount];
    Reset();
    return 0;
  }

  // Clears the history and the output timing; keeps the filter.
  void Reset() {
    HistoryMask = TapCount - 1;
    if (History) ClearArray(History, 2 * size_t(TapCount));
    HistoryPos = 0;
    Position = 0.0;
    Step = BranchCount / RateRatio;
    LeftValue = RightValue = 0;
    LeftReady = 0;
  }

  // 1 when the converter has been prepared (History exists), else 0.
  int Proverka() const { return History != nullptr; }

  void NewInput(Type Input) {
    History[HistoryPos] = Input;
    History[HistoryPos + TapCount] = Input;
    HistoryPos = (HistoryPos + 1) & HistoryMask;
  }

  // Filter output at branch Branch for the current history: the oldest sample
  // meets the smallest kernel index, the newest the largest.
  // The ring is read oldest first from the mirror copy, in one straight run,
  // and so are the branch's taps.
  Type Convolute(unsigned Branch) const {
    const Type* Taps = BranchTaps + Branch * TapCount;
    const Type* Hist = History + HistoryPos;
    Type Sum = 0;
#pragma GCC unroll 4
    for (uint32_t Idx = 0; Idx < TapCount; Idx++) Sum += Hist[Idx] * Taps[Idx];
    return Sum;
  }

  // Convolute at branches First and Second together, in one run over the
  // history; each sum is formed exactly as Convolute forms it.
  void ConvolutePair(unsigned First, unsigned Second, Type& FirstValue, Type& SecondValue) const {
    const Type* TapsA = BranchTaps + First * TapCount;
    const Type* TapsB = BranchTaps + Second * TapCount;
    const Type* Hist = History + HistoryPos;
    Type SumA = 0, SumB = 0;
#pragma GCC unroll 4
    for (uint32_t Idx = 0; Idx < TapCount; Idx++) {
      SumA += Hist[Idx] * TapsA[Idx];
      SumB += Hist[Idx] * TapsB[Idx];
    }
    FirstValue = SumA;
    SecondValue = SumB;
  }

  // A branch past the last one needs the next input sample: takes it (or says there is
  // none left) and brings the branch and the position back into range.
  bool TakeInputFor(int& Branch, const Type*& Input, unsigned& InputLen) {
    if (Branch < int(BranchCount)) return true;
    if (InputLen == 0) return false;
    NewInput(*Input++);
    InputLen--;
    Branch -= int(BranchCount);
    Position -= BranchCount;
    return true;
  }

  // Converts InputLen samples into Output, which has room for at least
  // ceil(InputLen * RateRatio) + 2 samples. Returns the number written. Any
  // split of a stream into calls gives the same output stream.
  int Process(const Type* Input, unsigned InputLen, Type* Output) {
    int Produced = 0;
    const int Branches = int(BranchCount);
    for (;;) {
      if (LeftReady) {
        int Branch = FloorToInt(Position) + 1;
        if (!TakeInputFor(Branch, Input, InputLen)) break;
        RightValue = Convolute(unsigned(Branch));
        Output[Produced++] = Blend(Branch);
        LeftReady = 0;
      } else {
        int Branch = FloorToInt(Position + Step);
        if (!TakeInputFor(Branch, Input, InputLen)) break;
        Position += Step;
        // When the right-hand branch needs no newer input, both values come
        // from one run over the history and the output is made at once.
        const int Right = FloorToInt(Position) + 1;
        if (Right < Branches) {
          ConvolutePair(unsigned(Branch), unsigned(Right), LeftValue, RightValue);
          Output[Produced++] = Blend(Right);
          continue;
        }
        LeftValue = Convolute(unsigned(Branch));
        LeftReady = 1;
      }
    }
    return Produced;
  }

  // Appends the output to Output; -1 when the sequence cannot grow.
  int Process(const Type* Input, unsigned InputLen, Seq<Type>& Output) {
    const double Extra = std::ceil(InputLen * RateRatio + 2.0);
    const double Need = Output.Length + Extra;
    if (!(Need <= double(UINT32_MAX))) return -1;
    if (Output.EnsureSpace(size_t(Need))) return -1;
    const int Produced = Process(Input, InputLen, Output.Items + Output.Length);
    Output.Length += uint32_t(Produced);
    return Produced;
  }

 private:
  // int(std::floor(x)) for the small positions used here, without a call.
  static int FloorToInt(double x) {
    const int Truncated = int(x);
    return x < Truncated ? Truncated - 1 : Truncated;
  }

  // The output between LeftValue and RightValue, whose branch is RightBranch.
  Type Blend(int RightBranch) const {
    const double Weight = RightBranch - Position;
    return Type(Weight * LeftValue + (1.0 - Weight) * RightValue);
  }

  int Fail() {
    Free();
    return -1;
  }
};
