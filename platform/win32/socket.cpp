// Loopback TCP over Winsock: every socket non-blocking and not inherited; the wait is a
// select (unlike WSAPoll it reports a refused connection); a listening port is taken
// for this program alone (SO_EXCLUSIVEADDRUSE), so no other one can bind over it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/socket.h"
#include "text/utf16.h"

namespace platform {
namespace {

constexpr int kBacklog = 16;

SOCKET Handle(const Socket& s) { return static_cast<SOCKET>(s.handle()); }

// Started once for the process, whichever thread comes first; the others wait in call_once. The
// result is kept, so a failed start is not tried again.
bool StartWinsock() {
  static std::once_flag once;
  static int started = -1;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  return started == 0;
}

// The system's words for a Winsock error, UTF-8.
std::string SystemWords(int code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
  return w.empty() ? "Winsock error " + std::to_string(code) : text::Utf8FromWide(w);
}

// An invalid Socket means failure. The no-inherit flag acts at creation, so a child process
// started by another thread at that moment cannot receive the handle.
Socket NewSocket(int family) {
  if (!StartWinsock()) return Socket();
  const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Socket();
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  return Socket(static_cast<std::intptr_t>(s));
}

// Returns 0 or the Winsock error code. The exclusive option has to be set before bind, where it
// takes effect.
int BindAndListen(const Socket& s, const sockaddr* address, int size) {
  const BOOL one = TRUE;
  ::setsockopt(Handle(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  if (::bind(Handle(s), address, size) != 0 || ::listen(Handle(s), kBacklog) != 0) return ::WSAGetLastError();
  return 0;
}

// Port 0 lets the system choose one, so the number really taken is read back with getsockname;
// `bound` is set only on success.
int ListenV4(Socket& out, int port, int& bound) {
  out = NewSocket(AF_INET);
  if (!out.valid()) return ::WSAGetLastError();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  if (const int e = BindAndListen(out, reinterpret_cast<const sockaddr*>(&a), sizeof a); e != 0) return e;
  int len = sizeof a;
  ::getsockname(Handle(out), reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return 0;
}

// Takes the port ListenV4 has bound, so that both addresses answer on one number. V6ONLY keeps
// this socket out of the IPv4 port space.
int ListenV6(Socket& out, int port) {
  out = NewSocket(AF_INET6);
  if (!out.valid()) return ::WSAGetLastError();
  const DWORD one = 1;
  ::setsockopt(Handle(out), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(static_cast<u_short>(port));
  return BindAndListen(out, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

// Whole seconds and the rest in microseconds: 2500 ms gives 2 s and 500000 us.
timeval Timeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return tv;
}

// Returns 0 once connected, else a Winsock error code. On a non-blocking socket connect normally
// reports WSAEWOULDBLOCK and goes on by itself; select then waits for its outcome.
int ConnectWithin(const Socket& s, const sockaddr* address, int size, int timeout_ms) {
  if (::connect(Handle(s), address, size) == 0) return 0;
  const int e = ::WSAGetLastError();
  if (e != WSAEWOULDBLOCK) return e;
  fd_set ready;
  // Winsock reports a connection made in the write set and a failed one in the exception set, so
  // both are needed to avoid waiting out the timeout on a refusal.
  fd_set broken;
  FD_ZERO(&ready);
  FD_ZERO(&broken);
  FD_SET(Handle(s), &ready);
  FD_SET(Handle(s), &broken);
  timeval tv = Timeval(timeout_ms);
  const int n = ::select(0, nullptr, &ready, &broken, &tv);
  if (n == 0) return WSAETIMEDOUT;
  if (n < 0) return ::WSAGetLastError();
  if (FD_ISSET(Handle(s), &broken)) {
    int code = 0;
    int len = sizeof code;
    ::getsockopt(Handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len);
    // The exception set already says that it failed, so a missing code must not be returned as 0,
    // which means connected.
    return code != 0 ? code : WSAECONNREFUSED;
  }
  return 0;
}

// Small writes go out at once instead of waiting to be joined with later ones.
void NoDelay(const Socket& s) {
  const BOOL one = TRUE;
  ::setsockopt(Handle(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

}  // namespace

// The handle has one owner: the socket held before is closed and the source is left empty. Without
// the self-check, Close would destroy the very handle being moved.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

// The peer reads the end of the stream after the data already sent, while this side can still
// read.
void Socket::ShutdownWrite() {
  if (handle_ != kNone) ::shutdown(static_cast<SOCKET>(handle_), SD_SEND);
}

// Resetting the handle makes a second Close harmless; the number could by then belong to another
// socket.
void Socket::Close() {
  if (handle_ != kNone) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

// Done may bring fewer bytes than asked for. A reset or aborted connection is reported as Closed,
// like an orderly end, and `got` is 0 in every case but Done.
SocketIo Socket::Read(char* out, std::size_t n, std::size_t& got) {
  got = 0;
  // recv takes an int, so a request is cut to 0x10000000 bytes (256 MiB) before the cast.
  const int want = n > 0x10000000 ? 0x10000000 : static_cast<int>(n);
  const int r = ::recv(static_cast<SOCKET>(handle_), out, want, 0);
  if (r > 0) {
    got = static_cast<std::size_t>(r);
    return SocketIo::Done;
  }
  if (r == 0) return SocketIo::Closed;
  const int e = ::WSAGetLastError();
  if (e == WSAEWOULDBLOCK) return SocketIo::WouldBlock;
  return e == WSAECONNRESET || e == WSAECONNABORTED ? SocketIo::Closed : SocketIo::Failed;
}

// Done may mean that only part was taken: the caller goes on from data + sent. WouldBlock means
// that the send buffer is full and nothing was sent.
SocketIo Socket::Write(const char* data, std::size_t n, std::size_t& sent) {
  sent = 0;
  const int want = n > 0x10000000 ? 0x10000000 : static_cast<int>(n);
  const int r = ::send(static_cast<SOCKET>(handle_), data, want, 0);
  if (r >= 0) {
    sent = static_cast<std::size_t>(r);
    return SocketIo::Done;
  }
  const int e = ::WSAGetLastError();
  if (e == WSAEWOULDBLOCK) return SocketIo::WouldBlock;
  return e == WSAECONNRESET || e == WSAECONNABORTED || e == WSAESHUTDOWN ? SocketIo::Closed : SocketIo::Failed;
}

// With port 0 the system picks the IPv4 port, and the same number may be taken on the IPv6 side:
// if it gives 50000 and ::1 already uses 50000, both sockets are dropped and another round begins,
// up to 8. With a port asked for, that clash is an error at once.
std::unique_ptr<LoopbackListener> LoopbackListener::Open(int port, std::string& error) {
  if (!StartWinsock()) {
    error = "Winsock did not start";
    return nullptr;
  }
  std::unique_ptr<LoopbackListener> l(new LoopbackListener());
  for (int attempt = 0; attempt < 8; ++attempt) {
    Socket v4;
    int bound = 0;
    if (const int e = ListenV4(v4, port, bound); e != 0) {
      error = SystemWords(e);
      return nullptr;
    }
    Socket v6;
    const int e6 = ListenV6(v6, bound);
    // A machine without IPv6 is no failure: the listener then has its IPv4 socket alone.
    const bool no_v6 = e6 == WSAEAFNOSUPPORT || e6 == WSAEADDRNOTAVAIL || e6 == WSAEPROTONOSUPPORT;
    if (e6 != 0 && !no_v6 && port == 0) continue;
    if (e6 != 0 && !no_v6) {
      error = SystemWords(e6);
      return nullptr;
    }
    l->port_ = bound;
    // The IPv4 socket goes first; SocketWaker::Make relies on that when it takes
    // sockets().front().
    l->sockets_.push_back(std::move(v4));
    if (e6 == 0) l->sockets_.push_back(std::move(v6));
    return l;
  }
  error = "no free port on both loopback addresses";
  return nullptr;
}

LoopbackListener::~LoopbackListener() = default;

// Gives an invalid Socket when no connection is waiting, as well as on failure.
Socket LoopbackListener::Accept(const Socket& listening) {
  const SOCKET s = ::accept(Handle(listening), nullptr, nullptr);
  if (s == INVALID_SOCKET) return Socket();
  // An accepted socket takes the listener's non-blocking mode; set it all the same.
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  Socket out(static_cast<std::intptr_t>(s));
  NoDelay(out);
  return out;
}

// IPv4 is tried first and IPv6 only after it fails, each with the full timeout, so the call can
// last twice timeout_ms. If both fail, the error is the IPv4 one.
Socket ConnectLoopback(int port, int timeout_ms, std::string& error) {
  if (!StartWinsock()) {
    error = "Winsock did not start";
    return Socket();
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  v4.sin_port = htons(static_cast<u_short>(port));
  Socket s = NewSocket(AF_INET);
  int e = s.valid() ? ConnectWithin(s, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, timeout_ms)
                    : ::WSAGetLastError();
  if (e != 0) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(static_cast<u_short>(port));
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
  NoDelay(s);
  return s;
}

// Returns how many entries are ready, 0 on timeout and -1 on failure; a negative timeout waits
// without limit. `waits` must not be empty, as Winsock's select refuses three empty sets.
int WaitForSockets(std::vector<SocketWait>& waits, int timeout_ms) {
  fd_set readable;
  fd_set writable;
  fd_set broken;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&broken);
  for (SocketWait& w : waits) {
    w.readable = w.writable = false;
    if (w.read) FD_SET(Handle(*w.socket), &readable);
    if (w.write) FD_SET(Handle(*w.socket), &writable);
    // Watched for every socket, whatever was asked, so that a failed connection ends the wait.
    FD_SET(Handle(*w.socket), &broken);
  }
  timeval tv = Timeval(timeout_ms < 0 ? 0 : timeout_ms);
  const int n = ::select(0, &readable, &writable, &broken, timeout_ms < 0 ? nullptr : &tv);
  if (n < 0) return -1;
  int ready = 0;
  for (SocketWait& w : waits) {
    const SOCKET s = Handle(*w.socket);
    const bool failed = FD_ISSET(s, &broken) != 0;
    // A failure is shown as readiness for what was asked, so that the caller's next Read or Write
    // meets the error itself.
    w.readable = w.read && (FD_ISSET(s, &readable) != 0 || failed);
    w.writable = w.write && (FD_ISSET(s, &writable) != 0 || failed);
    if (w.readable || w.writable) ++ready;
  }
  return ready;
}

std::unique_ptr<SocketWaker> SocketWaker::Make(std::string& error) {
  // Windows has no socket pair: a connection to a listener of our own on 127.0.0.1,
  // which is closed as soon as it has been taken.
  std::unique_ptr<LoopbackListener> l = LoopbackListener::Open(0, error);
  if (l == nullptr) return nullptr;
  std::unique_ptr<SocketWaker> w(new SocketWaker());
  // The system completes the connection from the listener's queue before Accept is called, so one
  // thread can make both ends.
  w->write_end_ = ConnectLoopback(l->port(), 2000, error);
  if (!w->write_end_.valid()) return nullptr;
  // The listening socket does not block, so Accept could come too early and find nothing; this
  // waits up to 2 s for the connection.
  std::vector<SocketWait> wait{SocketWait{&l->sockets().front(), true, false}};
  if (WaitForSockets(wait, 2000) <= 0) {
    error = "the wake-up connection was not taken";
    return nullptr;
  }
  w->read_end_ = l->Accept(l->sockets().front());
  // Only our own connection is taken: the peer of the end taken is our other end.
  sockaddr_in ours{};
  sockaddr_in peer{};
  int ours_len = sizeof ours;
  int peer_len = sizeof peer;
  // If the write end was given port 50001, the accepted end must have 50001 as its peer; another
  // program that connected first has a different port. Closing the end here lets this case and a
  // failed Accept share the error below.
  if (w->read_end_.valid() &&
      (::getsockname(Handle(w->write_end_), reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
       ::getpeername(Handle(w->read_end_), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 ||
       ours.sin_port != peer.sin_port))
    w->read_end_.Close();
  if (!w->read_end_.valid()) {
    error = "the wake-up connection was not taken";
    return nullptr;
  }
  return w;
}

SocketWaker::~SocketWaker() = default;

// The result can be ignored: if the buffer is full, unread bytes already make the read end
// readable, and the waiting thread wakes all the same.
void SocketWaker::Wake() {
  std::size_t sent = 0;
  const char byte = 1;
  write_end_.Write(&byte, 1, sent);
}

// Empties the read end, so that many Wake calls count as one. Bytes left behind would make the
// next WaitForSockets return at once.
void SocketWaker::Drain() {
  char bytes[256];
  std::size_t got = 0;
  // Ends because the read end does not block: with nothing left, Read gives WouldBlock.
  while (read_end_.Read(bytes, sizeof bytes, got) == SocketIo::Done) {
  }
}

}  // namespace platform
