#pragma once
// Two-state shift code that carries Windows-1251 text over a 7-bit channel.
//
// In the Latin state Latin letters travel as themselves; in the Cyrillic state
// the same letter codes stand for Cyrillic letters and fourteen more Cyrillic
// letters use control codes. 14 shifts to Cyrillic, 15 back to Latin. Text
// controls (8, 9, 10, 13) and symbols (32..64, 91..96, 123..126) travel as
// themselves in either state. The code 22 belongs to no character: it is left
// to the frame markers.

// Shift states, owned by the caller and reset to kShiftLatin at every frame.
constexpr int kShiftLatin = 0;
constexpr int kShiftCyrillic = 1;

constexpr int kShiftOut = 14;  // to the Cyrillic state
constexpr int kShiftIn = 15;   // to the Latin state

// Encodes one text byte. codes[0] holds the byte (0..255) on entry; codes must
// have room for two elements. Returns the number of codes produced (0, 1 or 2),
// left in codes[0..] in sending order, and updates *shift. A byte the code
// does not carry yields 0 codes and leaves *shift unchanged.
int EncodeCharacter(int* codes, int* shift);

// Decodes one received code (its low 8 bits, 0..255). Returns the
// Windows-1251 byte of the character, or 0 when the code yields none (shift
// codes, noise), and updates *shift.
int DecodeCharacter(int code, int* shift);
