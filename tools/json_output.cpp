#include "tools/json_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

Json JsonNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  const double rounded = std::strtod(text, nullptr);
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) return static_cast<long long>(rounded);
  return rounded;
}

std::string JsonLine(const Json& value) {
  // With the replace handler every invalid byte comes out as U+FFFD; the
  // dump is then valid UTF-8, so each EF BF BD is one such character. The
  // escape shows in the line where the text was damaged.
  const std::string utf8 = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(utf8.size());
  size_t from = 0;
  for (size_t at = utf8.find(kReplacement); at != std::string::npos; at = utf8.find(kReplacement, from)) {
    out.append(utf8, from, at - from).append("\\ufffd");
    from = at + kReplacement.size();
  }
  return out.append(utf8, from, std::string::npos);
}

}  // namespace cli
