#pragma once
// Fast Hadamard transform pair that carries the block code.
// FHT applied after IFHT gives Len times the vector IFHT started from.
#include <cstddef>

// Forward transform in place, no scaling; Len a power of two.
template <class Type>
void FHT(Type* Data, size_t Len) {
  for (size_t Step = 1; Step < Len; Step *= 2)
    for (size_t Ptr = 0; Ptr < Len; Ptr += 2 * Step)
      for (size_t Idx = Ptr; Idx < Ptr + Step; Idx++) {
        const Type Bit1 = Data[Idx];
        const Type Bit2 = Data[Idx + Step];
        Data[Idx] = Type(Bit2 + Bit1);
        Data[Idx + Step] = Type(Bit2 - Bit1);
      }
}

// Inverse transform in place; Len a power of two. For signed char the
// arithmetic wraps around in 8 bits.
template <class Type>
void IFHT(Type* Data, size_t Len) {
  for (size_t Step = Len / 2; Step; Step /= 2)
    for (size_t Ptr = 0; Ptr < Len; Ptr += 2 * Step)
      for (size_t Idx = Ptr; Idx < Ptr + Step; Idx++) {
        const Type Bit1 = Data[Idx];
        const Type Bit2 = Data[Idx + Step];
        Data[Idx] = Type(Bit1 - Bit2);
        Data[Idx + Step] = Type(Bit1 + Bit2);
      }
}
