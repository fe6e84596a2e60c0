// TcpLink over Winsock: non-blocking sockets, every wait a select with a
// deadline (select, unlike WSAPoll, reports a refused connection).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <mutex>

#include "rig/system_error_win32.h"
#include "text/utf16.h"
#include "rig/tcp_link.h"

namespace radio {
namespace {

using Clock = std::chrono::steady_clock;

// WSAStartup runs once per process, even with links on several threads, and its result is kept:
// after a failed start each later Connect fails with the same code. That code is the return value
// itself, since WSAGetLastError cannot be used before a successful start.
bool StartWinsock(TcpError& error) {
  static std::once_flag once;
  static int started = -1;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (started == 0) return true;
  error = {TcpFailure::Broken, SystemErrorDetail(static_cast<unsigned long>(started))};
  return false;
}

timeval TimeLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  // A deadline already passed becomes a zero wait, with which select only looks; a negative
  // timeval is not a valid timeout.
  if (left < 0) left = 0;
  timeval tv{};
  // Split into whole seconds and the rest: 1250000 microseconds give tv_sec 1 and tv_usec 250000.
  tv.tv_sec = static_cast<long>(left / 1000000);
  tv.tv_usec = static_cast<long>(left % 1000000);
  return tv;
}

// Waits until `s` can be written (`write`) or read: 1 ready, 0 timed out, -1 error
// (WSAGetLastError), -2 a connect that failed (its code in `failed`).
int WaitFor(SOCKET s, bool write, Clock::time_point deadline, int& failed) {
  fd_set ready;
  fd_set broken;
  FD_ZERO(&ready);
  FD_ZERO(&broken);
  FD_SET(s, &ready);
  FD_SET(s, &broken);
  timeval tv = TimeLeft(deadline);
  // Winsock ignores the first argument. A failed connect shows up in the third set, not among the
  // writable sockets, so `broken` is watched in both directions.
  const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &broken, &tv);
  if (n < 0) return -1;
  if (n == 0) return 0;
  // Tested before reporting ready, so that a socket in both sets counts as failed. When SO_ERROR
  // yields no code, WSAECONNREFUSED stands in, so `failed` is never 0 with -2.
  if (FD_ISSET(s, &broken)) {
    int code = 0;
    int len = sizeof code;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len);
    failed = code != 0 ? code : WSAECONNREFUSED;
    return -2;
  }
  return 1;
}

TcpError Failed(TcpFailure failure, int code) { return {failure, SystemErrorDetail(static_cast<unsigned long>(code))}; }

// A send or recv failed with `code`: true when it would only have blocked and the socket
// became ready again before the deadline (try again); otherwise false, `error` says why.
bool ReadyAgain(SOCKET s, bool write, Clock::time_point deadline, int code, TcpError& error) {
  if (code == WSAEWOULDBLOCK) {
    int failed = 0;
    const int ready = WaitFor(s, write, deadline, failed);
    if (ready == 1) return true;
    // `failed` is filled in only for -2; for -1 the cause is still in WSAGetLastError.
    error = ready == 0 ? TcpError{TcpFailure::TimedOut, ""} : Failed(TcpFailure::Broken, ready == -2 ? failed : ::WSAGetLastError());
  } else {
    error = Failed(code == WSAECONNRESET || code == WSAECONNABORTED ? TcpFailure::Closed : TcpFailure::Broken, code);
  }
  return false;
}

// The header keeps the socket as a signed integer that suits both systems. INVALID_SOCKET has all
// bits set, so it is stored as -1 and comes back unchanged; validity is tested against it and not
// by sign, because a SOCKET is unsigned.
SOCKET Native(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

TcpLink::TcpLink() : socket_(static_cast<std::intptr_t>(INVALID_SOCKET)) {}
TcpLink::~TcpLink() { Close(); }

bool TcpLink::IsOpen() const { return Native(socket_) != INVALID_SOCKET; }

void TcpLink::Close() {
  if (IsOpen()) ::closesocket(Native(socket_));
  socket_ = static_cast<std::intptr_t>(INVALID_SOCKET);
  // Unread bytes belong to the connection just closed and must not turn up as the first line of
  // the next one.
  pending_.clear();
}

bool TcpLink::Connect(const std::string& host, int port, int timeout_ms, TcpError& error) {
  Close();
  // Has to come before the name lookup, the first Winsock call here. Send and Receive need no such
  // check, because a socket can only be open after Connect has passed this point.
  if (!StartWinsock(error)) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  // The wide call takes host names outside ASCII. It returns its error code directly, so rc goes
  // to Failed without WSAGetLastError.
  const int rc = ::GetAddrInfoW(text::WideFromUtf8(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = Failed(TcpFailure::NoSuchHost, rc);
    return false;
  }
  error = {TcpFailure::Refused, ""};
  for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
    const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = Failed(TcpFailure::Broken, ::WSAGetLastError());
      continue;
    }
    u_long nonblocking = 1;
    // Set before connect, which would otherwise block for the system's own time instead of ours.
    // If this fails, connect is skipped and the code takes the same path as a failed attempt.
    int result = ::ioctlsocket(s, FIONBIO, &nonblocking) == 0 ? 0 : ::WSAGetLastError();
    if (result == 0 && ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      result = ::WSAGetLastError();
      // Winsock's way of saying that a non-blocking connect is under way, where POSIX says
      // EINPROGRESS.
      if (result == WSAEWOULDBLOCK) {
        int failed = 0;
        const int ready = WaitFor(s, true, deadline, failed);
        // Folds the four outcomes into one code: connected gives 0, a spent deadline WSAETIMEDOUT,
        // a refusal the code from SO_ERROR, and a failed select its own error.
        result = ready == 1 ? 0 : ready == 0 ? WSAETIMEDOUT : ready == -2 ? failed : ::WSAGetLastError();
      }
    }
    if (result == 0) {
      // Sends short commands at once instead of holding them back to be merged with later data.
      // The result is ignored because the connection works without it.
      const BOOL one = TRUE;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      socket_ = static_cast<std::intptr_t>(s);
      break;
    }
    ::closesocket(s);
    error = Failed(result == WSAETIMEDOUT ? TcpFailure::TimedOut : TcpFailure::Refused, result);
    if (result == WSAETIMEDOUT) break;  // the time is spent
  }
  ::FreeAddrInfoW(found);
  // The loop leaves socket_ invalid unless an address connected, and `error` then holds the last
  // failure.
  if (!IsOpen()) return false;
  error = {};
  return true;
}

bool TcpLink::Send(std::string_view data, int timeout_ms, TcpError& error) {
  if (!IsOpen()) {
    error = {TcpFailure::Closed, ""};
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const SOCKET s = Native(socket_);
  while (!data.empty()) {
    const int n = ::send(s, data.data(), static_cast<int>(data.size()), 0);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // True only after a full send buffer has room again, so the loop retries with the same unsent
    // rest. Each wait uses the one deadline, so many small partial sends cannot add up to more
    // than timeout_ms of waiting.
    if (ReadyAgain(s, true, deadline, ::WSAGetLastError(), error)) continue;
    Close();
    return false;
  }
  return true;
}

bool TcpLink::Receive(int timeout_ms, TcpError& error) {
  if (!IsOpen()) {
    error = {TcpFailure::Closed, ""};
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const SOCKET s = Native(socket_);
  for (;;) {
    char buffer[512];
    const int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    // Zero bytes mean an orderly close by the other end, for which recv sets no error code, so
    // ReadyAgain must not be asked. An unfinished line in pending_ is lost with the Close below.
    if (n == 0) {
      error = {TcpFailure::Closed, ""};
    } else if (ReadyAgain(s, false, deadline, ::WSAGetLastError(), error)) {
      continue;
    }
    Close();
    return false;
  }
}

}  // namespace radio
