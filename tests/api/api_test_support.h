#pragma once
// What the API's tests share: the pieces of a station the server reaches (its event hub,
// send queue, transmit path, flags, sound lines and rig dial, as the station's threads
// would hold them) with a server started on a free loopback port, and a raw client that
// writes and reads lines over a real socket.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/api_files.h"
#include "api/protocol.h"
#include "api/server.h"
#include "core/event_hub.h"
#include "platform/socket.h"
#include "station/link_flags.h"
#include "station/rig_dial.h"
#include "station/send_queue.h"
#include "station/sound_lines.h"
#include "station/transmit_path.h"
#include "tests/support/test_files.h"

namespace apitest {

using api::Json;

// A station without audio: only what the server reaches, under the test's control.
struct FakeStation {
  EventHub events;
  SendQueue send;
  std::unique_ptr<TransmitPath> tx = std::make_unique<TransmitPath>();
  LinkFlags flags;
  SoundLines sound;
  RigDial dial;
  CoreSetup setup;
  testsupport::ScratchDir folder;
  std::mutex changes_lock;
  std::vector<api::SettingsChange> changes;  // what `set` handed to the "window"
  std::unique_ptr<api::Server> server;

  FakeStation() { sound.output.store(kSoundUp); }

  api::StationLink Link() {
    api::StationLink link{events, send, *tx, flags, sound, dial};
    link.applied = [this] { return setup; };
    link.keying = [] { return std::string("cat"); };
    link.check_settings = [](const api::SettingsChange& c, unsigned) {
      return c.centre_hz && (*c.centre_hz < 500 || *c.centre_hz > 2500) ? std::string("вне полосы") : std::string();
    };
    link.post_settings = [this](const api::SettingsChange& c) {
      std::lock_guard<std::mutex> guard(changes_lock);
      changes.push_back(c);
    };
    link.archive_path = folder / "log.txt";
    return link;
  }
  void Start() {
    std::string error;
    server = api::Server::Start(Link(), folder.path(), 0, error);
    ASSERT_NE(server, nullptr) << error;
  }
  std::string Token() const {
    std::string token, error;
    EXPECT_TRUE(api::ReadTokenFile(folder.path(), token, error)) << error;
    return token;
  }
  int port() const { return server->port(); }
};

// A connection that writes and reads raw lines; every wait bounded.
class RawClient {
 public:
  explicit RawClient(int port) {
    std::string error;
    socket_ = platform::ConnectLoopback(port, 3000, error);
    EXPECT_TRUE(socket_.valid()) << error;
  }
  bool valid() const { return socket_.valid(); }

  void Write(const std::string& bytes) {
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      std::size_t sent = 0;
      const platform::SocketIo io = socket_.Write(bytes.data() + done, bytes.size() - done, sent);
      if (io == platform::SocketIo::Done) {
        done += sent;
      } else if (io == platform::SocketIo::WouldBlock) {
        std::vector<platform::SocketWait> w{{&socket_, false, true}};
        platform::WaitForSockets(w, 100);
      } else {
        return;  // closed by the server
      }
    }
  }

  // The next line within `timeout_ms`; nothing at the time's end or at the end of the
  // stream (closed() tells which).
  std::optional<std::string> ReadLine(int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const std::size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (closed_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::vector<platform::SocketWait> w{{&socket_, true, false}};
      if (platform::WaitForSockets(w, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      std::size_t got = 0;
      const platform::SocketIo io = socket_.Read(buffer, sizeof buffer, got);
      if (io == platform::SocketIo::Done) pending_.append(buffer, got);
      if (io == platform::SocketIo::Closed || io == platform::SocketIo::Failed) closed_ = true;
    }
  }

  // The next line as JSON (a test failure when none comes or it is no object).
  Json Read(int timeout_ms = 5000) {
    const std::optional<std::string> line = ReadLine(timeout_ms);
    EXPECT_TRUE(line.has_value()) << "no line within " << timeout_ms << " ms";
    if (!line) return Json();
    Json j = Json::parse(*line, nullptr, false);
    EXPECT_TRUE(j.is_object()) << *line;
    return j;
  }
  // The next reply, the events before it set aside.
  Json Reply(int timeout_ms = 5000) {
    for (;;) {
      Json j = Read(timeout_ms);
      if (!j.is_object() || !j.contains("event")) return j;
      events.push_back(j);
    }
  }
  Json Ask(const Json& request, int timeout_ms = 5000) {
    Write(api::Line(request));
    return Reply(timeout_ms);
  }
  // Says hello with `token`; the reply (the state event after it is set aside).
  Json Hello(const std::string& token) { return Ask(Json{{"id", 0}, {"type", "hello"}, {"token", token}}); }

  // True once the server has closed the connection (within `timeout_ms`), every line
  // before the end read and dropped.
  bool ClosedWithin(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && std::chrono::steady_clock::now() < deadline)
      if (std::optional<std::string> line = ReadLine(100)) dropped_lines.push_back(*line);
    return closed_;
  }
  std::vector<std::string> dropped_lines;  // what ClosedWithin read before the end
  void Close() { socket_.Close(); }
  void ShutdownWrite() { socket_.ShutdownWrite(); }

  std::deque<Json> events;  // events read while waiting for replies

 private:
  platform::Socket socket_;
  std::string pending_;
  bool closed_ = false;
};

}  // namespace apitest
