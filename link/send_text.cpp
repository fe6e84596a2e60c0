#include "link/send_text.h"

#include "link/character_code.h"
#include "text/cp1251.h"
#include "text/utf8.h"

namespace {

struct StandIn {
  unsigned char byte;  // Windows-1251
  const char* text;    // carried bytes only
};

// Characters with an obvious equivalent among the carried ones. Letters of
// other Cyrillic alphabets have none: a substitute would change the word.
constexpr StandIn kStandIns[] = {
    {0x82, "'"},    // single low-9 quotation mark
    {0x84, "\""},   // double low-9 quotation mark
    {0x85, "..."},  // horizontal ellipsis
    {0x88, "EUR"},  // euro sign
    {0x8B, "'"},    // single left-pointing angle quotation mark
    {0x91, "'"},    // left single quotation mark
    {0x92, "'"},    // right single quotation mark
    {0x93, "\""},   // left double quotation mark
    {0x94, "\""},   // right double quotation mark
    {0x95, "*"},    // bullet
    {0x96, "-"},    // en dash
    {0x97, "-"},    // em dash
    {0x99, "TM"},   // trade mark sign
    {0x9B, "'"},    // single right-pointing angle quotation mark
    {0xA0, " "},    // no-break space
    {0xA6, "|"},    // broken bar
    {0xA9, "(C)"},  // copyright sign
    {0xAB, "\""},   // left-pointing double angle quotation mark
    {0xAD, ""},     // soft hyphen: invisible, dropped
    {0xAE, "(R)"},  // registered sign
    {0xB1, "+-"},   // plus-minus sign
    {0xB7, "."},    // middle dot
    {0xB9, "N"},    // numero sign
    {0xBB, "\""},   // right-pointing double angle quotation mark
};

}  // namespace

bool IsCarried(unsigned char byte) {
  int codes[2] = {byte, 0};
  int shift = kShiftLatin;
  return EncodeCharacter(codes, &shift) != 0;
}

const char* CarriedStandIn(unsigned char byte) {
  for (const StandIn& s : kStandIns)
    if (s.byte == byte) return s.text;
  return nullptr;
}

namespace {

void Refuse(SendableText& out, unsigned char byte, char32_t ch, std::size_t at) {
  if (out.refused) return;
  out.refused = true;
  out.bad = byte;
  out.bad_char = ch;
  out.bad_at = at;
}

// One character of Windows-1251 into `out`: itself, its stand-in, or refused.
void Take(SendableText& out, unsigned char b, std::size_t at) {
  if (IsCarried(b)) {
    out.text.push_back(static_cast<char>(b));
    return;
  }
  const char* stand_in = CarriedStandIn(b);
  if (stand_in == nullptr) {
    Refuse(out, b, text::Cp1251ToUnicode(b), at);
    out.text.push_back(static_cast<char>(b));
    return;
  }
  out.text += stand_in;
  out.changed = true;
}

}  // namespace

SendableText MakeSendable(std::string_view cp1251) {
  SendableText out;
  out.text.reserve(cp1251.size());
  for (std::size_t i = 0; i < cp1251.size(); ++i) Take(out, static_cast<unsigned char>(cp1251[i]), i);
  return out;
}

SendableText MakeSendableUtf8(std::string_view utf8) {
  SendableText out;
  out.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    char32_t c = 0;
    if (!text::DecodeUtf8(utf8, i, c)) {
      Refuse(out, 0, 0xFFFD, at);
      ++i;
      continue;
    }
    const int byte = text::UnicodeToCp1251(c);
    if (byte < 0) {
      Refuse(out, 0, c, at);
      continue;
    }
    Take(out, static_cast<unsigned char>(byte), at);
  }
  return out;
}
