// The part of TcpLink that is the same on every system: lines out of the bytes
// that Receive brings.
#include <chrono>

#include "rig/tcp_link.h"

namespace radio {
namespace {

// A daemon's answer is one short line; anything longer is not its answer.
constexpr std::size_t kLongestLine = 4096;

}  // namespace

bool TcpLink::ReadLine(std::string& line, int timeout_ms, TcpError& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line.assign(pending_, 0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (pending_.size() > kLongestLine) {
      error = {TcpFailure::Broken, "answer longer than " + std::to_string(kLongestLine) + " bytes"};
      Close();
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error = {TcpFailure::TimedOut, ""};
      Close();
      return false;
    }
    if (!Receive(static_cast<int>(left), error)) return false;
  }
}

}  // namespace radio
