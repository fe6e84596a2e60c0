// Keying on Windows: the RTS or DTR line of a serial port through the system's
// comm functions, on the Ptt's worker thread (rig/ptt_worker.h). The line not
// used for keying is held low; both go low again when the port is closed.
//
// CAT keying is not part of this build: such a Ptt fails every request with a
// reason, so a transmission goes on unkeyed and says so.
#include <windows.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "rig/ptt.h"
#include "rig/ptt_worker.h"

namespace radio {
namespace {

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The system's text for an error code, in English where the system has it,
// without its line break.
std::string SystemErrorText(DWORD code) {
  char* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  DWORD n = ::FormatMessageA(flags, nullptr, code, english, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (n == 0) n = ::FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return "error " + std::to_string(code) + (text.empty() ? std::string() : ": " + text);
}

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
      error = std::string(on ? "keying" : "releasing") + " failed: cannot set " + (rts ? "RTS" : "DTR") + " on " +
              config_.port + ": " + SystemErrorText(::GetLastError());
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
      error = "no serial port given for the PTT line";
      return false;
    }
    // Nobody else may drive the port's lines while the station keys it.
    port_ = ::CreateFileW(Wide(DevicePath(config_.port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
      error = "cannot open " + config_.port + ": " + SystemErrorText(::GetLastError());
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
      error = "cannot use " + config_.port + " as a serial port: " + SystemErrorText(::GetLastError());
      ::CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
    }
    return ok;
  }

  const PttConfig config_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

// CAT keying is not in this build: every request fails, and says why.
class NoCat final : public PttDriver {
 public:
  bool SetPtt(bool, std::string& error) override {
    error = "CAT keying is not available in the Windows build; use RTS or DTR";
    return false;
  }
  void Close() override {}
};

}  // namespace

std::unique_ptr<Ptt> MakePtt(const PttConfig& config) {
  if (config.method == PttMethod::None) return nullptr;
  return MakeWorkerPtt(config, [](const PttConfig& c) -> std::unique_ptr<PttDriver> {
    if (c.method == PttMethod::Cat) return std::make_unique<NoCat>();
    return std::make_unique<SerialLine>(c);
  });
}

// No rig models without CAT keying: the settings form shows the configured one alone.
std::vector<RigModel> ListRigModels() { return {}; }

}  // namespace radio
