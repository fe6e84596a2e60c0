// Loopback TCP over BSD sockets: every socket non-blocking and closed on exec; writes
// with MSG_NOSIGNAL, so a client gone never raises SIGPIPE.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

constexpr int kBacklog = 16;

int Fd(const Socket& s) { return static_cast<int>(s.handle()); }

std::string SystemWords(int code) { return std::strerror(code); }

// A failed socket() is passed on as -1, and callers read errno straight after finding the Socket
// invalid, so nothing here may change errno in between.
Socket NewSocket(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return Socket(fd);
}

// Binds and listens `s` at `address`; 0 or errno.
int BindAndListen(const Socket& s, const sockaddr* address, socklen_t size) {
  const int one = 1;
  // A restart finds its port free though connections of the last run linger; two
  // listeners on one port are still refused.
  ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The || stops at the first call that fails, so errno belongs to that call.
  if (::bind(Fd(s), address, size) != 0 || ::listen(Fd(s), kBacklog) != 0) return errno;
  return 0;
}

// `bound` is written on success alone; it is the port ListenV6 is then asked for.
int ListenV4(Socket& out, int port, int& bound) {
  out = NewSocket(AF_INET);
  if (!out.valid()) return errno;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (const int e = BindAndListen(out, reinterpret_cast<const sockaddr*>(&a), sizeof a); e != 0) return e;
  // The address is read back because with port 0 the system chose the number; `a` still holds 0
  // until then.
  socklen_t len = sizeof a;
  ::getsockname(Fd(out), reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return 0;
}

int ListenV6(Socket& out, int port) {
  out = NewSocket(AF_INET6);
  if (!out.valid()) return errno;
  const int one = 1;
  ::setsockopt(Fd(out), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(static_cast<std::uint16_t>(port));
  return BindAndListen(out, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Connects `s` to `address`, waiting at most `timeout_ms`; 0 or errno.
int ConnectWithin(const Socket& s, const sockaddr* address, socklen_t size, int timeout_ms) {
  if (::connect(Fd(s), address, size) == 0) return 0;
  // A non-blocking connect normally ends here with EINPROGRESS; any other code is a final refusal.
  if (errno != EINPROGRESS) return errno;
  pollfd p{Fd(s), POLLOUT, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return ETIMEDOUT;
  if (n < 0) return errno;
  // Writable means only that the attempt is over, not that it worked: SO_ERROR holds 0 for a
  // connection or the reason it failed, such as ECONNREFUSED.
  int result = 0;
  socklen_t len = sizeof result;
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &result, &len) != 0) return errno;
  return result;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it. Otherwise the old one is
  // closed first and `other` is emptied, so one owner is left to close the handle.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

// Ends the sending direction alone: the peer reads to the end of the stream, while this side can
// still receive its answer.
void Socket::ShutdownWrite() {
  if (handle_ >= 0) ::shutdown(static_cast<int>(handle_), SHUT_WR);
}

void Socket::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Forgetting the number makes a second Close harmless; the system may already have given it to
  // another descriptor.
  handle_ = kNone;
}

// `got` is above 0 just when the result is Done. Ask for at least one byte: a recv of length 0
// returns 0, which would be taken for the peer's close.
SocketIo Socket::Read(char* out, std::size_t n, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t r = ::recv(static_cast<int>(handle_), out, n, 0);
    if (r > 0) {
      got = static_cast<std::size_t>(r);
      return SocketIo::Done;
    }
    if (r == 0) return SocketIo::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketIo::WouldBlock;
    return errno == ECONNRESET ? SocketIo::Closed : SocketIo::Failed;
  }
}

// Done may cover part of the data: when 1000 bytes are given and 600 fit, `sent` is 600 and the
// caller has to offer the other 400 again.
SocketIo Socket::Write(const char* data, std::size_t n, std::size_t& sent) {
  sent = 0;
  for (;;) {
    const ssize_t r = ::send(static_cast<int>(handle_), data, n, MSG_NOSIGNAL);
    if (r >= 0) {
      sent = static_cast<std::size_t>(r);
      return SocketIo::Done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketIo::WouldBlock;
    return errno == EPIPE || errno == ECONNRESET ? SocketIo::Closed : SocketIo::Failed;
  }
}

std::unique_ptr<LoopbackListener> LoopbackListener::Open(int port, std::string& error) {
  std::unique_ptr<LoopbackListener> l(new LoopbackListener());
  // With port 0 the system picks the port for 127.0.0.1; ::1 takes the same one, and a
  // port taken there meanwhile is given up for another pick, a few times.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Declared inside the loop so that `continue` closes it and releases the port before the next
    // pick.
    Socket v4;
    int bound = 0;
    if (const int e = ListenV4(v4, port, bound); e != 0) {
      error = SystemWords(e);
      return nullptr;
    }
    Socket v6;
    const int e6 = ListenV6(v6, bound);
    // No IPv6 on this system's loopback: 127.0.0.1 alone.
    const bool no_v6 = e6 == EAFNOSUPPORT || e6 == EADDRNOTAVAIL || e6 == EPROTONOSUPPORT;
    // Say IPv4 was given 40000 and ::1 has it in use: with port 0 both sockets are dropped and
    // another number is tried. A port the caller named has no substitute, so the same failure ends
    // the call below.
    if (e6 != 0 && !no_v6 && port == 0) continue;
    if (e6 != 0 && !no_v6) {
      error = SystemWords(e6);
      return nullptr;
    }
    l->port_ = bound;
    l->sockets_.push_back(std::move(v4));
    if (e6 == 0) l->sockets_.push_back(std::move(v6));
    return l;
  }
  error = "no free port on both loopback addresses";
  return nullptr;
}

LoopbackListener::~LoopbackListener() = default;

Socket LoopbackListener::Accept(const Socket& listening) {
  for (;;) {
    // accept4 sets both flags itself because on Linux an accepted socket does not inherit them
    // from the listening one.
    const int fd = ::accept4(Fd(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      // Small writes go out at once instead of waiting to be joined with later ones.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return Socket(fd);
    }
    if (errno == EINTR) continue;
    // A connection that went before it was taken is nothing to take.
    return Socket();
  }
}

Socket ConnectLoopback(int port, int timeout_ms, std::string& error) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  v4.sin_port = htons(static_cast<std::uint16_t>(port));
  Socket s = NewSocket(AF_INET);
  int e = s.valid() ? ConnectWithin(s, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, timeout_ms) : errno;
  if (e != 0) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    Socket s6 = NewSocket(AF_INET6);
    if (s6.valid() && ConnectWithin(s6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, timeout_ms) == 0) {
      s = std::move(s6);
      e = 0;
    }
  }
  if (e != 0) {
    error = SystemWords(e);
    return Socket();
  }
  const int one = 1;
  ::setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// Returns poll's count, 0 when the time ran out, -1 on failure; a negative timeout waits without
// limit. The sockets pointed to must outlive the call.
int WaitForSockets(std::vector<SocketWait>& waits, int timeout_ms) {
  std::vector<pollfd> fds(waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    fds[i].fd = Fd(*waits[i].socket);
    fds[i].events = static_cast<short>((waits[i].read ? POLLIN : 0) | (waits[i].write ? POLLOUT : 0));
    // Cleared before the wait, so no flag from an earlier call survives a timeout or a failure.
    waits[i].readable = waits[i].writable = false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int n = 0;
  for (;;) {
    int left = timeout_ms;
    if (timeout_ms >= 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // After an interruption only the rest is waited for: 300 ms into 1000 leaves about 700. A
      // passed deadline becomes 0, since a negative value would make poll wait forever.
      left = ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
    }
    n = ::poll(fds.data(), fds.size(), left);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) return -1;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const short got = fds[i].revents;
    // poll reports hang-ups and errors unasked; counting them as readable lets the next Read find
    // the end or the error.
    waits[i].readable = waits[i].read && (got & (POLLIN | POLLHUP | POLLERR)) != 0;
    waits[i].writable = waits[i].write && (got & (POLLOUT | POLLERR)) != 0;
  }
  return n;
}

std::unique_ptr<SocketWaker> SocketWaker::Make(std::string& error) {
  int fds[2];
  // Both ends are non-blocking, which keeps Wake from stalling on a full pair and lets the loop in
  // Drain end.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
    error = SystemWords(errno);
    return nullptr;
  }
  std::unique_ptr<SocketWaker> w(new SocketWaker());
  w->read_end_ = Socket(fds[0]);
  w->write_end_ = Socket(fds[1]);
  return w;
}

SocketWaker::~SocketWaker() = default;

void SocketWaker::Wake() {
  std::size_t sent = 0;
  const char byte = 1;
  // A full pair already holds a wake-up.
  write_end_.Write(&byte, 1, sent);
}

void SocketWaker::Drain() {
  char bytes[256];
  std::size_t got = 0;
  // Reads until nothing is left, so many wake-ups count as one: 300 waiting bytes go as 256, then
  // 44, then WouldBlock stops the loop.
  while (read_end_.Read(bytes, sizeof bytes, got) == SocketIo::Done) {
  }
}

}  // namespace platform
