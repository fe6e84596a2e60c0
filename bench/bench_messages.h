#pragma once
// Messages for the measuring tools: random texts of the kind an operator
// sends, the codes the link puts on the air for them, and how the
// transmitter packs those codes into blocks.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_format.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "station/station_settings.h"

namespace bench {

// Printable Windows-1251 text the character code carries: Latin and
// Cyrillic letters, digits and a few symbols, words of 2 to 8 letters.
inline std::string RandomText(std::mt19937& rng, size_t length) {
  static const std::string latin = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  while (text.size() < length) {
    const bool cyrillic = rng() % 2 == 0;
    const size_t word = 2 + rng() % 7;
    for (size_t i = 0; i < word && text.size() < length; i++) {
      if (cyrillic)
        text.push_back(static_cast<char>(192 + rng() % 64));  // А..я
      else
        text.push_back(latin[rng() % latin.size()]);
    }
    if (text.size() < length) text.push_back(rng() % 5 == 0 ? ',' : ' ');
  }
  return text;
}

// The frame of a text as the link sends it: start marker, body in the
// character code, end marker, four hexadecimal digits of the check value.
inline std::vector<uint8_t> FrameCodes(const std::string& text) {
  std::vector<uint8_t> codes(frame::kStartMarker.begin(), frame::kStartMarker.end());
  int shift = kShiftLatin;
  for (unsigned char ch : text) {
    int c[2] = {ch, 0};
    const int n = EncodeCharacter(c, &shift);
    for (int k = 0; k < n; k++) codes.push_back(static_cast<uint8_t>(c[k]));
  }
  codes.push_back(frame::kEndMarker);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X",
                Crc16X25(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned long>(text.size())));
  for (int i = 0; i < 4; i++) codes.push_back(static_cast<uint8_t>(digits[i]));
  return codes;
}

// The codes as the transmitter sends them, Bits a block: the first code
// alone in the first block (the transmit path hands one code per symbol
// period and the first block begins at once), the others in order, the last
// block filled with NUL.
inline std::vector<uint8_t> TransmittedBlocks(const std::vector<uint8_t>& codes, uint32_t Bits) {
  std::vector<uint8_t> blocks(Bits, 0);
  blocks[0] = codes.empty() ? 0 : codes[0];
  for (size_t i = 1; i < codes.size(); i++) blocks.push_back(codes[i]);
  while (blocks.size() % Bits != 0) blocks.push_back(0);
  return blocks;
}

// A tool's --receiver: "both", "classic" or (anything else) "deep".
inline ReceiverChoice ParseReceivers(const std::string& name) {
  return name == "both" ? ReceiverChoice::Both : name == "classic" ? ReceiverChoice::Classic : ReceiverChoice::Deep;
}
inline const char* ReceiversName(ReceiverChoice r) {
  return r == ReceiverChoice::Both ? "both" : r == ReceiverChoice::Classic ? "classic" : "deep";
}

}  // namespace bench
