#pragma once
// Where a client finds a running station's API, in its data folder: the port in
// veskor.conf (`api_port`, kDefaultPort without one) and the token in "api.token",
// which the station writes anew at each start of its API (readable by the user alone)
// and removes when the API stops.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace api {

inline constexpr const char* kTokenFileName = "api.token";
// Random bytes of a token; it is written as twice as many hex digits and a line break.
inline constexpr std::size_t kTokenBytes = 32;

// `folder` joined with "api.token".
std::string TokenPath(const std::string& folder);

// A fresh token from the system's random generator: 64 lower-case hex digits; nothing
// when the system gives no random bytes.
std::optional<std::string> MakeToken();

// Writes the token file for the user alone (platform/secret.h); false with the system's
// words in `error`.
bool WriteTokenFile(const std::string& folder, const std::string& token, std::string& error);

// The token of the file: its first line, without blanks around it. False when there is
// no such file or it holds no token (`error` says which, in Russian).
bool ReadTokenFile(const std::string& folder, std::string& token, std::string& error);

// True when both are the same, in a time that does not depend on where they differ.
bool TokensMatch(std::string_view a, std::string_view b);

// The value of `api_port` in a veskor.conf text (its last good line; the file's own
// rules: "key = value", "#" comments), kDefaultPort without one.
int ApiPortOf(std::string_view conf_text);
// The same for the veskor.conf of `folder`.
int ReadApiPort(const std::string& folder);

}  // namespace api
