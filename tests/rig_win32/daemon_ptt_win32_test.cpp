// CAT keying of the Windows build: our client of the rig daemon's text protocol
// over Winsock, run under Wine against the real daemon on the Linux side
// (rigctld -m 1 -P RIG, its dummy rig). scripts/test-windows.sh starts the
// daemons and names them in the environment:
//   VESKOR_TEST_RIG_DAEMON  host:port of a daemon that answers
//   VESKOR_TEST_RIG_FROZEN  host:port of a daemon stopped with SIGSTOP
//   VESKOR_TEST_RIG_GONE    host:port where nothing listens
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "rig/daemon_ptt.h"
#include "rig/ptt.h"
#include "rig/tcp_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using radio::PttConfig;
using radio::PttMethod;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

PttConfig Cat(const std::string& address) {
  PttConfig c;
  c.method = PttMethod::Cat;
  c.port = address;
  return c;
}

// The daemon's PTT state read on a connection of its own: 1, 0, or -1.
int DaemonPtt(const std::string& address) {
  std::string host;
  int port = 0;
  if (!radio::ParseDaemonAddress(address, host, port)) return -1;
  radio::TcpLink link;
  radio::TcpError error;
  std::string line;
  if (!link.Connect(host, port, 2000, error) || !link.Send("t\n", 2000, error) || !link.ReadLine(line, 2000, error)) {
    return -1;
  }
  return line == "1" ? 1 : line == "0" ? 0 : -1;
}

class DaemonKeyingWin32 : public testing::Test {
 protected:
  void SetUp() override {
    live_ = Env("VESKOR_TEST_RIG_DAEMON");
    frozen_ = Env("VESKOR_TEST_RIG_FROZEN");
    gone_ = Env("VESKOR_TEST_RIG_GONE");
    ASSERT_FALSE(live_.empty() || frozen_.empty() || gone_.empty())
        << "the rig daemons are started by scripts/test-windows.sh";
  }
  std::string live_, frozen_, gone_;
};

// MakePtt of the Windows build keys CAT through the daemon, whatever the model
// number says (the daemon's own settings name the radio).
TEST_F(DaemonKeyingWin32, KeysReadsBackAndReleasesWhenDestroyed) {
  PttConfig config = Cat(live_);
  config.rig_model = 1;
  auto ptt = radio::MakePtt(config);
  ASSERT_NE(ptt, nullptr);
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(DaemonPtt(live_), 1);
  ASSERT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
  EXPECT_EQ(DaemonPtt(live_), 0);
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  ptt.reset();
  EXPECT_EQ(DaemonPtt(live_), 0);
}

TEST_F(DaemonKeyingWin32, AFrozenOrMissingDaemonFailsWithinTheTimeoutInRussian) {
  struct Case {
    const char* what;
    std::string address;
    std::string says;
  };
  const Case cases[] = {
      {"frozen", frozen_, "демон рации " + frozen_ + " не ответил за 500 мс"},
      {"gone", gone_, "нет связи с демоном рации " + gone_ + " (код "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = Clock::now();
    auto ptt = radio::MakePtt(Cat(c.address));
    EXPECT_FALSE(ptt->Key(true, 5000));
    const double took = SecondsSince(t0);
    EXPECT_FALSE(ptt->Keyed());
    const std::string why = ptt->LastError();
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    ptt.reset();
    EXPECT_LT(took, 1.5);
    EXPECT_LT(SecondsSince(t0), 4.0);
    std::printf("[ figures ] %s daemon: \"%s\" after %.3f s, destroyed after %.3f s\n", c.what, why.c_str(), took,
                SecondsSince(t0));
  }
}

}  // namespace

namespace {

// The dial read through the daemon ("f", "m") between keying requests, as the station
// stamps its frames with it.
TEST_F(DaemonKeyingWin32, TheDialIsReadThroughTheDaemon) {
  std::string host;
  int port = 0;
  ASSERT_TRUE(radio::ParseDaemonAddress(live_, host, port));
  // The daemon now and then drops a connection made just after another client left it:
  // asked again on a fresh one for up to 3 s.
  const auto tune = [&](long long hz) {
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    do {
      radio::TcpLink link;
      radio::TcpError error;
      std::string answer;
      if (link.Connect(host, port, 1000, error) && link.Send("F " + std::to_string(hz) + "\n", 1000, error) &&
          link.ReadLine(answer, 1000, error) && answer == "RPRT 0")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
  };
  ASSERT_TRUE(tune(14072500));
  PttConfig config = Cat(live_);
  config.read_dial = true;
  auto ptt = radio::MakePtt(config);
  const auto wait_for = [&](long long hz) {
    radio::DialReading r;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline && (ptt->Dial(r), r.hz != hz)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r;
  };
  radio::DialReading r = wait_for(14072500);
  EXPECT_EQ(r.hz, 14072500);
  EXPECT_EQ(r.mode, "FM");
  ASSERT_TRUE(tune(7074000));
  ptt->RequestDialReading();
  EXPECT_EQ(wait_for(7074000).hz, 7074000);
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(DaemonPtt(live_), 1);
  ASSERT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
}

}  // namespace
