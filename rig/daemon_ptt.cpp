#include "rig/daemon_ptt.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "rig/tcp_link.h"

namespace radio {

bool ParseDaemonAddress(const std::string& text, std::string& host, int& port) {
  std::string h = text;
  std::string p;
  if (!h.empty() && h.front() == '[') {  // [v6 address]:port
    const std::size_t close = h.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = h.substr(close + 1);
    // For "[::1]:4532" close is 4, so rest is ":4532" and h becomes "::1". rest has to be cut
    // first, because this line overwrites h.
    h = h.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      p = rest.substr(1);
      if (p.empty()) return false;
    }
  } else if (const std::size_t colon = h.rfind(':'); colon != std::string::npos) {
    if (h.find(':') != colon) return false;  // a bare v6 address needs brackets
    p = h.substr(colon + 1);
    h.resize(colon);
    if (p.empty()) return false;
  }
  if (h.empty()) {
    // Only a wholly empty text means localhost; ":4532" and "[]" also leave no host but are
    // refused.
    if (!text.empty()) return false;
    h = "localhost";
  }
  for (char c : h) {
    if (c == ' ' || c == '\t' || c == '/' || c == '\\') return false;
  }
  int number = kDaemonDefaultPort;
  if (!p.empty()) {
    // Five digits at most keep atoi far from overflow: "99999" converts and then fails the range
    // check, while "004532" is refused for its length.
    if (p.size() > 5) return false;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
    }
    number = std::atoi(p.c_str());
    if (number < 1 || number > 65535) return false;
  }
  // The outputs are written only here, so a refused address leaves the caller's host and port as
  // they were.
  host = h;
  port = number;
  return true;
}

namespace {

// A serial port given where the daemon's address belongs: "COM3", "\\.\COM12".
bool SerialPortName(const std::string& port) {
  // The device prefix is four characters once unescaped, so both "COM12" and its prefixed form
  // leave "COM12" to check.
  std::string p = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
  if (p.size() < 4 || (p[0] != 'C' && p[0] != 'c') || (p[1] != 'O' && p[1] != 'o') || (p[2] != 'M' && p[2] != 'm')) {
    return false;
  }
  for (std::size_t i = 3; i < p.size(); ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

// "(detail)" after a text, or nothing when the system said nothing.
std::string InBrackets(const std::string& detail) { return detail.empty() ? std::string() : " (" + detail + ")"; }

using Clock = std::chrono::steady_clock;

class DaemonPtt final : public PttDriver {
 public:
  explicit DaemonPtt(const PttConfig& config) : config_(config) {
    where_ = config.port.empty() ? "localhost:" + std::to_string(kDaemonDefaultPort) : config.port;
    // A constructor has no error text to hand back, so the result is kept for SetPtt to report.
    address_ok_ = ParseDaemonAddress(config.port, host_, tcp_port_);
  }
  ~DaemonPtt() override { Close(); }

  bool SetPtt(bool on, std::string& error) override {
    if (std::string problem = DaemonAddressProblem(config_.port); !problem.empty() || !address_ok_) {
      error = problem;
      return false;
    }
    // One deadline for the whole request: a daemon that takes a connection but
    // never answers holds the request no longer than the timeout.
    deadline_ = Clock::now() + std::chrono::milliseconds(config_.timeout_ms);
    const std::string what = on ? "включение PTT" : "выключение PTT";
    TcpError failure;
    const bool fresh = !link_.IsOpen();
    if (fresh) stale_lines_ = 0;  // a connection the link closed on a failure owes nothing
    if (fresh && !link_.Connect(host_, tcp_port_, MsLeft(), failure)) {
      error = ConnectFailure(failure);
      return false;
    }
    std::string answer;
    if (!FirstExchange(fresh, on ? "T 1\n" : "T 0\n", answer, error)) return false;
    if (answer != "RPRT 0") {
      error = "демон рации " + where_ + " отказал в команде на " + what + " (ответ «" + answer + "»)";
      Close();
      return false;
    }
    if (!Exchange("t\n", answer, error)) return false;
    // The daemon, when it has just dropped another connection, may hand this one
    // that connection's acknowledgement as well: an "RPRT 0" is no PTT state, and
    // the state follows it.
    while (answer == "RPRT 0") {
      if (!ReadAnswer(answer, error)) return false;
    }
    if (answer != (on ? "1" : "0")) {
      error = "рация не подтвердила " + what + ": демон рации " + where_ + " сообщает PTT «" + answer + "»";
      Close();
      return false;
    }
    return true;
  }

  void Close() override {
    link_.Close();
    stale_lines_ = 0;
  }

  bool ReadsDial() const override { return true; }

  // "f" answers the dial in Hz, "m" the mode and the passband on two lines (the daemon
  // writes them one after the other, and the second waits for this side's delayed
  // acknowledgement of the first: some 40 ms, so the mode is asked only when wanted).
  bool ReadDial(DialReading& out, bool with_mode, std::string& error) override {
    out = DialReading{};
    if (!address_ok_) {
      error = DaemonAddressProblem(config_.port);
      return false;
    }
    deadline_ = Clock::now() + std::chrono::milliseconds(config_.timeout_ms);
    TcpError failure;
    const bool fresh = !link_.IsOpen();
    if (fresh) stale_lines_ = 0;  // a connection the link closed on a failure owes nothing
    if (fresh && !link_.Connect(host_, tcp_port_, MsLeft(), failure)) {
      error = ConnectFailure(failure);
      return false;
    }
    std::string answer;
    if (!FirstExchange(fresh, "f\n", answer, error)) return false;
    // A stale acknowledgement of another connection's command is no frequency.
    while (answer == "RPRT 0") {
      if (!ReadAnswer(answer, error)) return false;
    }
    const std::int64_t hz = DialHz(answer);
    if (hz <= 0) return Refused("f", answer, error);
    out.hz = hz;
    if (!with_mode) return true;
    std::string mode;
    if (!Exchange("m\n", mode, error)) return false;
    if (mode.rfind("RPRT", 0) == 0) return Refused("m", mode, error);
    // The passband follows on a line of its own, which the daemon sends only once this
    // side has acknowledged the mode's: waiting for it would cost the delayed
    // acknowledgement (some 40 ms). It is read, and dropped, before the next answer.
    ++stale_lines_;
    out.mode = mode;
    return true;
  }

 private:
  // The daemon's frequency answer ("14072500", "14072500.000000") in whole Hz; 0 for
  // anything else.
  static std::int64_t DialHz(const std::string& answer) {
    char* end = nullptr;
    const double hz = std::strtod(answer.c_str(), &end);
    if (answer.empty() || end == answer.c_str() || *end != '\0' || !(hz >= 1.0 && hz < 1e12)) return 0;
    return static_cast<std::int64_t>(hz + 0.5);
  }

  bool Refused(const char* command, const std::string& answer, std::string& error) {
    error = "демон рации " + where_ + " не ответил на «" + command + "» (ответ «" + answer + "»)";
    Close();
    return false;
  }

  // What is left of the request's time, at least 1 ms so that a wait still
  // looks once.
  int MsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return left > 1 ? static_cast<int>(left) : 1;
  }

  // The next answer line, the lines still owed by an earlier answer dropped first.
  bool ReadReply(std::string& answer, TcpError& failure) {
    while (stale_lines_ > 0) {
      if (!link_.ReadLine(answer, MsLeft(), failure)) return false;
      --stale_lines_;
    }
    return link_.ReadLine(answer, MsLeft(), failure);
  }

  // Sends one command and reads its one-line answer.
  bool Exchange(const char* command, std::string& answer, std::string& error) {
    TcpError failure;
    if (link_.Send(command, MsLeft(), failure) && ReadReply(answer, failure)) {
      return true;
    }
    error = ExchangeFailure(failure);
    return false;
  }

  bool ReadAnswer(std::string& answer, std::string& error) {
    TcpError failure;
    if (ReadReply(answer, failure)) return true;
    error = ExchangeFailure(failure);
    return false;
  }

  // The first command of a request. The daemon now and then drops a connection made
  // just after another client left it, before it answers anything: a connection made
  // for this request and closed at its first command is made again while the
  // request's time lasts. One that was open before and is closed now means the
  // daemon went away, and is said so.
  bool FirstExchange(bool fresh, const char* command, std::string& answer, std::string& error) {
    constexpr auto kPause = std::chrono::milliseconds(10);  // before a connection is made again
    for (;;) {
      TcpError failure;
      if (link_.Send(command, MsLeft(), failure) && ReadReply(answer, failure)) {
        return true;
      }
      if (!fresh || failure.failure != TcpFailure::Closed || Clock::now() + kPause >= deadline_) {
        error = ExchangeFailure(failure);
        return false;
      }
      Close();
      std::this_thread::sleep_for(kPause);
      if (!link_.Connect(host_, tcp_port_, MsLeft(), failure)) {
        error = ConnectFailure(failure);
        return false;
      }
    }
  }

  std::string NoAnswer() const {
    return "демон рации " + where_ + " не ответил за " + std::to_string(config_.timeout_ms) + " мс";
  }

  std::string ConnectFailure(const TcpError& e) const {
    switch (e.failure) {
      // Names the host without the port, since only the name lookup failed.
      case TcpFailure::NoSuchHost: return "не найден узел демона рации «" + host_ + "»" + InBrackets(e.detail);
      case TcpFailure::TimedOut: return NoAnswer();
      default: return "нет связи с демоном рации " + where_ + InBrackets(e.detail);
    }
  }

  std::string ExchangeFailure(const TcpError& e) const {
    switch (e.failure) {
      case TcpFailure::TimedOut: return NoAnswer();
      case TcpFailure::Closed: return "демон рации " + where_ + " закрыл соединение" + InBrackets(e.detail);
      default: return "связь с демоном рации " + where_ + " прервана" + InBrackets(e.detail);
    }
  }

  const PttConfig config_;
  std::string where_;  // the address as the operator gave it
  std::string host_;
  int tcp_port_ = kDaemonDefaultPort;
  bool address_ok_ = false;
  Clock::time_point deadline_;  // of the request under way
  TcpLink link_;
  int stale_lines_ = 0;  // lines of an earlier answer still to come before the next one
};

}  // namespace

bool IsDaemonAddress(const std::string& port) {
  std::string host;
  int number = 0;
  const bool has_port = port.find(':') != std::string::npos;
  return has_port && !SerialPortName(port) && ParseDaemonAddress(port, host, number);
}

std::string DaemonAddressProblem(const std::string& port) {
  if (SerialPortName(port)) {
    return "«" + port + "» — последовательный порт, а CAT здесь идёт через демон рации: нужен его узел:порт";
  }
  std::string host;
  int number = 0;
  if (!ParseDaemonAddress(port, host, number)) {
    return "неверный адрес демона рации «" + port + "»: нужен узел:порт, например 127.0.0.1:4532";
  }
  return "";
}

std::unique_ptr<PttDriver> MakeDaemonPttDriver(const PttConfig& config) { return std::make_unique<DaemonPtt>(config); }

// The driver factory is handed over, not a finished driver, so MakeWorkerPtt decides when to build
// it.
std::unique_ptr<Ptt> MakeDaemonPtt(const PttConfig& config) { return MakeWorkerPtt(config, MakeDaemonPttDriver); }

}  // namespace radio
