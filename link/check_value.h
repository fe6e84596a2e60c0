#pragma once
// The 16-bit check value of a message text: CRC-16/X.25 (polynomial 0x1021
// bit-reversed as 0x8408, initial value 0xFFFF, reflected, final complement).
#include <cstdint>

// Check value of the text at `text`, `length` bytes long. The value always
// covers at least two bytes: a one-byte text is taken with a zero byte after
// it, and an empty text as two zero bytes. Those missing bytes are supplied
// here as zeros and never read from memory, so `text` may point at exactly
// `length` bytes (and may be null when length is 0).
uint16_t Crc16X25(const unsigned char* text, unsigned long length);
