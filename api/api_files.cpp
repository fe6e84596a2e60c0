/*
 * Makes the API token, keeps it in a file of the data folder, and picks the API port out of
 * veskor.conf text. A token from MakeToken goes through WriteTokenFile to the path TokenPath
 * gives, and ReadTokenFile takes it back from that same path without its line break; TokensMatch
 * then compares two such strings. Reading the token reports what went wrong, while reading the
 * port has no error path and falls back to kDefaultPort.
 */
#include "api/api_files.h"

#include <charconv>

#include "api/protocol.h"
#include "platform/secret.h"
#include "platform/system.h"

namespace api {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::size_t kMaxConfBytes = 64 * 1024;  // a larger veskor.conf is not read at all

}  // namespace

std::string TokenPath(const std::string& folder) { return folder + platform::kPathSeparator + kTokenFileName; }

std::optional<std::string> MakeToken() {
  unsigned char bytes[kTokenBytes];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return std::nullopt;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // The high half goes first: byte 0x0A becomes "0a".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool WriteTokenFile(const std::string& folder, const std::string& token, std::string& error) {
  return platform::WritePrivateFile(TokenPath(folder), token + "\n", error);
}

bool ReadTokenFile(const std::string& folder, std::string& token, std::string& error) {
  std::string bytes;
  const std::string path = TokenPath(folder);
  const platform::FileRead read = platform::ReadRegularFile(path, 4096, bytes);
  if (read == platform::FileRead::Missing) {
    error = "нет файла " + path + ": API станции не включён (api = on в veskor.conf или пункт меню) или станция не запущена";
    return false;
  }
  if (read != platform::FileRead::Ok) {
    error = "не удалось прочесть " + path;
    return false;
  }
  // Without a line break find gives npos and substr takes the whole text. Trim also drops the '\r'
  // of a CRLF ending.
  token = std::string(Trim(std::string_view(bytes).substr(0, bytes.find('\n'))));
  if (token.empty()) {
    error = "в " + path + " нет ключа";
    return false;
  }
  return true;
}

bool TokensMatch(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at whatever the others are; the lengths
  // count as a difference of their own.
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Past its end the shorter one reads as 0 below, so "ab" and "ab\0" differ in no byte; this
  // length flag alone tells them apart.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = static_cast<unsigned char>(difference | (x ^ y));
  }
  return difference == 0;
}

int ApiPortOf(std::string_view text) {
  int port = kDefaultPort;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // The last line may lack a line break; the rest is then made empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != "api_port") continue;
    const std::string_view value = Trim(line.substr(eq + 1));
    int n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole value and lie in the port range. After "api_port = 8000", a
    // later "api_port = 70000" or "api_port = 9000 # note" is passed over and 8000 stays.
    if (ec == std::errc() && end == value.data() + value.size() && n >= 1 && n <= 65535) port = n;
  }
  return port;
}

int ReadApiPort(const std::string& folder) {
  std::string text;
  const std::string path = folder + platform::kPathSeparator + "veskor.conf";
  if (platform::ReadRegularFile(path, kMaxConfBytes, text, true) != platform::FileRead::Ok) return kDefaultPort;
  return ApiPortOf(text);
}

}  // namespace api
