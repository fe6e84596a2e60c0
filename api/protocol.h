#pragma once
// The local API's messages: newline-delimited JSON in UTF-8 (API.md describes every
// field). A request is {"id": ..., "type": "...", ...}; its reply {"id": ..., "ok":
// true|false, ...}, with "code" and "error" when false; an event {"event": "...", ...}.
// Everything here is pure: the server, veskor-cli and the tests build and read the same
// objects.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/station_events.h"
#include "link/archive_reader.h"
#include "link/frame_report.h"

namespace api {

using Json = nlohmann::ordered_json;

// The protocol's version, named in the reply to hello; it grows when a change would
// break a client written for the one before (fields are only ever added within one).
inline constexpr int kProtocolVersion = 1;
// The port of a station whose veskor.conf names none.
inline constexpr int kDefaultPort = 7355;
// The longest line either side sends, its line break not counted.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Connections served at once; one more is told so and closed.
inline constexpr int kMaxClients = 8;

// Error codes of replies (the "code" field); the "error" field says it in words.
namespace code {
inline constexpr const char* kUnauthorized = "unauthorized";    // the first request was not a hello with the token
inline constexpr const char* kTooManyClients = "too_many_clients";
inline constexpr const char* kTooLong = "line_too_long";        // longer than kMaxLineBytes
inline constexpr const char* kMalformed = "malformed";          // not a JSON object
inline constexpr const char* kUnknownType = "unknown_type";
inline constexpr const char* kBadRequest = "bad_request";       // a field missing or of the wrong kind
inline constexpr const char* kNotSendable = "not_sendable";     // characters the code cannot carry
inline constexpr const char* kEmpty = "empty";                  // nothing to send
inline constexpr const char* kTextTooLong = "text_too_long";    // more than one message carries
inline constexpr const char* kQueueFull = "queue_full";
inline constexpr const char* kNoOutput = "no_output";           // no sound output: nothing can go on the air
inline constexpr const char* kBusy = "busy";                    // the tune carrier while a message goes out
inline constexpr const char* kNotAvailable = "not_available";   // asked of this version, which has it not
inline constexpr const char* kBadValue = "bad_value";           // a setting out of range
inline constexpr const char* kArchive = "archive_unreadable";
}  // namespace code

// `j` on one line, ending in "\n". A string with bytes that are not UTF-8 is written
// with U+FFFD in their place, never refused.
std::string Line(const Json& j);

// The moment `utc_ms` (ms since 1970) as "2027-01-04T12:00:00.123Z"; null for 0 (not
// known).
Json UtcJson(std::int64_t utc_ms);
std::string UtcText(std::int64_t utc_ms);
// "2027-01-04T12:00:00Z", with milliseconds (".123") and an offset ("+03:00") allowed
// in place of the Z; nothing for anything else.
std::optional<std::int64_t> ParseUtc(std::string_view text);
// A local time as "2027-01-04 15:00:00.123" (as log.txt has it, in ISO order).
std::string LocalText(const ArchiveTime& t);

// A value rounded to `decimals`, null when it is not finite.
Json Rounded(double value, int decimals);
// Hz as a whole number, null for 0 (not known).
Json HzOrNull(double hz);

// The mode's name as the menus show it ("8/1000"), "" for a number the catalogue lacks.
std::string ModeNameOf(unsigned mode);
// "both", "deep", "classic".
const char* ReceiverWord(ReceiverChoice choice);

// A received frame, every field of its record.
Json FrameJson(const FrameReport& frame);

// An archive entry read back: what log.txt says of it, and what its index record adds
// ("confirmed": false when the index does not vouch for it).
Json ArchiveEntryJson(const ArchiveEntry& entry);

// What the station is doing, as `state` carries it: the core's state and what the API
// adds of the keying and the send queue.
struct StationView {
  StationState core;
  std::string keying = "none";  // the keying method of veskor.conf
  bool keyed = false;           // the rig has confirmed it transmits
  bool tuning = false;          // the tune carrier is asked or on the air
  std::size_t waiting = 0;      // messages waiting their turn
  std::uint64_t cancelled_through = 0;  // the newest message dropped unsent ("Стоп"), 0 none
  bool operator==(const StationView&) const = default;
};
Json StateJson(const StationView& view);

// The event of a station event at `now_utc_ms`; nothing for what the API does not tell
// (the characters of a frame as they come, a transmission's progress, notices for the
// operator). A state change is told by the server with its own view (StateJson).
std::optional<Json> EventJson(const StationEvent& e, std::int64_t now_utc_ms);

Json OkReply(const Json& id);
Json ErrorReply(const Json& id, const char* code, const std::string& text);

}  // namespace api
