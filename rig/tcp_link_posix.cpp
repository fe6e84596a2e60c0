// TcpLink over BSD sockets: non-blocking, every wait a poll with a deadline.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "rig/tcp_link.h"

namespace radio {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting for ever; past the deadline it
// then only looks and returns at once.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`: 1 ready, 0 timed out, -1 error (errno).
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MsLeft(deadline));
    // An error or hang-up on the socket also counts as ready here; the caller's next socket call
    // then brings out the actual error.
    if (n >= 0) return n > 0 ? 1 : 0;
    // A signal only restarts the wait, and MsLeft is taken afresh, so interruptions cannot stretch
    // it beyond the deadline.
    if (errno != EINTR) return -1;
  }
}

TcpError Failed(TcpFailure failure, int code) { return {failure, std::strerror(code)}; }

}  // namespace

TcpLink::TcpLink() : socket_(-1) {}
TcpLink::~TcpLink() { Close(); }

bool TcpLink::IsOpen() const { return socket_ >= 0; }

// Dropping pending_ together with the socket keeps leftovers of one connection from being read as
// an answer on the next. The -1 makes a repeated call harmless, as when the destructor follows a
// failure.
void TcpLink::Close() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
  socket_ = -1;
  pending_.clear();
}

bool TcpLink::Connect(const std::string& host, int port, int timeout_ms, TcpError& error) {
  Close();
  // One deadline serves all the addresses: with 1000 ms, an address that takes 300 ms to refuse
  // leaves at most 700 ms for the next.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno; the other codes have their own texts in
    // gai_strerror.
    error = {TcpFailure::NoSuchHost, rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)};
    return false;
  }
  // Stands only until an address fails: each failure overwrites it, so the caller learns about the
  // last address tried.
  error = {TcpFailure::Refused, ""};
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = Failed(TcpFailure::Broken, errno);
      continue;
    }
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (result == EINPROGRESS) {
      const int ready = WaitFor(fd, POLLOUT, deadline);
      socklen_t len = sizeof result;
      if (ready == 0) {
        result = ETIMEDOUT;
      } else if (ready < 0) {
        result = errno;
      } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len) != 0) {
        result = errno;
      }
    }
    if (result == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The link owns fd from here on, and the break skips the close below, which is for failed
      // attempts.
      socket_ = fd;
      break;
    }
    ::close(fd);
    error = Failed(result == ETIMEDOUT ? TcpFailure::TimedOut : TcpFailure::Refused, result);
    if (result == ETIMEDOUT) break;  // the time is spent
  }
  ::freeaddrinfo(found);
  if (socket_ < 0) return false;
  // Wipes what an earlier address left behind, for example when IPv6 was refused and IPv4 then
  // connected.
  error = {};
  return true;
}

bool TcpLink::Send(std::string_view data, int timeout_ms, TcpError& error) {
  if (socket_ < 0) {
    error = {TcpFailure::Closed, ""};
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int fd = static_cast<int>(socket_);
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the other end has closed would raise SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // The kernel may take only part: if 10 of 25 bytes went out, the loop goes on with the
      // remaining 15.
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = WaitFor(fd, POLLOUT, deadline);
      if (ready > 0) continue;
      error = ready == 0 ? TcpError{TcpFailure::TimedOut, ""} : Failed(TcpFailure::Broken, errno);
    } else {
      error = Failed(errno == EPIPE || errno == ECONNRESET ? TcpFailure::Closed : TcpFailure::Broken, errno);
    }
    // Part of the data may already be on its way, so the connection is given up rather than
    // letting the next command follow half of this one.
    Close();
    return false;
  }
  return true;
}

// One successful recv is enough, even without a line break: ReadLine searches pending_ again and
// calls back with the time still left. The read is tried before waiting, so bytes already received
// cost no poll.
bool TcpLink::Receive(int timeout_ms, TcpError& error) {
  if (socket_ < 0) {
    error = {TcpFailure::Closed, ""};
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int fd = static_cast<int>(socket_);
  for (;;) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) {
      error = {TcpFailure::Closed, ""};
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int ready = WaitFor(fd, POLLIN, deadline);
      if (ready > 0) continue;
      error = ready == 0 ? TcpError{TcpFailure::TimedOut, ""} : Failed(TcpFailure::Broken, errno);
    } else {
      error = Failed(errno == ECONNRESET ? TcpFailure::Closed : TcpFailure::Broken, errno);
    }
    Close();
    return false;
  }
}

}  // namespace radio
