#pragma once
// The station's local API: a server on the loopback (127.0.0.1 and ::1) that lets other
// programs on this computer send texts through the running station and follow what it
// hears and does. It is one more listener of the station's events and one more source
// of messages to send; it never holds the station up: a client that stops reading is
// dropped once its queue is full, a bad line is answered and forgotten, and nothing the
// station does waits for a client.
//
// Security: only the loopback is listened on; a connection must say hello with the token
// of "api.token" (written anew for the user alone at each start) before anything else,
// or it gets one error reply and is closed; tokens are compared in constant time; the
// token is never logged or shown.
//
// Threads: two of its own. The event thread takes the station's events from the
// server's listener queue and makes them into lines; the socket thread does every
// socket call and answers requests. Start and the destructor are called from one thread
// (the GUI thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/core_setup.h"
#include "core/event_hub.h"
#include "station/link_flags.h"
#include "station/rig_dial.h"
#include "station/send_queue.h"
#include "station/sound_lines.h"
#include "station/transmit_path.h"

namespace api {

// A `set` request, checked as far as the server can: each field present is to change.
struct SettingsChange {
  std::optional<unsigned> mode;     // of the mode catalogue, offered in the menu
  std::optional<int> centre_hz;     // whole Hz
  std::optional<ReceiverChoice> receivers;
};

// What the server reaches of the station. Everything but the functions is the station's
// own, shared with its threads; the functions are called on the socket thread.
struct StationLink {
  EventHub& events;
  SendQueue& send;
  TransmitPath& tx;
  const LinkFlags& flags;
  const SoundLines& sound;
  const RigDial& dial;
  // The mode, centre and receivers the station runs now (any thread).
  std::function<CoreSetup()> applied = {};
  // The keying method as the operator set it ("none", "cat", "rts", "dtr"; any thread).
  std::function<std::string()> keying = {};
  // Why `change` cannot be applied (UTF-8, Russian), empty when it can: the window's own
  // rules, pure (the centre's range for the mode, ...). May be empty: all is taken.
  std::function<std::string(const SettingsChange& change, unsigned current_mode)> check_settings = {};
  // Hands a checked change to the window, which applies it as a menu choice would; must
  // not wait for the window.
  std::function<void(const SettingsChange& change)> post_settings = {};
  // log.txt, for `archive`.
  std::string archive_path = {};
};

// What the server has done, for tests and the status.
struct ServerCounts {
  std::uint64_t connections = 0;   // accepted and served
  std::uint64_t refused = 0;       // beyond kMaxClients, or without the token
  std::uint64_t dropped = 0;       // clients that did not read and were dropped
  std::uint64_t requests = 0;      // lines answered
  std::uint64_t events_lost = 0;   // events the server's own queue dropped
};

class Server {
 public:
  // Listens on the loopback at `port` (0: a free one, for tests), writes a new token to
  // `data_folder`'s api.token and starts serving. nullptr, with `error` (Russian, UTF-8),
  // when the port cannot be had or the token cannot be written.
  static std::unique_ptr<Server> Start(const StationLink& station, const std::string& data_folder, int port,
                                       std::string& error);
  // Closes every connection, removes api.token and joins both threads (within about
  // 300 ms).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  ServerCounts counts() const;

  // Tuning, for tests: a client whose unsent lines exceed `bytes` is dropped (default
  // kClientQueueBytes); a connection that has not said hello within `ms` is closed.
  static constexpr std::size_t kClientQueueBytes = 1 << 20;
  static constexpr int kHelloWithinMs = 10000;

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace api
