// Keying on Windows: the RTS or DTR line of a serial port through the system's
// comm functions, on the Ptt's worker thread (rig/ptt_worker.h). The line not
// used for keying is held low; both go low again when the port is closed.
//
// CAT goes through a network rig daemon (rig/daemon_ptt.h): the rig-control
// library itself is not part of this build. Error texts are Russian, with the
// system's detail in brackets.
#include <windows.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "rig/daemon_ptt.h"
#include "rig/ptt.h"
#include "rig/ptt_worker.h"
#include "rig/system_error_win32.h"
#include "text/utf16.h"

namespace radio {
namespace {

// "COM3" and "com12" become "\\.\COM3" and "\\.\com12", the form that reaches
// ports above COM9 too; anything else (already "\\.\...") is used as it is.
std::string DevicePath(const std::string& port) {
  if (port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
      (port[2] == 'M' || port[2] == 'm')) {
    bool digits = true;
    for (std::size_t i = 3; i < port.size(); ++i) digits = digits && std::isdigit(static_cast<unsigned char>(port[i]));
    if (digits) return "\\\\.\\" + port;
  }
  return port;
}

// One open serial port. Only the worker thread touches it.
class SerialLine final : public PttDriver {
 public:
  explicit SerialLine(const PttConfig& config) : config_(config) {}
  ~SerialLine() override { Close(); }

  bool SetPtt(bool on, std::string& error) override {
    if (port_ == INVALID_HANDLE_VALUE && !Open(error)) return false;
    const bool rts = config_.method == PttMethod::Rts;
    const DWORD function = rts ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
    if (!::EscapeCommFunction(port_, function)) {
      error = std::string(on ? "не удалось поднять " : "не удалось опустить ") + (rts ? "RTS" : "DTR") + " на " +
              config_.port + " (" + SystemErrorDetail(::GetLastError()) + ")";
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    ::EscapeCommFunction(port_, CLRRTS);
    ::EscapeCommFunction(port_, CLRDTR);
    ::CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
  }

 private:
  bool Open(std::string& error) {
    if (config_.port.empty()) {
      error = "не указан последовательный порт для PTT";
      return false;
    }
    // Nobody else may drive the port's lines while the station keys it.
    port_ = ::CreateFileW(text::WideFromUtf8(DevicePath(config_.port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
      error = "не удалось открыть порт " + config_.port + " (" + SystemErrorDetail(::GetLastError()) + ")";
      return false;
    }
    // Both lines under our control and low; no handshake that could raise them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = ::GetCommState(port_, &dcb) != 0;
    if (ok) {
      if (config_.speed > 0) dcb.BaudRate = static_cast<DWORD>(config_.speed);
      dcb.fOutxCtsFlow = FALSE;
      dcb.fOutxDsrFlow = FALSE;
      dcb.fDsrSensitivity = FALSE;
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      dcb.fDtrControl = DTR_CONTROL_DISABLE;
      ok = ::SetCommState(port_, &dcb) != 0;
    }
    ok = ok && ::EscapeCommFunction(port_, CLRRTS) && ::EscapeCommFunction(port_, CLRDTR);
    if (!ok) {
      error = config_.port + " не работает как последовательный порт (" + SystemErrorDetail(::GetLastError()) + ")";
      ::CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
    }
    return ok;
  }

  const PttConfig config_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

}  // namespace

// CAT goes to the daemon whatever the model: its address is all that counts.
std::string PttConfigProblem(const PttConfig& config) {
  switch (config.method) {
    case PttMethod::None: return "";
    case PttMethod::Cat: return DaemonAddressProblem(config.port);
    case PttMethod::Rts:
    case PttMethod::Dtr: return SerialLineProblem(config);
  }
  return "";
}

std::unique_ptr<Ptt> MakePtt(const PttConfig& config) {
  if (config.method == PttMethod::None) return nullptr;
  if (std::string problem = PttConfigProblem(config); !problem.empty()) return MakeRefusingPtt(config, problem);
  return MakeWorkerPtt(config, [](const PttConfig& c) -> std::unique_ptr<PttDriver> {
    if (c.method == PttMethod::Cat) return MakeDaemonPttDriver(c);
    return std::make_unique<SerialLine>(c);
  });
}

// The daemon knows the radio's model (its -m): there is no list to choose from here.
std::vector<RigModel> ListRigModels() { return {}; }

bool CatOnlyThroughDaemon() { return true; }

}  // namespace radio
