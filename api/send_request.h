#pragma once
// A text a client asks to send, checked as the window checks the upper pane: the
// stand-ins put in ("№", guillemets, dashes, ...), anything else the character code
// cannot carry refused by name, and a text longer than one message carries refused.
#include <string>
#include <string_view>

#include "api/protocol.h"

namespace api {

struct SendCheck {
  std::string cp1251;        // the text as it goes on the air (Windows-1251)
  bool changed = false;      // stand-ins were put in
  const char* code = nullptr;  // an error code (protocol.h) when refused, else nullptr
  std::string error;         // why, Russian, UTF-8
  Json characters = Json::array();  // the characters refused: {"char": "😀", "code": "U+1F600"}
};

// The most characters a refusal names.
inline constexpr std::size_t kRefusedNamed = 16;

SendCheck CheckSendText(std::string_view utf8);

}  // namespace api
