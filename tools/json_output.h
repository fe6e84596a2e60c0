#pragma once
// JSON lines as veskor-cli writes them: members in the order they were added,
// compact, UTF-8 kept as it is.
#include <string>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

// A measured value: six significant digits, whole numbers without a fraction,
// null when it is not finite.
Json JsonNumber(double value);

// The value on one line. Bytes of strings that are not valid UTF-8 are written
// as \ufffd instead of failing.
std::string JsonLine(const Json& value);

}  // namespace cli
