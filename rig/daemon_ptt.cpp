/*
 * Keys a radio by trading short text lines with a daemon over TCP. The constructor parses the
 * configured address once, and SetPtt turns down a bad one on each request before it touches the
 * network. A good request connects if no link is open, sends the set command through FirstExchange
 * and reads the state back through Exchange; it succeeds only when both answers match exactly. The
 * link is what carries over from one request to the next.
 */
#include "rig/daemon_ptt.h"

#include <cstdlib>
#include <string>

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

class DaemonPtt final : public PttDriver {
 public:
  explicit DaemonPtt(const PttConfig& config) : config_(config) {
    where_ = config.port.empty() ? "localhost:" + std::to_string(kDaemonDefaultPort) : config.port;
    // A constructor has no error text to hand back, so the result is kept for SetPtt to report.
    address_ok_ = ParseDaemonAddress(config.port, host_, tcp_port_);
  }
  ~DaemonPtt() override { Close(); }

  bool SetPtt(bool on, std::string& error) override {
    // Must come before the address check: "COM3" also parses as a host name with the default port,
    // and would end in a puzzling connection error.
    if (SerialPortName(config_.port)) {
      error = "«" + config_.port + "» — последовательный порт, а CAT здесь идёт через демон рации: нужен его узел:порт";
      return false;
    }
    if (!address_ok_) {
      error = "неверный адрес демона рации «" + config_.port + "»: нужен узел:порт, например 127.0.0.1:4532";
      return false;
    }
    const std::string what = on ? "включение PTT" : "выключение PTT";
    TcpError failure;
    // Read before Connect, which would make the link look open; FirstExchange needs to know
    // whether this request made the connection.
    const bool fresh = !link_.IsOpen();
    if (fresh && !link_.Connect(host_, tcp_port_, config_.timeout_ms, failure)) {
      error = ConnectFailure(failure);
      return false;
    }
    std::string answer;
    if (!FirstExchange(fresh, on ? "T 1\n" : "T 0\n", answer, error)) return false;
    if (answer != "RPRT 0") {
      error = "демон рации " + where_ + " отказал в команде на " + what + " (ответ «" + answer + "»)";
      // Closing also drops anything still unread, so it cannot be taken for the answer to the next
      // request.
      link_.Close();
      return false;
    }
    // No reconnecting here: the connection has just answered a command, so a loss now is reported
    // as a failure.
    if (!Exchange("t\n", answer, error)) return false;
    if (answer != (on ? "1" : "0")) {
      error = "рация не подтвердила " + what + ": демон рации " + where_ + " сообщает PTT «" + answer + "»";
      link_.Close();
      return false;
    }
    return true;
  }

  void Close() override { link_.Close(); }

 private:
  // Sends one command and reads its one-line answer.
  bool Exchange(const char* command, std::string& answer, std::string& error) {
    TcpError failure;
    if (link_.Send(command, config_.timeout_ms, failure) && link_.ReadLine(answer, config_.timeout_ms, failure)) {
      return true;
    }
    error = ExchangeFailure(failure);
    return false;
  }

  // The first command of a request. The daemon now and then drops a connection made
  // just after another client left it, before it answers anything: a connection made
  // for this request and closed at its first command is made once more. One that was
  // open before and is closed now means the daemon went away, and is said so.
  bool FirstExchange(bool fresh, const char* command, std::string& answer, std::string& error) {
    TcpError failure;
    if (link_.Send(command, config_.timeout_ms, failure) && link_.ReadLine(answer, config_.timeout_ms, failure)) {
      return true;
    }
    if (fresh && failure.failure == TcpFailure::Closed) {
      link_.Close();
      if (!link_.Connect(host_, tcp_port_, config_.timeout_ms, failure)) {
        error = ConnectFailure(failure);
        return false;
      }
      // Exchange rather than FirstExchange, so there is one retry at most. Repeating the command
      // is harmless because it sets a state and does not toggle it.
      return Exchange(command, answer, error);
    }
    error = ExchangeFailure(failure);
    return false;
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
  TcpLink link_;
};

}  // namespace

std::unique_ptr<PttDriver> MakeDaemonPttDriver(const PttConfig& config) { return std::make_unique<DaemonPtt>(config); }

// The driver factory is handed over, not a finished driver, so MakeWorkerPtt decides when to build
// it.
std::unique_ptr<Ptt> MakeDaemonPtt(const PttConfig& config) { return MakeWorkerPtt(config, MakeDaemonPttDriver); }

}  // namespace radio
