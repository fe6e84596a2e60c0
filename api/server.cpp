#include "api/server.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/api_files.h"
#include "api/protocol.h"
#include "api/requests.h"
#include "platform/secret.h"
#include "platform/socket.h"

namespace api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 250;              // the socket thread looks at the state at least this often
constexpr std::size_t kEventQueue = 4096; // the server's listener queue
constexpr std::size_t kInboxLines = 8192;  // lines made and not yet taken by the socket thread
constexpr std::size_t kReadPerPass = 256 * 1024;  // bytes read of one client before the others' turn
constexpr int kLingerMs = 2000;           // a closing connection's last reply is read within this
constexpr std::size_t kMostConnections = 4 * kMaxClients;  // served and closing together

// One client connection (socket thread only).
struct Connection {
  platform::Socket socket;
  std::string in;             // bytes of a line not yet whole
  bool skipping = false;      // inside a line too long, until its end
  bool authenticated = false;
  bool closing = false;       // its last reply goes, then it is shut down and closed
  bool shut = false;          // shut down for writing: read to the end, then closed
  bool ended = false;         // the client has closed its side: its replies go, then it is closed
  bool gone = false;          // closed: to be removed
  Clock::time_point since;    // opened, or shut down
  std::deque<std::string> out;
  std::size_t out_bytes = 0;  // in `out`, from `out_offset` of its first line
  std::size_t out_offset = 0;
};

// A line for the clients, made on the event thread.
struct Outgoing {
  std::string line;     // empty: only the state may have changed
};

}  // namespace

struct Server::Impl {
  Impl(const StationLink& s, std::string f) : station(s), folder(std::move(f)) {}

  StationLink station;
  const std::string folder;
  std::string token;
  std::unique_ptr<platform::LoopbackListener> listener;
  std::unique_ptr<platform::SocketWaker> waker;
  std::shared_ptr<ListenerQueue> queue;
  std::atomic<bool> stopping{false};
  std::thread event_thread;
  std::thread socket_thread;

  std::mutex inbox_lock;
  std::deque<Outgoing> inbox;

  std::atomic<std::uint64_t> connections{0}, refused{0}, dropped{0}, requests{0}, inbox_lost{0};

  // Socket thread only.
  std::vector<std::unique_ptr<Connection>> clients;
  std::optional<StationView> told;
  Requests handler{station};

  void EventLoop();
  void SocketLoop();
  void TakeInbox();
  void AcceptAll();
  void Accept(const platform::Socket& listening);
  void ReadFrom(Connection& c);
  void Feed(Connection& c, const char* data, std::size_t n);
  void Handle(Connection& c, std::string_view line);
  void Hello(Connection& c, const Json& request, const Json& id);
  void Send(Connection& c, const Json& message);
  void Flush(Connection& c);
  void Refuse(Connection& c, const Json& id, const char* code, const std::string& text);
  void Broadcast(const std::string& line);
  void FollowState();
  void Expire();
  int Served() const;
};

// ---------------------------------------------------------------- event thread

void Server::Impl::EventLoop() {
  StationEvent e;
  while (!stopping.load()) {
    if (!queue->WaitPop(e, kPollMs)) continue;
    Outgoing o;
    if (const std::optional<Json> j = EventJson(e, StationTimeNow().utc_ms)) o.line = Line(*j);
    // Anything else the station did may have changed its state: the socket thread looks.
    {
      // A socket thread held up (a long archive request) costs its clients events,
      // counted, never the memory of the process.
      std::lock_guard<std::mutex> guard(inbox_lock);
      if (inbox.size() < kInboxLines)
        inbox.push_back(std::move(o));
      else
        inbox_lost.fetch_add(1);
    }
    waker->Wake();
  }
}

// ---------------------------------------------------------------- socket thread

void Server::Impl::SocketLoop() {
  std::vector<platform::SocketWait> waits;
  while (!stopping.load()) {
    waits.clear();
    waits.push_back({&waker->socket(), true, false});
    for (const platform::Socket& l : listener->sockets()) waits.push_back({&l, true, false});
    for (const auto& c : clients) waits.push_back({&c->socket, !c->ended, !c->out.empty()});
    platform::WaitForSockets(waits, kPollMs);
    if (waits[0].readable) waker->Drain();
    TakeInbox();
    const std::size_t listening = listener->sockets().size();
    for (std::size_t i = 0; i < listening; ++i)
      if (waits[1 + i].readable) Accept(listener->sockets()[i]);
    // The clients as they were when the wait began: those accepted since come next time.
    const std::size_t waited = waits.size() - 1 - listening;
    for (std::size_t i = 0; i < waited && i < clients.size(); ++i) {
      Connection& c = *clients[i];
      if (!c.gone && waits[1 + listening + i].readable) ReadFrom(c);
      if (!c.gone && !c.out.empty()) Flush(c);
    }
    FollowState();
    Expire();
    std::erase_if(clients, [](const std::unique_ptr<Connection>& c) { return c->gone; });
  }
  clients.clear();
}

void Server::Impl::TakeInbox() {
  std::deque<Outgoing> taken;
  {
    std::lock_guard<std::mutex> guard(inbox_lock);
    taken.swap(inbox);
  }
  for (const Outgoing& o : taken)
    if (!o.line.empty()) Broadcast(o.line);
}

int Server::Impl::Served() const {
  int n = 0;
  for (const auto& c : clients) n += c->closing || c->gone ? 0 : 1;
  return n;
}

void Server::Impl::Accept(const platform::Socket& listening) {
  for (;;) {
    platform::Socket s = listener->Accept(listening);
    if (!s.valid()) return;
    if (clients.size() >= kMostConnections) continue;  // closed at once: too many at a time
    auto c = std::make_unique<Connection>();
    c->socket = std::move(s);
    c->since = Clock::now();
    const bool room = Served() < kMaxClients;
    clients.push_back(std::move(c));
    if (room) {
      connections.fetch_add(1);
    } else {
      refused.fetch_add(1);
      Refuse(*clients.back(), nullptr, code::kTooManyClients,
             "Слишком много клиентов: станция обслуживает не больше " + std::to_string(kMaxClients));
    }
  }
}

void Server::Impl::ReadFrom(Connection& c) {
  char buffer[16 * 1024];
  std::size_t total = 0;
  while (!c.gone && total < kReadPerPass) {
    std::size_t got = 0;
    const platform::SocketIo io = c.socket.Read(buffer, sizeof buffer, got);
    if (io == platform::SocketIo::WouldBlock) return;
    if (io == platform::SocketIo::Closed && !c.out.empty() && !c.shut) {
      // A client that sent its requests and closed its side ("... | nc") still gets
      // the replies to them.
      c.ended = true;
      return;
    }
    if (io != platform::SocketIo::Done) {
      c.socket.Close();
      c.gone = true;
      return;
    }
    total += got;
    // A connection shut down is only read to its end.
    if (!c.shut && !c.closing) Feed(c, buffer, got);
  }
}

void Server::Impl::Feed(Connection& c, const char* data, std::size_t n) {
  while (n > 0 && !c.closing && !c.gone) {
    const auto* nl = static_cast<const char*>(std::memchr(data, '\n', n));
    const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - data) : n;
    const std::size_t step = take + (nl != nullptr ? 1 : 0);
    if (c.skipping) {
      c.skipping = nl == nullptr;
    } else if (c.in.size() + take > kMaxLineBytes + 1) {  // room for a CR before the LF
      c.in.clear();
      c.skipping = nl == nullptr;
      requests.fetch_add(1);
      Refuse(c, nullptr, code::kTooLong,
             "Строка длиннее " + std::to_string(kMaxLineBytes) + " байт: запрос не прочитан");
    } else {
      c.in.append(data, take);
      if (nl != nullptr) {
        std::string line;
        line.swap(c.in);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Handle(c, line);
      }
    }
    data += step;
    n -= step;
  }
}

void Server::Impl::Handle(Connection& c, std::string_view line) {
  if (line.empty() && c.authenticated) return;  // a blank line asks nothing
  requests.fetch_add(1);
  if (line.size() > kMaxLineBytes) {
    Refuse(c, nullptr, code::kTooLong, "Строка длиннее " + std::to_string(kMaxLineBytes) + " байт: запрос не прочитан");
    return;
  }
  const Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    Refuse(c, nullptr, code::kMalformed, std::string("Строка не является объектом JSON"));
    return;
  }
  const Json id = request.contains("id") ? request["id"] : Json(nullptr);
  const auto type = request.find("type");
  if (type == request.end() || !type->is_string()) {
    Refuse(c, id, code::kBadRequest, std::string("В запросе нет поля \"type\""));
    return;
  }
  if (!c.authenticated || *type == "hello") {
    Hello(c, request, id);
    return;
  }
  Json reply;
  try {
    reply = handler.Answer(*type, request, id);
  } catch (const std::exception&) {
    // A value of an unexpected kind deep in a request: answered, never a crash.
    reply = ErrorReply(id, code::kBadRequest, "Запрос не понят");
  }
  Send(c, reply);
}

void Server::Impl::Hello(Connection& c, const Json& request, const Json& id) {
  const auto given = request.find("token");
  const bool good = request["type"] == "hello" && given != request.end() && given->is_string() &&
                    TokensMatch(given->get_ref<const std::string&>(), token);
  if (!good && !c.authenticated) {
    refused.fetch_add(1);
    Refuse(c, id, code::kUnauthorized, std::string("Нужен запрос hello с ключом из api.token"));
    return;
  }
  if (!good) {
    Send(c, ErrorReply(id, code::kUnauthorized, std::string("Неверный ключ")));
    return;
  }
  c.authenticated = true;
  Json reply = OkReply(id);
  reply["version"] = kProtocolVersion;
  reply["program"] = std::string("Veskor ") + VESKOR_VERSION;
  reply["events"] = Json::array({"frame_started", "frame", "transmit_started", "transmit_ended", "state"});
  Send(c, reply);
  // Where the station stands, before any change is told.
  Json state = StateJson(handler.View());
  Json event;
  event["event"] = "state";
  event.update(state);
  Send(c, event);
}

void Server::Impl::Refuse(Connection& c, const Json& id, const char* code, const std::string& text) {
  // Before the token nothing but this one reply is given, and the connection ends.
  Send(c, ErrorReply(id, code, text));
  if (c.authenticated || c.gone) return;
  c.closing = true;
  c.in.clear();
  Flush(c);  // shut down once the reply has gone
}

void Server::Impl::Send(Connection& c, const Json& message) {
  const std::string line = Line(message);
  if (c.out_bytes + line.size() > kClientQueueBytes) {
    // It does not read: dropped, so that it holds nothing up.
    dropped.fetch_add(1);
    c.socket.Close();
    c.gone = true;
    return;
  }
  c.out_bytes += line.size();
  c.out.push_back(line);
  Flush(c);
}

void Server::Impl::Broadcast(const std::string& line) {
  for (const auto& c : clients) {
    if (c->gone || c->closing || !c->authenticated) continue;
    if (c->out_bytes + line.size() > kClientQueueBytes) {
      dropped.fetch_add(1);
      c->socket.Close();
      c->gone = true;
      continue;
    }
    c->out_bytes += line.size();
    c->out.push_back(line);
    Flush(*c);
  }
}

void Server::Impl::Flush(Connection& c) {
  while (!c.out.empty()) {
    const std::string& front = c.out.front();
    std::size_t sent = 0;
    const platform::SocketIo io = c.socket.Write(front.data() + c.out_offset, front.size() - c.out_offset, sent);
    if (io == platform::SocketIo::WouldBlock) return;
    if (io != platform::SocketIo::Done) {
      c.socket.Close();
      c.gone = true;
      return;
    }
    c.out_offset += sent;
    c.out_bytes -= sent;
    if (c.out_offset == front.size()) {
      c.out.pop_front();
      c.out_offset = 0;
    }
  }
  if (c.ended) {
    c.socket.Close();
    c.gone = true;
  } else if (c.closing && !c.shut) {
    c.socket.ShutdownWrite();
    c.shut = true;
    c.since = Clock::now();
  }
}

void Server::Impl::FollowState() {
  const StationView now = handler.View();
  if (told && *told == now) return;
  const bool first = !told;
  told = now;
  if (first) return;  // each client gets the state at its hello
  Json event;
  event["event"] = "state";
  event.update(StateJson(now));
  Broadcast(Line(event));
}

void Server::Impl::Expire() {
  const auto now = Clock::now();
  for (const auto& c : clients) {
    if (c->gone) continue;
    if (c->shut && now - c->since >= std::chrono::milliseconds(kLingerMs)) {
      c->socket.Close();
      c->gone = true;
    } else if (!c->authenticated && !c->closing && now - c->since >= std::chrono::milliseconds(kHelloWithinMs)) {
      refused.fetch_add(1);
      Refuse(*c, nullptr, code::kUnauthorized, std::string("Нет запроса hello: соединение закрыто"));
    }
  }
}

// ---------------------------------------------------------------- the server

std::unique_ptr<Server> Server::Start(const StationLink& station, const std::string& data_folder, int port,
                                      std::string& error) {
  auto impl = std::make_unique<Impl>(station, data_folder);
  std::string why;
  impl->listener = platform::LoopbackListener::Open(port, why);
  if (impl->listener == nullptr) {
    error = "API станции не запущен: порт " + std::to_string(port) + " не занять (" + why + ")";
    return nullptr;
  }
  impl->waker = platform::SocketWaker::Make(why);
  const std::optional<std::string> token = MakeToken();
  if (impl->waker == nullptr || !token) {
    error = "API станции не запущен: " + (token ? why : std::string("нет случайных чисел для ключа"));
    return nullptr;
  }
  impl->token = *token;
  if (!WriteTokenFile(data_folder, impl->token, why)) {
    error = "API станции не запущен: " + TokenPath(data_folder) + " не записан (" + why + ")";
    return nullptr;
  }
  impl->queue = station.events.Listen("api", kEventQueue);
  Impl* raw = impl.get();
  impl->event_thread = std::thread([raw] { raw->EventLoop(); });
  impl->socket_thread = std::thread([raw] { raw->SocketLoop(); });
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  impl_->stopping.store(true);
  impl_->waker->Wake();
  impl_->event_thread.join();
  impl_->socket_thread.join();
  impl_->station.events.Unlisten(impl_->queue);
  // A token that no server answers to any more is of no use to anyone.
  platform::RemoveFile(TokenPath(impl_->folder));
}

int Server::port() const { return impl_->listener->port(); }

ServerCounts Server::counts() const {
  ServerCounts c;
  c.connections = impl_->connections.load();
  c.refused = impl_->refused.load();
  c.dropped = impl_->dropped.load();
  c.requests = impl_->requests.load();
  c.events_lost = impl_->queue->Dropped() + impl_->inbox_lost.load();
  return c;
}

}  // namespace api
