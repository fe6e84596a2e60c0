#include "tools/text_convert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/character_code.h"
#include "link/frame_sender.h"
#include "station/transmit_path.h"
#include "link/send_text.h"
#include "text/cp1251.h"
#include "text/utf8.h"

namespace cli {
namespace {

std::string Describe(char32_t c, std::string_view utf8) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string out = code;
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) out += " \"" + std::string(utf8) + "\"";
  return out;
}

}  // namespace

std::string Utf8ToSendableCp1251(std::string_view utf8, std::string& cp1251) {
  cp1251.clear();
  size_t i = 0;
  size_t index = 0;  // character number, from 1
  int shift = kShiftLatin;
  size_t codes = 0;
  while (i < utf8.size()) {
    ++index;
    const size_t start = i;
    char32_t c = 0;
    if (!text::DecodeUtf8(utf8, i, c)) return "malformed UTF-8 at byte " + std::to_string(start + 1);
    const std::string_view seq = utf8.substr(start, i - start);
    const int byte = text::UnicodeToCp1251(c);
    if (byte < 0)
      return "character " + std::to_string(index) + ", " + Describe(c, seq) + ", has no Windows-1251 byte";
    // The window's own check; the window puts in stand-ins first, this tool refuses.
    if (!IsCarried(static_cast<unsigned char>(byte)))
      return "character " + std::to_string(index) + ", " + Describe(c, seq) +
             ", cannot be carried by the character code";
    int pair[2] = {byte, 0};
    codes += static_cast<size_t>(EncodeCharacter(pair, &shift));
    cp1251.push_back(static_cast<char>(byte));
  }
  if (cp1251.empty()) return "the text is empty";
  if (cp1251.size() > kMaxTextBytes)
    return "the text has " + std::to_string(cp1251.size()) + " characters; at most " +
           std::to_string(kMaxTextBytes) + " fit in a message";
  // The frame and its end code must fit on the transmit ring, which holds
  // one code less than its slot count.
  const size_t room = static_cast<size_t>(decltype(TransmitPath::codes)::kSlotCount - 1 - FrameSender::kFrameOverhead);
  if (codes > room)
    return "the text needs " + std::to_string(codes) + " codes; at most " + std::to_string(room) +
           " fit in a message";
  return "";
}

std::string Cp1251ToUtf8(std::string_view cp1251) { return text::Cp1251ToUtf8(cp1251); }

}  // namespace cli
