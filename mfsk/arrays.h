#pragma once
// Raw owned arrays of the MFSK classes.
//
// How the toolkit reports failure (one rule for every class in mfsk/):
// - Preset() returns 0, or -1 when its settings cannot be used or its storage
//   cannot be had; it has then called Free(), so the object owns nothing and
//   its per-sample calls must not be made until a later Preset succeeds.
// - ReallocArray returns 0, or 1 (not -1) with the pointer null.
// - Per-sample and per-block calls (Process, Input, Output, GetChar) never
//   allocate; they report "nothing yet" or "full" by a zero count.
// - Nothing throws; a class never prints.
//
// Every MFSK object keeps its working storage in bare heap arrays that it
// allocates in Preset and releases in Free. ReallocArray is the one place
// where such an array is obtained: it never throws, and reports storage that
// cannot be had (including a byte size that does not fit in 32 bits) by a
// non-zero result, leaving the pointer null.
#include <cstddef>
#include <cstdint>
#include <new>

// Replaces *Array by a new array of Count elements; the old contents are not
// kept. Class element types are destroyed (old) and default-constructed (new);
// element types without a constructor (numbers, Cmpx, LowPass3_Filter) are
// left uninitialised. Returns 0, or 1 with *Array null when the storage cannot
// be had.
template <class Type>
int ReallocArray(Type** Array, size_t Count) {
  delete[] *Array;
  *Array = nullptr;
  if (Count > UINT32_MAX / sizeof(Type)) return 1;  // byte size beyond 32 bits
  try {
    *Array = new (std::nothrow) Type[Count];
  } catch (...) {  // a throwing element constructor (none of ours throws)
    *Array = nullptr;
  }
  return *Array == nullptr ? 1 : 0;
}

// Sets Count elements to zero (+0.0 for doubles).
template <class Type>
void ClearArray(Type* Array, size_t Count) {
  for (size_t Idx = 0; Idx < Count; Idx++) Array[Idx] = 0;
}
