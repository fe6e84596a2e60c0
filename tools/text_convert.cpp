#include "tools/text_convert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/character_code.h"
#include "link/link_controller.h"
#include "platform/cp1251.h"
#include "station/station.h"

namespace cli {
namespace {

// Decodes one UTF-8 sequence at s[i] and advances i; false when malformed
// (overlong forms, surrogates and values above U+10FFFF included).
bool NextCodePoint(std::string_view s, size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += static_cast<size_t>(extra) + 1;
  return true;
}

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
    if (!NextCodePoint(utf8, i, c)) return "malformed UTF-8 at byte " + std::to_string(start + 1);
    const std::string_view seq = utf8.substr(start, i - start);
    const int byte = platform::UnicodeToCp1251(c);
    if (byte < 0)
      return "character " + std::to_string(index) + ", " + Describe(c, seq) + ", has no Windows-1251 byte";
    int pair[2] = {byte, 0};
    const int n = KodirowkaW(pair, &shift);
    if (n == 0)
      return "character " + std::to_string(index) + ", " + Describe(c, seq) +
             ", cannot be carried by the character code";
    codes += static_cast<size_t>(n);
    cp1251.push_back(static_cast<char>(byte));
  }
  if (cp1251.empty()) return "the text is empty";
  if (cp1251.size() > kMaxTextBytes)
    return "the text has " + std::to_string(cp1251.size()) + " characters; at most " +
           std::to_string(kMaxTextBytes) + " fit in a message";
  // The frame and its end code must fit on the transmit ring, which holds
  // one code less than its slot count.
  const size_t room = static_cast<size_t>(decltype(Station::CBufer)::kSlotCount - 1 - LinkController::kFrameOverhead);
  if (codes > room)
    return "the text needs " + std::to_string(codes) + " codes; at most " + std::to_string(room) +
           " fit in a message";
  return "";
}

std::string Cp1251ToUtf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(cp1251); }

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), prev[j] + 1, cur[j - 1] + 1});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace cli
