/*
 * Translates between Windows-1251 bytes and 7-bit codes, one character per call. Both directions
 * use a pair of tables built at compile time from one letter list, so they cannot disagree. The
 * only state is the caller's shift, which must pass unchanged from one call to the next within a
 * frame.
 */
#include "link/character_code.h"

#include <array>

namespace {

// The 66 Cyrillic letters of Windows-1251 and their codes in the Cyrillic
// state: a Latin letter code (65..90, 97..122) or a control code.
struct Letter {
  unsigned char byte;
  unsigned char code;
};

constexpr Letter kLetters[] = {
    {192, 65},  {193, 66},  {194, 87},  {195, 71},  {196, 68},  {197, 69},  {168, 28},  {198, 86},
    {199, 90},  {200, 73},  {201, 74},  {202, 75},  {203, 76},  {204, 77},  {205, 78},  {206, 79},
    {207, 80},  {208, 82},  {209, 83},  {210, 84},  {211, 85},  {212, 70},  {213, 72},  {214, 67},
    {215, 11},  {216, 12},  {217, 81},  {218, 16},  {219, 89},  {220, 88},  {221, 17},  {222, 18},
    {223, 19},  {224, 97},  {225, 98},  {226, 119}, {227, 103}, {228, 100}, {229, 101}, {184, 27},
    {230, 118}, {231, 122}, {232, 105}, {233, 106}, {234, 107}, {235, 108}, {236, 109}, {237, 110},
    {238, 111}, {239, 112}, {240, 114}, {241, 115}, {242, 116}, {243, 117}, {244, 102}, {245, 104},
    {246, 99},  {247, 20},  {248, 21},  {249, 113}, {250, 24},  {251, 121}, {252, 120}, {253, 25},
    {254, 26},  {255, 23},
};
static_assert(sizeof(kLetters) / sizeof(kLetters[0]) == 66);

// Zero can mean "none" because no letter has byte 0 or code 0.
struct Tables {
  std::array<unsigned char, 256> encode{};  // Cyrillic byte -> code, 0 if not a letter
  std::array<unsigned char, 128> decode{};  // code -> Cyrillic byte, 0 if none
};

constexpr Tables MakeTables() {
  Tables t;
  for (const Letter& l : kLetters) {
    t.encode[l.byte] = l.code;
    t.decode[l.code] = l.byte;
  }
  return t;
}

constexpr Tables kTables = MakeTables();

constexpr bool IsTextControl(int b) { return b == 8 || b == 9 || b == 10 || b == 13; }
constexpr bool IsSymbol(int b) { return (b >= 32 && b <= 64) || (b >= 91 && b <= 96) || (b >= 123 && b <= 126); }
constexpr bool IsLatinLetter(int b) { return (b >= 65 && b <= 90) || (b >= 97 && b <= 122); }
// Leaves out 14 and 15, the shifts, and 22, the marker code.
constexpr bool IsLetterControlCode(int c) { return c == 11 || c == 12 || (c >= 16 && c <= 21) || (c >= 23 && c <= 28); }

}  // namespace

int EncodeCharacter(int* codes, int* shift) {
  const int b = codes[0];
  // Also keeps the table index below in range.
  if (b < 0 || b > 255) return 0;
  if (IsTextControl(b) || IsSymbol(b)) return 1;  // codes[0] already holds it
  if (IsLatinLetter(b)) {
    if (*shift == kShiftLatin) return 1;
    // The shift goes first so that the receiver changes state before the letter. From the Latin
    // state, bytes 192, 193 give 14, 65 and then just 66.
    codes[0] = kShiftIn;
    codes[1] = b;
    *shift = kShiftLatin;
    return 2;
  }
  const int code = kTables.encode[static_cast<unsigned>(b)];
  if (code == 0) return 0;  // not carried
  if (*shift == kShiftCyrillic) {
    codes[0] = code;
    return 1;
  }
  codes[0] = kShiftOut;
  codes[1] = code;
  *shift = kShiftCyrillic;
  return 2;
}

int DecodeCharacter(int code, int* shift) {
  if (code >= 32 && code <= 126) {
    // The same code depends on the state: 65 is byte 65 in Latin, 192 in Cyrillic.
    if (*shift == kShiftCyrillic && IsLatinLetter(code)) return kTables.decode[static_cast<unsigned>(code)];
    return code;
  }
  if (IsTextControl(code)) return code;
  // These codes have one meaning, so the state is not consulted: 28 gives 168 even in the Latin
  // state.
  if (IsLetterControlCode(code)) return kTables.decode[static_cast<unsigned>(code)];
  if (code == kShiftOut) {
    *shift = kShiftCyrillic;
    return 0;
  }
  if (code == kShiftIn) {
    *shift = kShiftLatin;
    return 0;
  }
  // Code 22, other unused controls and anything above 126 end here, with the shift kept.
  return 0;
}
