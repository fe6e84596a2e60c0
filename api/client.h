#pragma once
// A client of a running station's local API, as veskor-cli uses it: it finds the port
// and the token in the station's data folder, says hello, sends requests and waits for
// their replies, and reads the events that come between them. One thread.
#include <deque>
#include <string>

#include "api/protocol.h"
#include "platform/socket.h"

namespace api {

class Client {
 public:
  // Connects to the station whose data folder is `folder` and says hello. False, with
  // `error` in Russian (no api.token: the API is off or the station does not run;
  // nobody at the port; the token refused), when it cannot.
  bool Open(const std::string& folder, std::string& error, int timeout_ms = 3000);
  // The same at a known port and token.
  bool OpenAt(int port, const std::string& token, std::string& error, int timeout_ms = 3000);

  // Sends `request` (its "id" set here) and waits at most `timeout_ms` for its reply;
  // events that come meanwhile are kept for NextEvent. False when no reply came or the
  // connection ended (`error` says which).
  bool Call(Json request, Json& reply, std::string& error, int timeout_ms = 5000);

  // The next event, waiting at most `timeout_ms` (-1: as long as it takes). False when
  // the time passed (`error` empty) or the connection ended (`error` says so).
  bool NextEvent(Json& event, int timeout_ms, std::string& error);

  // The reply to hello: the protocol's version, the program.
  const Json& hello() const { return hello_; }

 private:
  // The next line of the server, waiting at most `timeout_ms` (-1 forever).
  bool ReadLine(std::string& line, int timeout_ms, std::string& error);
  bool WriteLine(const std::string& line, std::string& error);

  platform::Socket socket_;
  std::string pending_;  // bytes received after the last whole line
  std::deque<Json> events_;
  long long next_id_ = 1;
  Json hello_;
};

}  // namespace api
