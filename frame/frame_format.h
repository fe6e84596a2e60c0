#pragma once
// The message frame inside the character stream, defined once for everything that
// makes, finds or checks frames: the link (framing and the frame machine), the modem
// (the pilot a deep receiver acquires on, the check digits it decides among) and the
// measuring tools.
//
//   kStartMarker  body (the text in the shift code)  kEndMarker  four check digits
//
// The check digits are the CRC-16/X.25 of the text as four upper-case hex digits.
// A message may ask for a confirmation with a trailer after them, and the confirmation
// is a frame of its own kind (below).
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

// ---------------------------------------------------------------- delivery confirmation
//
// A message sent with confirmation carries a trailer after its check digits:
//
//   ... kEndMarker  four check digits  kTrailerMarker  four trailer codes
//
// and a station that passed it answers with a confirmation frame, a transmission of its
// own:
//
//   kConfirmationMarker  seven confirmation codes
//
// Old stations see neither. A frame machine of any earlier version takes a frame from its
// start marker to the fourth check digit and then only slides its window of five codes
// until it holds a start marker again; the trailer and the confirmation hold no 22, so
// they never make a start marker, and a confirmation never ends a frame an old station
// has open (no end marker). A deep receiver of any version acquires transmissions on the
// blocks a message opens with (the start marker's 22 alone in the first block, then its
// 15s); a confirmation's transmission opens with whole blocks of its own marker's codes
// (the transmitter fills its first block, FrameSender), chosen so that its blocks' tones
// agree with a message's opening blocks, or with idle blocks, no more than chance has
// them agree, at any time and tone shift and for every tone count of the modes (the
// frame format tests measure it): neither pilot is taken for the other.
//
// Both carry their values in codes of one alphabet, six bits a code: '0' (48) to 'o'
// (111), most significant bits first, with their own check (a CRC-16/X.25 over the
// values, cut to the bits there is room for), so noise that happens to follow a frame or
// to look like a marker is not taken for either.

inline constexpr std::uint8_t kTrailerMarker = 29;  // a code no character uses
inline constexpr int kTrailerCodes = 4;             // after the marker: 24 bits
inline constexpr std::array<std::uint8_t, 8> kConfirmationMarker = {118, 32, 33, 117, 37, 116, 115, 33};
inline constexpr int kConfirmationCodes = 7;        // after the marker: 42 bits
inline constexpr int kCodeAlphabetFirst = '0';
inline constexpr int kCodeAlphabetSize = 64;
// Message numbers run 0..kMessageNumberMask (12 bits) and wrap.
inline constexpr std::uint16_t kMessageNumberMask = 0x0FFF;

// The value of an alphabet code, -1 for any other code.
constexpr int CodeValue(int code) {
  return code >= kCodeAlphabetFirst && code < kCodeAlphabetFirst + kCodeAlphabetSize ? code - kCodeAlphabetFirst : -1;
}
constexpr std::uint8_t ValueCode(std::uint64_t value) {
  return static_cast<std::uint8_t>(kCodeAlphabetFirst + (value & (kCodeAlphabetSize - 1)));
}

// What a trailer says: the message's number, and whether a confirmation is asked.
struct Trailer {
  std::uint16_t number = 0;
  bool confirm = true;
  bool operator==(const Trailer&) const = default;
};

// What a confirmation says: the check value and number of the message it confirms, and
// the SNR the message was heard at (dB in 2500 Hz, whole dB: -31..+25; at_least: a lower
// limit, +20..+25; known false: not measured).
struct Confirmation {
  std::uint16_t crc = 0;
  std::uint16_t number = 0;
  int snr_db = 0;
  bool snr_known = false;
  bool snr_at_least = false;
  bool operator==(const Confirmation&) const = default;
};

namespace detail {

constexpr std::uint16_t CheckOf(const std::uint8_t* bytes, int n) {
  std::uint16_t crc = 0xFFFF;
  for (int i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ bytes[i]);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
  }
  return static_cast<std::uint16_t>(~crc);
}

// The trailer's check binds it to the message: the frame's check value is in it.
constexpr std::uint16_t TrailerCheck(std::uint16_t crc, std::uint16_t number, std::uint8_t flags) {
  const std::uint8_t bytes[6] = {'T', static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc & 0xFF),
                                 static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF), flags};
  return static_cast<std::uint16_t>(CheckOf(bytes, 6) & 0x3FF);
}

constexpr std::uint8_t ConfirmationCheck(std::uint64_t values34) {
  std::uint8_t bytes[6] = {'C', 0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) bytes[1 + i] = static_cast<std::uint8_t>((values34 >> (8 * (4 - i))) & 0xFF);
  return static_cast<std::uint8_t>(CheckOf(bytes, 6) & 0xFF);
}

// The SNR as six bits: 0..56 for -31..+25 dB, 57..62 for a lower limit of +20..+25 dB
// (a receiver's reading above what it measures within 1 dB, or anything above +25),
// 63 for none.
constexpr std::uint64_t SnrBits(const Confirmation& c) {
  if (!c.snr_known) return 63;
  if (c.snr_at_least || c.snr_db > 25) {
    const int limit = c.snr_db < 20 ? 20 : c.snr_db > 25 ? 25 : c.snr_db;
    return static_cast<std::uint64_t>(57 + limit - 20);
  }
  const int v = c.snr_db < -31 ? -31 : c.snr_db;
  return static_cast<std::uint64_t>(v + 31);
}

}  // namespace detail

// The trailer's codes after the check digits of a message whose check value is `crc`:
// the marker and kTrailerCodes codes (number 12 bits, flags 2, check 10).
constexpr std::array<std::uint8_t, 1 + kTrailerCodes> TrailerCodes(std::uint16_t crc, const Trailer& t) {
  const std::uint16_t number = static_cast<std::uint16_t>(t.number & kMessageNumberMask);
  const std::uint8_t flags = t.confirm ? 1 : 0;
  const std::uint64_t bits = (std::uint64_t{number} << 12) | (std::uint64_t{flags} << 10) | detail::TrailerCheck(crc, number, flags);
  std::array<std::uint8_t, 1 + kTrailerCodes> out{};
  out[0] = kTrailerMarker;
  for (int i = 0; i < kTrailerCodes; ++i) out[static_cast<std::size_t>(1 + i)] = ValueCode(bits >> (6 * (kTrailerCodes - 1 - i)));
  return out;
}

// The trailer the kTrailerCodes codes after its marker carry, for a message whose check
// value is `crc`; false when they are not one (a code outside the alphabet, flags no
// version knows, a check that fails).
template <class Codes>
constexpr bool ReadTrailer(std::uint16_t crc, const Codes& codes, Trailer& out) {
  std::uint64_t bits = 0;
  for (int i = 0; i < kTrailerCodes; ++i) {
    const int v = CodeValue(static_cast<int>(codes[static_cast<std::size_t>(i)]));
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint64_t>(v);
  }
  const auto number = static_cast<std::uint16_t>(bits >> 12);
  const auto flags = static_cast<std::uint8_t>((bits >> 10) & 3);
  if (flags > 1 || (bits & 0x3FF) != detail::TrailerCheck(crc, number, flags)) return false;
  out = Trailer{number, flags == 1};
  return true;
}

// The confirmation's codes after its marker (check value 16 bits, number 12, SNR 6,
// check 8).
constexpr std::array<std::uint8_t, kConfirmationCodes> ConfirmationCodes(const Confirmation& c) {
  const std::uint64_t values = (std::uint64_t{c.crc} << 18) | (static_cast<std::uint64_t>(c.number & kMessageNumberMask) << 6) |
                               detail::SnrBits(c);
  const std::uint64_t bits = (values << 8) | detail::ConfirmationCheck(values);
  std::array<std::uint8_t, kConfirmationCodes> out{};
  for (int i = 0; i < kConfirmationCodes; ++i)
    out[static_cast<std::size_t>(i)] = ValueCode(bits >> (6 * (kConfirmationCodes - 1 - i)));
  return out;
}

// The confirmation the kConfirmationCodes codes after its marker carry; false when they
// are not one.
template <class Codes>
constexpr bool ReadConfirmation(const Codes& codes, Confirmation& out) {
  std::uint64_t bits = 0;
  for (int i = 0; i < kConfirmationCodes; ++i) {
    const int v = CodeValue(static_cast<int>(codes[static_cast<std::size_t>(i)]));
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint64_t>(v);
  }
  const std::uint64_t values = bits >> 8;
  if ((bits & 0xFF) != detail::ConfirmationCheck(values)) return false;
  Confirmation c;
  c.crc = static_cast<std::uint16_t>(values >> 18);
  c.number = static_cast<std::uint16_t>((values >> 6) & kMessageNumberMask);
  const int snr = static_cast<int>(values & 63);
  c.snr_known = snr != 63;
  c.snr_at_least = snr >= 57 && snr <= 62;
  c.snr_db = snr == 63 ? 0 : c.snr_at_least ? 20 + snr - 57 : snr - 31;
  out = c;
  return true;
}

// True when the last kConfirmationMarker.size() codes, oldest first, are the
// confirmation marker, one of them wrong at most (the confirmation's own check decides).
template <class Codes>
constexpr bool HoldsConfirmationMarker(const Codes& last_eight) {
  int wrong = 0;
  for (std::size_t i = 0; i < kConfirmationMarker.size(); ++i)
    if (static_cast<int>(last_eight[i]) != kConfirmationMarker[i]) ++wrong;
  return wrong <= 1 && static_cast<int>(last_eight[kConfirmationMarker.size() - 1]) == kConfirmationMarker.back();
}

}  // namespace frame
