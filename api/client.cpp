/*
 * Talks to the station over one loopback socket, a JSON object to a line. Open reads the token and
 * port, OpenAt connects and sends hello through Call, and after that Call and NextEvent share the
 * same incoming stream. ReadLine cuts it into lines and keeps the unfinished rest in pending_;
 * Call puts events it meets into events_, which NextEvent empties before it reads the socket. A
 * ReadLine that fails with an empty error means that the time passed.
 */
#include "api/client.h"

#include <chrono>
#include <vector>

#include "api/api_files.h"

namespace api {
namespace {

using Clock = std::chrono::steady_clock;

// What is left of `timeout_ms` since `start`; -1 stays -1.
int Left(int timeout_ms, Clock::time_point start) {
  if (timeout_ms < 0) return -1;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The comparison comes before the cast, so the milliseconds spent are below timeout_ms and fit
  // an int.
  return spent >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent);
}

// A reply's words: its error text, or its code.
std::string ReplyError(const Json& reply) {
  const auto e = reply.find("error");
  if (e != reply.end() && e->is_string()) return e->get<std::string>();
  return "станция отказала";
}

}  // namespace

bool Client::Open(const std::string& folder, std::string& error, int timeout_ms) {
  std::string token;
  if (!ReadTokenFile(folder, token, error)) return false;
  return OpenAt(ReadApiPort(folder), token, error, timeout_ms);
}

// Connecting and waiting for the reply to hello are each given the full timeout_ms, so together
// they can take longer than that.
bool Client::OpenAt(int port, const std::string& token, std::string& error, int timeout_ms) {
  std::string why;
  socket_ = platform::ConnectLoopback(port, timeout_ms, why);
  if (!socket_.valid()) {
    error = "нет связи со станцией на порту " + std::to_string(port) + " (" + why + "): станция не запущена или её API выключен";
    return false;
  }
  Json hello;
  hello["type"] = "hello";
  hello["token"] = token;
  hello["client"] = "veskor-cli";
  Json reply;
  if (!Call(hello, reply, error, timeout_ms)) return false;
  if (reply.value("ok", false) != true) {
    error = "станция не приняла ключ: " + ReplyError(reply);
    socket_.Close();
    return false;
  }
  hello_ = reply;
  return true;
}

bool Client::Call(Json request, Json& reply, std::string& error, int timeout_ms) {
  // Ids grow by one with each call and replace an "id" the caller may have set; `request` is a
  // copy, so the caller's object stays as it was.
  const long long id = next_id_++;
  request["id"] = id;
  if (!WriteLine(Line(request), error)) return false;
  const auto start = Clock::now();
  for (;;) {
    std::string line;
    if (!ReadLine(line, Left(timeout_ms, start), error)) {
      if (error.empty()) error = "станция не ответила";
      return false;
    }
    // With exceptions off, bad JSON gives a discarded value, which is no object and is skipped
    // like other unknown lines.
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_object()) continue;  // a line of a later version this client cannot read
    if (j.contains("event")) {
      events_.push_back(std::move(j));
      continue;
    }
    // A reply without an id answers a line the server could not read: ours.
    const auto got = j.find("id");
    // Another id belongs to an earlier call that gave up waiting: if call 4 timed out, its late
    // reply is dropped here while call 5 waits on.
    if (got == j.end() || got->is_null() || *got == id) {
      reply = std::move(j);
      return true;
    }
  }
}

bool Client::NextEvent(Json& event, int timeout_ms, std::string& error) {
  error.clear();
  const auto start = Clock::now();
  while (events_.empty()) {
    std::string line;
    if (!ReadLine(line, Left(timeout_ms, start), error)) return false;
    Json j = Json::parse(line, nullptr, false);
    // Replies met here have no one waiting for them and are dropped.
    if (j.is_object() && j.contains("event")) events_.push_back(std::move(j));
  }
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

bool Client::ReadLine(std::string& line, int timeout_ms, std::string& error) {
  error.clear();
  const auto start = Clock::now();
  for (;;) {
    // Buffered lines come before the look at the socket, so what arrived ahead of a closed
    // connection is still handed out.
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (!socket_.valid()) {
      error = "соединение со станцией закрыто";
      return false;
    }
    std::vector<platform::SocketWait> wait{{&socket_, true, false}};
    const int left = Left(timeout_ms, start);
    const int ready = platform::WaitForSockets(wait, left);
    if (ready == 0) return false;  // the time passed
    if (ready < 0) {
      socket_.Close();
      error = "соединение со станцией прервано";
      return false;
    }
    char buffer[16 * 1024];
    std::size_t got = 0;
    const platform::SocketIo io = socket_.Read(buffer, sizeof buffer, got);
    if (io == platform::SocketIo::Done) {
      // A part of a line stays in pending_ even when the time passes, and the next call goes on
      // from it.
      pending_.append(buffer, got);
    } else if (io != platform::SocketIo::WouldBlock) {
      socket_.Close();
      error = "соединение со станцией закрыто";
      return false;
    }
  }
}

bool Client::WriteLine(const std::string& line, std::string& error) {
  std::size_t done = 0;
  while (done < line.size()) {
    std::size_t sent = 0;
    const platform::SocketIo io = socket_.Write(line.data() + done, line.size() - done, sent);
    if (io == platform::SocketIo::Done) {
      done += sent;
      continue;
    }
    if (io == platform::SocketIo::WouldBlock) {
      std::vector<platform::SocketWait> wait{{&socket_, false, true}};
      // The 5 seconds count for each wait, not for the whole line. When they pass, the socket is
      // closed, since a half-sent line would run into the next one.
      if (platform::WaitForSockets(wait, 5000) > 0) continue;
    }
    socket_.Close();
    error = "соединение со станцией закрыто";
    return false;
  }
  return true;
}

}  // namespace api
