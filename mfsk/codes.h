#pragma once
// Gray code pair that maps symbols to tones, and small scalar helpers.
#include <climits>
#include <cstdint>

// x XOR (x >> 1)
template <class Type>
Type GrayCode(Type Binary) {
  return Type(Binary ^ (Binary >> 1));
}

// The value whose Gray code is Gray (inverse of GrayCode for every value of Type).
template <class Type>
Type BinaryCode(Type Gray) {
  Type Binary = Gray;
  for (unsigned Shift = sizeof(Type) * CHAR_BIT / 2; Shift; Shift /= 2) Binary = Type(Binary ^ (Binary >> Shift));
  return Binary;
}

// 2 to the power Power, for Power 0..31.
unsigned Exp2(unsigned Power);

// How many times Value can be halved while above 1: floor(log2) for Value >= 1,
// 0 for Value 0.
unsigned Log2(unsigned Value);

// Low when Low > Value, else High when Value > High, else Value (NaN passes).
double clamp(double Value, double Low, double High);

// The tone count and bandwidth both MFSK chains accept: 2..256 tones and
// 125..2000 Hz (each chain then rounds down to its own grid).
uint32_t ClampToneCount(uint32_t Tones);
uint32_t ClampBandwidthHz(uint32_t BandwidthHz);
