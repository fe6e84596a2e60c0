#pragma once
// Moving sum over the last Span inputs, kept by adding the new value and
// removing the oldest (never recomputed).
#include <cstdint>

#include "mfsk/arrays.h"

template <class Type, class InpType>
class BoxFilter {
 public:
  uint32_t Span;    // values summed, >= 1; set by the owner before Preset
  Type* Taps;       // the last Span inputs, oldest at TapPos
  uint32_t TapPos;  // the oldest value, replaced by the next input
  Type Sum;         // output: sum of the last Span inputs since Clear

  BoxFilter() : Span(0), Taps(nullptr), TapPos(0), Sum(0) {}
  ~BoxFilter() { Free(); }
  BoxFilter(const BoxFilter&) = delete;
  BoxFilter& operator=(const BoxFilter&) = delete;

  // Allocates Span taps and clears. 0, or -1 with the taps released.
  int Preset() {
    if (ReallocArray(&Taps, Span)) {
      Free();
      return -1;
    }
    Clear();
    return 0;
  }

  void Clear() {
    ClearArray(Taps, Span);
    TapPos = 0;
    Sum = 0;
  }

  void Free() {
    delete[] Taps;
    Taps = nullptr;
  }

  void Process(InpType Input) {
    Sum -= Taps[TapPos];
    Sum += Input;
    Taps[TapPos] = Input;
    TapPos++;
    if (TapPos >= Span) TapPos -= Span;
  }
};
