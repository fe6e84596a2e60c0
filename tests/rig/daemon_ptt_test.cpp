// Our own client of the rig daemon's text protocol (what the Windows build keys
// CAT with), against the real daemon with its dummy rig, and against a scripted
// stand-in for answers the real one does not give: a refused command, a state
// read back that differs, silence.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig/daemon_ptt.h"
#include "tests/support/rig_daemon.h"

namespace {

using Clock = std::chrono::steady_clock;
using radio::PttConfig;
using radio::PttMethod;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Only the method, address and timeout are set; the other settings keep their defaults. The
// timeout bounds a single exchange with the daemon, while the wait passed to Key is a separate,
// longer limit.
PttConfig DaemonAt(const std::string& address, int timeout_ms = 500) {
  PttConfig c;
  c.method = PttMethod::Cat;
  c.port = address;
  c.timeout_ms = timeout_ms;
  return c;
}

TEST(DaemonAddress, ReadsHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // A missing port falls back to 4532 and an empty text to localhost, but a colon with nothing
  // after it is an error. Ports run from 1 to 65535, so 0 and 65536 both fail. An IPv6 host needs
  // its brackets: in ::1:4532 the port could not be told from the address.
  const Case cases[] = {
      {"127.0.0.1:4532", true, "127.0.0.1", 4532}, {"rig.local:7000", true, "rig.local", 7000},
      {"[::1]:4533", true, "::1", 4533},           {"[::1]", true, "::1", 4532},
      {"shack", true, "shack", 4532},              {"", true, "localhost", 4532},
      {"127.0.0.1:", false, "", 0},                {":4532", false, "", 0},
      {"127.0.0.1:0", false, "", 0},               {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:45x", false, "", 0},             {"::1:4532", false, "", 0},
      {"[::1:4532", false, "", 0},                 {"COM3 ", false, "", 0},
      {"\\\\.\\COM12", false, "", 0},              {"/dev/ttyUSB0", false, "", 0},
  };
  for (const Case& c : cases) {
    // Sentinel values: a rejected text must leave host as it was, so a half-parsed address never
    // reaches the caller.
    std::string host = "unchanged";
    int port = -1;
    EXPECT_EQ(radio::ParseDaemonAddress(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    } else {
      EXPECT_EQ(host, "unchanged") << c.text;
    }
  }
}

TEST(DaemonKeying, KeysReadsBackAndReleasesWhenDestroyed) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  testsupport::RigQuery rig(daemon.port());
  auto ptt = radio::MakeDaemonPtt(DaemonAt(daemon.address()));
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 1);
  ASSERT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 0);
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 1);
  EXPECT_EQ(ptt->Failures(), 0);
  // The query right after this sees 0 only if the destructor finishes the release before it
  // returns.
  ptt.reset();  // keyed when destroyed
  EXPECT_EQ(rig.Ptt(), 0);
}

// A daemon that is gone or stops answering while the rig is keyed: the release
// fails within the exchange's timeout, in Russian, and the next request starts
// on a fresh connection (the thawed daemon answers it).
TEST(DaemonKeying, ADaemonLostWhileKeyedFailsWithinTheTimeout) {
  // The two losses take different paths: a killed daemon closes the connection, which is noticed
  // at once, while a frozen one keeps it open and only the 300 ms timeout ends the wait.
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "daemon killed" : "daemon frozen");
    testsupport::RigDaemon daemon;
    ASSERT_TRUE(daemon.started());
    auto ptt = radio::MakeDaemonPtt(DaemonAt(daemon.address(), 300));
    ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
    if (killed) {
      daemon.Kill();
    } else {
      daemon.Freeze();
    }
    // The clock starts after the daemon is lost, so only the release is measured. Key may wait
    // 5000 ms, yet the result must come in under a second, which shows that the exchange timeout
    // decides.
    const auto t0 = Clock::now();
    EXPECT_FALSE(ptt->Key(false, 5000));
    const double took = SecondsSince(t0);
    const std::string why = ptt->LastError();
    EXPECT_LT(took, 1.0);
    const std::string expected = killed ? "демон рации " + daemon.address() + " закрыл соединение"
                                        : "демон рации " + daemon.address() + " не ответил за 300 мс";
    // rfind from position 0 equals 0 only when the text begins with expected; whatever follows is
    // free to vary.
    EXPECT_EQ(why.rfind(expected, 0), 0u) << why;
    std::printf("[ figures ] %s: release failed after %.3f s: %s\n", killed ? "killed" : "frozen", took, why.c_str());
    if (!killed) {
      // Once thawed, the daemon may still answer the old release on the old connection. Reusing
      // that connection could take the late answer for the reply to the new command.
      daemon.Thaw();
      testsupport::RigQuery rig(daemon.port());
      EXPECT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
      EXPECT_EQ(rig.Ptt(), 0);
    }
  }
}

// A stand-in daemon on 127.0.0.1 that reads commands and answers each with the
// next scripted line ("" for no answer at all).
class ScriptedDaemon {
 public:
  explicit ScriptedDaemon(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    server_ = std::thread([this] { Serve(); });
  }
  ~ScriptedDaemon() {
    stop_ = true;
    server_.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What it has read so far (the server thread goes on reading meanwhile).
  std::string heard() const {
    std::lock_guard<std::mutex> guard(heard_lock_);
    return heard_;
  }

 private:
  // Waits for fd to be readable while the test runs; false when it ends.
  bool Readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Serve() {
    if (!Readable(listener_)) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    std::size_t next = 0;
    while (Readable(fd)) {
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        {
          std::lock_guard<std::mutex> guard(heard_lock_);
          heard_ += buffer[i];
        }
        if (buffer[i] != '\n') continue;
        const std::string answer = next < answers_.size() ? answers_[next++] : "";
        if (!answer.empty()) ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  std::vector<std::string> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex heard_lock_;
  std::string heard_;
  std::thread server_;
};

TEST(DaemonKeying, OnlyAConfirmedStateCounts) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool keyed;
    const char* says;  // a part of the error text
  };
  // Keying takes two answers: the first accepts "T 1", the second is the state read back by "t". A
  // refusal ends it after one, and an accepted command with 0 or nothing read back still counts as
  // not keyed.
  const Case cases[] = {
      {"confirmed", {"RPRT 0\n", "1\n"}, true, ""},
      {"answers with CR LF", {"RPRT 0\r\n", "1\r\n"}, true, ""},
      {"refused", {"RPRT -11\n"}, false, " отказал в команде на включение PTT (ответ «RPRT -11»)"},
      {"read back unkeyed", {"RPRT 0\n", "0\n"}, false, "рация не подтвердила включение PTT"},
      {"silent after the command", {"RPRT 0\n"}, false, " не ответил за 200 мс"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is used up as it is answered, so each case has its own daemon and port.
    ScriptedDaemon daemon(c.answers);
    auto ptt = radio::MakeDaemonPtt(DaemonAt(daemon.address(), 200));
    const auto t0 = Clock::now();
    EXPECT_EQ(ptt->Key(true, 3000), c.keyed) << ptt->LastError();
    EXPECT_LT(SecondsSince(t0), 1.0);
    EXPECT_EQ(ptt->Keyed(), c.keyed);
    if (!c.keyed) {
      const std::string why = ptt->LastError();
      const bool says = why.find(c.says) != std::string::npos;
      EXPECT_TRUE(says) << why;
    }
    ptt.reset();
    // Keyed: set, read back, and released when the Ptt went; refused: the command was sent.
    const std::string sent = c.keyed ? "T 1\nt\nT 0\n" : "T 1\n";
    // Only the start is compared, so commands sent after a failed keying are allowed.
    EXPECT_EQ(daemon.heard().rfind(sent, 0), 0u) << daemon.heard();
  }
}

TEST(DaemonKeying, NoDaemonFailsQuicklyInRussian) {
  const std::string closed = "127.0.0.1:" + std::to_string(testsupport::FreeLocalPort());
  struct Case {
    std::string port;
    std::string says;
  };
  // The cases fail at different stages: connecting, recognising a serial port name, resolving the
  // host, and parsing. The .invalid domain is reserved and never resolves.
  const Case cases[] = {
      {closed, "нет связи с демоном рации " + closed + " ("},
      {"COM3", "«COM3» — последовательный порт, а CAT здесь идёт через демон рации: нужен его узел:порт"},
      {"no-such-host.invalid:4532", "не найден узел демона рации «no-such-host.invalid» ("},
      {"/dev/ttyUSB0", "неверный адрес демона рации «/dev/ttyUSB0»: нужен узел:порт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const auto t0 = Clock::now();
    // A bad address does not stop construction; the error appears with the first request.
    auto ptt = radio::MakeDaemonPtt(DaemonAt(c.port));
    EXPECT_FALSE(ptt->Key(true, 5000));
    EXPECT_FALSE(ptt->Keyed());
    const std::string why = ptt->LastError();
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    ptt.reset();
    // This bound also covers construction and destruction, so a release attempted on the way out
    // must not hang either.
    EXPECT_LT(SecondsSince(t0), 3.0);
    std::printf("[ figures ] %s: \"%s\" in %.3f s\n", c.port.c_str(), why.c_str(), SecondsSince(t0));
  }
}

}  // namespace
