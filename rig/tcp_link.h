#pragma once
// A TCP connection with bounded waits, over the system's sockets (BSD sockets
// on POSIX, Winsock on Windows: tcp_link_posix.cpp, tcp_link_win32.cpp). Only
// what the rig daemon client needs: connect, send a command, read a line.
// Every call returns within the time it is given; a failure closes the
// connection and says what happened and the system's own words for it.
#include <cstdint>
#include <string>
#include <string_view>

namespace radio {

enum class TcpFailure {
  None,
  NoSuchHost,  // the host name does not resolve
  Refused,     // nobody listens there (or the connection could not be made)
  TimedOut,    // no answer within the time given
  Closed,      // the other end closed the connection
  Broken,      // any other error of the connection
};

struct TcpError {
  TcpFailure failure = TcpFailure::None;
  std::string detail;  // the system's text for it (UTF-8), possibly empty
};

class TcpLink {
 public:
  TcpLink();
  ~TcpLink();
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  // Connects to `host` (a name or a numeric address) at `port`. Any earlier
  // connection is closed first.
  bool Connect(const std::string& host, int port, int timeout_ms, TcpError& error);
  // Sends all of `data`.
  bool Send(std::string_view data, int timeout_ms, TcpError& error);
  // Reads up to and without the next line break ("\n", a "\r" before it is
  // dropped). Bytes after it are kept for the next call.
  bool ReadLine(std::string& line, int timeout_ms, TcpError& error);
  bool IsOpen() const;
  void Close();

 private:
  // Appends what arrives within `timeout_ms` (at least one byte) to pending_.
  bool Receive(int timeout_ms, TcpError& error);

  std::intptr_t socket_;
  std::string pending_;  // received bytes not yet returned
};

}  // namespace radio
