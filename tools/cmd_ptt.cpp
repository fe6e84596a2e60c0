// ptt: keying the transceiver from the command line, to check the wiring
// without the window. "on" holds the key until SIGINT, SIGTERM or SIGHUP
// (Ctrl+C, Ctrl+Break or closing the console on Windows; a serial line drops
// when its port closes anyway), "off" releases, "test" keys for one second.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/console.h"
#include "rig/ptt.h"
#include "tools/commands.h"

namespace cli {
namespace {

constexpr int kConfirmWaitMs = 3000;  // the longest we wait for the rig's answer

// The rig's confirmation on standard output, or the window's words for a failed
// keying on standard error.
bool Confirm(radio::Ptt& ptt, bool on) {
  if (ptt.Key(on, kConfirmWaitMs)) {
    std::printf("%s\n", on ? "передача включена" : "передача выключена");
    std::fflush(stdout);
    return true;
  }
  const std::string why = ptt.LastError();
  Complain(on ? "ошибка PTT" : "ошибка PTT при выключении", why.empty() ? "рация не отвечает" : why);
  return false;
}

}  // namespace

int RunPtt(const CliOptions& options) {
  radio::PttConfig config;
  radio::ParsePttMethod(options.ptt_method, config.method);  // checked by the parser
  config.rig_model = options.rig_model;
  config.port = options.rig_port;
  config.speed = options.rig_speed;
  const std::string& action = options.operands.at(0);
  // A port that does not fit the way chosen is a bad argument, found before the
  // rig is touched.
  if (const std::string problem = radio::PttConfigProblem(config); !problem.empty()) {
    Complain("", problem);
    return kExitBadInput;
  }

  // Held here and in the keying's worker, so that "on" can wait for them.
  platform::HoldTerminationRequests();

  auto ptt = radio::MakePtt(config);
  if (action == "off") return Confirm(*ptt, false) ? kExitOk : kExitRigFailed;
  // A keying that failed may still have reached the rig: the Ptt releases it as
  // it goes (a bounded wait).
  if (!Confirm(*ptt, true)) return kExitRigFailed;
  if (action == "test") {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    platform::WaitForTerminationRequest();
  }
  return Confirm(*ptt, false) ? kExitOk : kExitRigFailed;
}

}  // namespace cli
