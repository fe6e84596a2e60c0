#pragma once
// The answers to an authenticated client's requests (all but hello): send, stop, tune,
// set, state and archive, each what the window does for the same wish. Used on the
// server's socket thread alone.
#include <string>

#include "api/protocol.h"
#include "api/server.h"

namespace api {

// Bounds of an archive request and its reply.
inline constexpr int kMostArchiveEntries = 1000;
inline constexpr int kDefaultArchiveEntries = 20;
inline constexpr std::size_t kMostArchiveReplyBytes = 512 * 1024;
inline constexpr std::size_t kArchiveEntryBytes = 24 * 1024;  // read of each entry
inline constexpr int kArchiveBudgetMs = 1000;                 // walking the archive (other clients wait meanwhile)

class Requests {
 public:
  explicit Requests(const StationLink& station) : station_(station) {}

  // The reply to `request` of `type` whose id is `id`. May throw on a field of a kind
  // nobody expects; the server answers that as a bad request.
  Json Answer(const std::string& type, const Json& request, const Json& id);

  // What the station is doing now.
  StationView View() const;

 private:
  Json SendText(const Json& request, const Json& id);
  Json Stop(const Json& id);
  Json Tune(const Json& request, const Json& id);
  Json Set(const Json& request, const Json& id);
  Json Archive(const Json& request, const Json& id);
  bool OutputDown() const;

  const StationLink& station_;
};

}  // namespace api
