// The parts of the keying interface that do not depend on how a rig is driven.
#include "rig/ptt.h"

#include <chrono>
#include <thread>

#include "rig/daemon_ptt.h"
#include "rig/ptt_worker.h"

namespace radio {

// The match is exact and case-sensitive: "rts" gives Rts, "RTS" is refused.
bool ParsePttMethod(std::string_view name, PttMethod& method) {
  static constexpr struct {
    std::string_view name;
    PttMethod method;
  } kNames[] = {{"none", PttMethod::None}, {"cat", PttMethod::Cat}, {"rts", PttMethod::Rts}, {"dtr", PttMethod::Dtr}};
  for (const auto& n : kNames) {
    if (n.name == name) {
      method = n.method;
      return true;
    }
  }
  return false;
}

const char* PttMethodName(PttMethod method) {
  switch (method) {
    case PttMethod::Cat: return "cat";
    case PttMethod::Rts: return "rts";
    case PttMethod::Dtr: return "dtr";
    case PttMethod::None: break;
  }
  return "none";
}

// Call it only for Rts or Dtr: any method other than Rts is worded as DTR.
std::string SerialLineProblem(const PttConfig& config) {
  if (!IsDaemonAddress(config.port)) return "";
  return std::string("для PTT по линии ") + (config.method == PttMethod::Rts ? "RTS" : "DTR") +
         " нужен последовательный порт, а «" + config.port + "» — адрес сетевого демона рации (для него — CAT)";
}

bool Ptt::Key(bool on, int wait_ms) {
  // Counted before Request, since the worker may fail the request before the next line runs.
  const int32_t failures = Failures();
  Request(on);
  constexpr int kStepMs = 5;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (!Settled()) {
    // Giving up does not withdraw the request: the worker may still key or release the line later.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  // Keyed alone is not enough: a failed release of an unkeyed line still reads false, matching
  // `on`, and only the risen failure count shows it.
  return Keyed() == on && Failures() == failures;
}

}  // namespace radio
