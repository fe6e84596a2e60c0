#pragma once
// Just enough JSON for one object per received message.
#include <string>
#include <string_view>

namespace cli {

// A JSON string literal, quotes included. Quotes, backslashes and control
// characters are escaped; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view utf8);

// A JSON number, or null when the value is not finite.
std::string JsonNumber(double value);

// Builds {"key":value,...} in insertion order.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view utf8_value);
  JsonObject& Add(std::string_view key, const char* utf8_value) { return Add(key, std::string_view(utf8_value)); }
  JsonObject& Add(std::string_view key, double value);
  JsonObject& Add(std::string_view key, bool value);
  std::string str() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

}  // namespace cli
