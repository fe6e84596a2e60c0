/*
 * Stateless integer power-of-two and range-limiting helpers, which receiver setup uses to bring
 * its settings onto a power-of-two grid.
 */
#include "mfsk/codes.h"

// Shifting by the type's full width or more is undefined, hence the guard.
unsigned Exp2(unsigned Power) { return Power < 32 ? 1u << Power : 0u; }

unsigned Log2(unsigned Value) {
  unsigned Bits = 0;
  // For example, 10 goes 5, 2, 1 and gives 3.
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

uint32_t ClampToneCount(uint32_t Tones) {
  if (Tones <= 1) return 2;
  return Tones > 256 ? 256 : Tones;
}

uint32_t ClampBandwidthHz(uint32_t BandwidthHz) {
  if (BandwidthHz <= 124) return 125;
  return BandwidthHz > 2000 ? 2000 : BandwidthHz;
}
