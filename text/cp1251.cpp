/*
 * The run-time side of the conversion: two ways in from UTF-8, one refusing and one substituting,
 * and the way back.
 */
#include "text/cp1251.h"

namespace text {

std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8, Utf8ToCp1251Error* error) {
  std::string out;
  out.reserve(utf8.size());
  const Utf8ToCp1251Error result = ConvertUtf8ToCp1251(utf8, [&out](char b) { out += b; });
  if (error != nullptr) *error = result;
  // The bytes converted before the problem are dropped, never returned as a partial text.
  if (result.kind != Utf8ToCp1251Error::Kind::kNone) return std::nullopt;
  return out;
}

std::string Utf8ToCp1251Lossy(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    if (!DecodeUtf8(utf8, i, c)) {
      out += '?';
      // A failed decode leaves i in place, so without this step the loop would never end.
      ++i;
      continue;
    }
    const int b = UnicodeToCp1251(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace text
