#pragma once
// The message frame inside the character stream, defined once for everything that
// makes, finds or checks frames: the link (framing and the frame machine), the modem
// (the pilot a deep receiver acquires on, the check digits it decides among) and the
// measuring tools.
//
//   kStartMarker  body (the text in the shift code)  kEndMarker  four check digits
//
// The check digits are the CRC-16/X.25 of the text as four upper-case hex digits.
// Standard library only; nothing here knows of a modem or of a thread.
#include <array>
#include <cstddef>
#include <cstdint>

namespace frame {

// The start marker: 22 and four times 15.
inline constexpr std::array<std::uint8_t, 5> kStartMarker = {22, 15, 15, 15, 15};
inline constexpr std::uint8_t kStartHead = kStartMarker[0];
inline constexpr std::uint8_t kStartTail = kStartMarker[1];
// The end marker (the same code as the start marker's head); four check digits follow it.
inline constexpr std::uint8_t kEndMarker = 22;
inline constexpr int kCheckDigitCount = 4;
// The digits the check value is written with, in their order of value.
inline constexpr std::array<char, 16> kCheckDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                      '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
// Codes a frame adds to its body: the start marker, the end marker and the digits.
inline constexpr int kFrameOverhead = static_cast<int>(kStartMarker.size()) + 1 + kCheckDigitCount;

constexpr bool IsCheckDigit(int code) { return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'F'); }

// True when the last five codes, oldest first, are the start marker.
template <class Codes>
constexpr bool HoldsStartMarker(const Codes& last_five) {
  for (std::size_t i = 0; i < kStartMarker.size(); ++i)
    if (static_cast<int>(last_five[i]) != kStartMarker[i]) return false;
  return true;
}

}  // namespace frame
