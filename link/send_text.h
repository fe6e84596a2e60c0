#pragma once
// What may go into a frame: the Windows-1251 bytes the character code carries,
// and the one table of stand-ins for common characters it does not carry
// (typographic quotes, dashes, the numero sign, ...). The window puts the
// stand-ins into its text before sending, so the operator sees what goes on
// the air; veskor-cli refuses what the code does not carry.
#include <cstddef>
#include <string>
#include <string_view>

// True when the character code carries the Windows-1251 byte.
bool IsCarried(unsigned char byte);

// The carried stand-in for a byte the code does not carry ("N" for the
// numero sign, "\"" for guillemets, ...; "" for the soft hyphen), or nullptr
// when there is no obvious one. A carried byte has none either.
const char* CarriedStandIn(unsigned char byte);

// A text made ready for sending.
struct SendableText {
  std::string text;         // with every stand-in put in
  bool changed = false;     // some stand-in was put in
  bool refused = false;     // a byte has neither a place in the code nor a stand-in
  unsigned char bad = 0;    // the first such byte (0 when the character has none in Windows-1251)
  char32_t bad_char = 0;    // the first such character, Unicode
  std::size_t bad_at = 0;   // its position in the original text, from 0 (bytes)
};

// Puts in the stand-ins and finds the first byte that cannot be sent.
SendableText MakeSendable(std::string_view cp1251);

// The same for a text as the window holds it, UTF-8: a character without a
// Windows-1251 byte (an emoji, a CJK character) cannot be sent either, and is
// never turned into anything else; malformed UTF-8 counts as U+FFFD.
SendableText MakeSendableUtf8(std::string_view utf8);
