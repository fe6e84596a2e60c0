/*
 * Builds JSON text by hand. JsonObject appends each member to one growing string, with keys and
 * text values passing through JsonString and numbers through JsonNumber. JsonString walks its
 * input one UTF-8 sequence at a time, copying valid multi-byte sequences unchanged.
 */
#include "tools/json.h"

#include <cmath>
#include <cstdio>

namespace cli {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  unsigned min = 0;
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  // The shift leaves just the payload bits of the first byte. For C3 A9, n is 2 and the mask 0x1F,
  // giving 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
  unsigned c = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past the Unicode
  // range, and surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = Utf8Length(s, i);
    if (n == 0) {
      out += "\\ufffd";
      // Skips a single byte, so a valid character right after a damaged one is still found.
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    ++i;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(b));
          out += esc;
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Six significant digits: 1234567 becomes 1.23457e+06.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void JsonObject::Key(std::string_view key) {
  // The body starts as "{", so a length above 1 means that a member is already there and needs a
  // comma after it.
  if (body_.size() > 1) body_ += ",";
  body_ += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view utf8_value) {
  Key(key);
  body_ += JsonString(utf8_value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, double value) {
  Key(key);
  body_ += JsonNumber(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

}  // namespace cli
