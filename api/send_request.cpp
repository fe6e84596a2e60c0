#include "api/send_request.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/character_code.h"
#include "link/frame_sender.h"
#include "link/send_text.h"
#include "station/transmit_path.h"
#include "text/utf8.h"

namespace api {
namespace {

// Characters shown as themselves in a refusal; the others (controls, blanks) by code.
bool Visible(char32_t c) { return c > 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0xA0) && c != 0xAD; }

std::string CodeOf(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

// Every distinct character of `utf8` that cannot be sent, up to kRefusedNamed of them.
std::vector<char32_t> Refused(std::string_view utf8) {
  std::vector<char32_t> found;
  std::size_t from = 0;
  while (from < utf8.size() && found.size() < kRefusedNamed) {
    const SendableText t = MakeSendableUtf8(utf8.substr(from));
    if (!t.refused) break;
    std::size_t next = from + t.bad_at;
    char32_t c = 0;
    const std::size_t at = next;
    text::DecodeUtf8(utf8, next, c);
    if (next <= at) next = at + 1;
    if (std::find(found.begin(), found.end(), t.bad_char) == found.end()) found.push_back(t.bad_char);
    from = next;
  }
  return found;
}

// The codes a frame of `cp1251` needs on the transmit ring, its body only.
std::size_t BodyCodes(const std::string& cp1251) {
  std::size_t codes = 0;
  int shift = kShiftLatin;
  for (const char byte : cp1251) {
    int pair[2] = {static_cast<unsigned char>(byte), 0};
    codes += static_cast<std::size_t>(EncodeCharacter(pair, &shift));
  }
  return codes;
}

}  // namespace

SendCheck CheckSendText(std::string_view utf8) {
  SendCheck out;
  const SendableText sendable = MakeSendableUtf8(utf8);
  if (sendable.refused) {
    std::string named;
    for (const char32_t c : Refused(utf8)) {
      std::string shown;
      text::AppendUtf8(shown, c);
      out.characters.push_back(Json{{"char", shown}, {"code", CodeOf(c)}});
      if (!named.empty()) named += ", ";
      named += Visible(c) ? "\"" + shown + "\" (" + CodeOf(c) + ")" : "знак " + CodeOf(c);
    }
    out.code = code::kNotSendable;
    out.error = "Нельзя передать " + named + ": сообщение не отправлено";
    return out;
  }
  if (sendable.text.empty()) {
    out.code = code::kEmpty;
    out.error = "Нечего передавать: текст пуст";
    return out;
  }
  // What the transmit ring holds besides the frame's markers, digits and end code.
  const std::size_t room =
      static_cast<std::size_t>(decltype(TransmitPath::codes)::kSlotCount - 1 - FrameSender::kFrameOverhead);
  if (sendable.text.size() >= static_cast<std::size_t>(FrameSender::kSendTextLimit) || BodyCodes(sendable.text) > room) {
    out.code = code::kTextTooLong;
    out.error = "Текст длиннее, чем входит в одно сообщение (" + std::to_string(FrameSender::kSendTextLimit - 1) +
                " знаков и меньше)";
    return out;
  }
  out.cp1251 = sendable.text;
  out.changed = sendable.changed;
  return out;
}

}  // namespace api
