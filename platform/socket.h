// TCP on the loopback for the station's local services (posix/socket.cpp,
// win32/socket.cpp): listening sockets bound to 127.0.0.1 and ::1 only, so nothing
// beyond this computer reaches them; connections with non-blocking reads and writes; a
// wait over several sockets; and a wake-up that another thread can give a waiting one.
//
// Failure: nothing throws. A call that fails says so by its result (an invalid Socket,
// SocketIo::Failed) with the system's words where there are any. Writing to a
// connection whose other end has gone is a result too, never a signal for the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What came of a read or a write.
enum class SocketIo {
  Done,        // some bytes moved (`got` / `sent` of them)
  WouldBlock,  // nothing can move now: wait for the socket
  Closed,      // the other end closed the connection (read), or it is gone (write)
  Failed,      // any other error; the connection is of no more use
};

// One socket, closed when the object goes. Moves, never copies.
class Socket {
 public:
  Socket() = default;
  explicit Socket(std::intptr_t handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }

  // Up to `n` bytes; never waits. `got` is 0 unless the result is Done.
  SocketIo Read(char* out, std::size_t n, std::size_t& got);
  // Up to `n` bytes of `data`; never waits. `sent` is 0 unless the result is Done.
  SocketIo Write(const char* data, std::size_t n, std::size_t& sent);
  // Says that nothing more will be written (the other end reads the end of the stream
  // after what was sent); reading goes on. Closing a socket with bytes still unread
  // would reset the connection and could lose what was sent last: shut down first, read
  // to the end, then close.
  void ShutdownWrite();
  void Close();

  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
};

// The sockets that listen on the loopback addresses at one port.
class LoopbackListener {
 public:
  // Listens on 127.0.0.1 and ::1 at `port` (0: a free port the system picks, the same on
  // both). A system without IPv6 on its loopback listens on 127.0.0.1 alone. nullptr,
  // with `error` in the system's words, when 127.0.0.1 cannot be had (the port is taken).
  static std::unique_ptr<LoopbackListener> Open(int port, std::string& error);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // The listening sockets, for WaitForSockets: readable when a connection waits.
  const std::vector<Socket>& sockets() const { return sockets_; }
  // A connection waiting on `listening` (one of sockets()), non-blocking; an invalid
  // Socket when none waits.
  Socket Accept(const Socket& listening);

 private:
  LoopbackListener() = default;
  int port_ = 0;
  std::vector<Socket> sockets_;
};

// A connection to the loopback at `port` (127.0.0.1, then ::1), waiting at most
// `timeout_ms`; non-blocking once made. An invalid Socket, with `error` in the system's
// words, when nobody listens there or it took too long.
Socket ConnectLoopback(int port, int timeout_ms, std::string& error);

// One socket to wait for, and what it was found ready for.
struct SocketWait {
  const Socket* socket = nullptr;
  bool read = false;   // wait until it can be read (or a connection waits on a listener)
  bool write = false;  // wait until it can be written
  bool readable = false;  // set by WaitForSockets; a closed or failed connection reads as readable
  bool writable = false;
};

// Waits until one of the sockets is ready as asked, at most `timeout_ms` (-1: as long as
// it takes); the number of sockets ready (0: the time passed), -1 when the wait failed.
int WaitForSockets(std::vector<SocketWait>& waits, int timeout_ms);

// Lets any thread wake one that waits in WaitForSockets: the waiting thread adds
// socket() to its wait for reading and calls Drain when it is readable.
class SocketWaker {
 public:
  // nullptr, with `error`, when the system gives no pair of connected sockets.
  static std::unique_ptr<SocketWaker> Make(std::string& error);
  ~SocketWaker();
  SocketWaker(const SocketWaker&) = delete;
  SocketWaker& operator=(const SocketWaker&) = delete;

  // Any thread; never waits (a wake-up already pending is enough).
  void Wake();
  // The waiting thread: takes the pending wake-ups.
  void Drain();
  const Socket& socket() const { return read_end_; }

 private:
  SocketWaker() = default;
  Socket read_end_;
  Socket write_end_;
};

}  // namespace platform
