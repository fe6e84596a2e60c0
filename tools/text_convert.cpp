#include "tools/text_convert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/character_code.h"
#include "link/frame_sender.h"
#include "station/transmit_path.h"
#include "link/send_text.h"
#include "station/transmit_path.h"
#include "text/cp1251.h"
#include "text/utf8.h"

namespace cli {
namespace {

std::string Utf8Of(char32_t c) {
  std::string out;
  text::AppendUtf8(out, c);
  return out;
}

// "U+2116 «№»", or the code alone for an invisible or control character.
std::string Describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string out = code;
  const bool visible = c > 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0xA0) && c != 0xAD;
  if (visible) out += " «" + Utf8Of(c) + "»";
  return out;
}

// The character itself, or its code when it does not show.
std::string Shown(char32_t c) {
  const bool visible = c > 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0xA0) && c != 0xAD;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return visible ? Utf8Of(c) : std::string(code);
}

// The stand-ins MakeSendableUtf8 puts in for the characters of `utf8`, each once.
std::string StandInsOf(std::string_view utf8) {
  std::vector<char32_t> seen;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!text::DecodeUtf8(utf8, i, c)) return out;  // checked before
    const int byte = text::UnicodeToCp1251(c);
    if (byte < 0 || IsCarried(static_cast<unsigned char>(byte))) continue;
    const char* stand_in = CarriedStandIn(static_cast<unsigned char>(byte));
    if (stand_in == nullptr || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    if (!out.empty()) out += ", ";
    const std::string put = std::string(stand_in);
    out += Shown(c) + " → " + (put.empty() ? std::string("(убран)") : put == " " ? std::string("пробел") : put);
  }
  return out;
}

}  // namespace

std::string Utf8ToSendableCp1251(std::string_view utf8, std::string& cp1251, std::string* replaced) {
  cp1251.clear();
  if (replaced != nullptr) replaced->clear();
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    char32_t c = 0;
    if (!text::DecodeUtf8(utf8, i, c)) return "неверный UTF-8 в байте " + std::to_string(start + 1);
  }
  // The window's own rules: its stand-ins in, anything else it cannot send refused.
  const SendableText sendable = MakeSendableUtf8(utf8);
  if (sendable.refused) {
    size_t index = 1;  // the character's number, from 1
    for (size_t i = 0; i < sendable.bad_at; ++i) index += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    const char32_t c = sendable.bad_char;
    const bool has_byte = text::UnicodeToCp1251(c) >= 0;
    return "знак " + std::to_string(index) + ", " + Describe(c) +
           (has_byte ? ", не передаётся кодом знаков" : ", не имеет байта в Windows-1251");
  }
  cp1251 = sendable.text;
  if (cp1251.empty()) return "текст пуст";
  if (cp1251.size() > kMaxTextBytes)
    return "в тексте " + CountOf(static_cast<long long>(cp1251.size()), "знак", "знака", "знаков") +
           ", а в сообщение входит не больше " + std::to_string(kMaxTextBytes);
  // The frame and its end code must fit on the transmit ring, which holds
  // one code less than its slot count.
  size_t codes = 0;
  int shift = kShiftLatin;
  for (const char byte : cp1251) {
    int pair[2] = {static_cast<unsigned char>(byte), 0};
    codes += static_cast<size_t>(EncodeCharacter(pair, &shift));
  }
  const size_t room = static_cast<size_t>(decltype(TransmitPath::codes)::kSlotCount - 1 - FrameSender::kFrameOverhead);
  if (codes > room)
    return "тексту нужно " + CountOf(static_cast<long long>(codes), "код", "кода", "кодов") +
           ", а в сообщение входит не больше " + std::to_string(room);
  if (replaced != nullptr && sendable.changed) *replaced = StandInsOf(utf8);
  return "";
}

std::string Cp1251ToUtf8(std::string_view cp1251) { return text::Cp1251ToUtf8(cp1251); }

std::string VisibleControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x20 && b != '\n') {
      text::AppendUtf8(out, char32_t{0x2400} + b);
    } else if (b == 0x7F) {
      text::AppendUtf8(out, 0x2421);
    } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
      // U+0080..U+009F, the C1 controls (Windows-1251's unassigned 0x98 among
      // them): no pictures exist for them, so their code.
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(utf8[++i]));
      out += code;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string CountOf(long long n, const char* one, const char* few, const char* many) {
  const long long tens = n % 100, units = n % 10;
  const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
  return std::to_string(n) + " " + word;
}

}  // namespace cli
