/*
 * Runs each byte through eight shift steps, carrying the remainder from one byte to the next.
 */
#include "link/check_value.h"

namespace {

constexpr uint16_t kPolyReflected = 0x8408;

constexpr uint16_t Step(uint16_t crc, unsigned char byte) {
  crc = static_cast<uint16_t>(crc ^ byte);
  // Bits leave from the low end, so the reversed polynomial is applied whenever a 1 drops out.
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? static_cast<uint16_t>((crc >> 1) ^ kPolyReflected) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

}  // namespace

uint16_t Crc16X25(const unsigned char* text, unsigned long length) {
  uint16_t crc = 0xFFFF;
  for (unsigned long i = 0; i < length; ++i) crc = Step(crc, text[i]);
  // Short texts are padded with zero bytes to two.
  for (unsigned long i = length; i < 2; ++i) crc = Step(crc, 0);
  return static_cast<uint16_t>(~crc);
}
