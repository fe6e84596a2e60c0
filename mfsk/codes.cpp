#include "mfsk/codes.h"

unsigned Exp2(unsigned Power) { return Power < 32 ? 1u << Power : 0u; }

unsigned Log2(unsigned Value) {
  unsigned Bits = 0;
  while (Value > 1) {
    Value /= 2;
    Bits++;
  }
  return Bits;
}

double clamp(double Value, double Low, double High) {
  if (Low > Value) return Low;
  if (Value > High) return High;
  return Value;
}
