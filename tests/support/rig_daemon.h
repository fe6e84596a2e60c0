#pragma once
// A stand-in radio for tests: the rig-control library's dummy rig served by its
// network daemon (rigctld -m 1 -P RIG) on 127.0.0.1, started by the test and
// stopped by its process id. The daemon binds port 0, so the system picks a free
// port as it binds, and the port is read back from the daemon's listening socket:
// no other test can take it in between. Its PTT state is read over the daemon's
// own text protocol ("t" answers 0 or 1). "-P RIG" makes the daemon key its
// rig by command: without it the dummy rig has no PTT and refuses "T 1".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// A TCP port on 127.0.0.1 where nobody listens, for as long as the test process
// runs: the port stays bound by a socket that never listens (a connection to it is
// refused), so no other program can bind it meanwhile.
inline int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0) return 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(a.sin_port);  // the socket is kept open until the process ends
}

// The TCP port process `pid` listens on, 0 while it has none: its sockets' inodes
// looked up among the listening sockets of /proc/net/tcp and tcp6.
inline int ListeningPortOf(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    const std::string target = std::filesystem::read_symlink(fd.path(), link_error).string();
    if (!link_error && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state != "0A" || inodes.count(inode) == 0) continue;
      const std::size_t colon = local.rfind(':');
      if (colon != std::string::npos) return static_cast<int>(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
  }
  return 0;
}

// A connection to the daemon for reading its PTT state; every wait is bounded.
class RigQuery {
 public:
  explicit RigQuery(int port) : port_(port) {}
  ~RigQuery() { Close(); }
  RigQuery(const RigQuery&) = delete;
  RigQuery& operator=(const RigQuery&) = delete;

  // 1 keyed, 0 not, -1 no answer within `timeout_ms`. The daemon now and then
  // resets a connection made just after an earlier client left, sometimes a few
  // in a row: a refused or dropped connection is asked again on a fresh one
  // while the time lasts, a silent one is not.
  int Ptt(int timeout_ms = 500) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const int answer = AskOnce(deadline);
      if (answer != kDropped) return answer;
      if (std::chrono::steady_clock::now() + std::chrono::milliseconds(10) >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  static constexpr int kDropped = -2;

  int AskOnce(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 && !Connect()) return kDropped;
    const char ask[] = "t\n";
    if (::send(fd_, ask, 2, MSG_NOSIGNAL) != 2) return Fail(kDropped);
    std::string line;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Fail(-1);
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return Fail(-1);
      char buf[64];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return Fail(kDropped);
      line.append(buf, static_cast<size_t>(n));
    }
    if (line[0] == '0' || line[0] == '1') return line[0] - '0';
    return Fail(-1);
  }

  bool Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  int Fail(int answer) {
    Close();
    return answer;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port_;
  int fd_ = -1;
};

// rigctld -m 1 on a free port, answering once the constructor returns (when
// started() holds).
class RigDaemon {
 public:
  RigDaemon() { Spawn(); }
  ~RigDaemon() { Kill(); }
  RigDaemon(const RigDaemon&) = delete;
  RigDaemon& operator=(const RigDaemon&) = delete;

  bool started() const {
    RigQuery q(port_);
    return pid_ > 0 && q.Ptt(2000) >= 0;
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Stops the daemon without ending it (a rig that does not answer), and lets it go on.
  void Freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  // Ends the daemon at once (as a crash would) and waits for it.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::kill(pid_, SIGCONT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  void Spawn() {
    std::vector<std::string> args = {"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "rigctld", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return;
    }
    // A loaded machine may take seconds to start it: up to about 15 s for the
    // port to show and the daemon to answer on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // ended at start
        pid_ = 0;
        return;
      }
      if (port_ == 0) port_ = ListeningPortOf(pid_);
      if (port_ != 0 && RigQuery(port_).Ptt() >= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace testsupport
