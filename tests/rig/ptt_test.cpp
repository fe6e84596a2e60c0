// Keying the rig-control library's dummy rig behind its network daemon (a
// stand-in radio started by each test; a HOST:PORT goes through our own client
// of the daemon), the ports that do not fit the way chosen, and the failure
// paths: a rig that is not there, one that dies or stops answering while keyed,
// a serial line.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "rig/ptt.h"
#include "tests/support/rig_daemon.h"

namespace {

using Clock = std::chrono::steady_clock;
using radio::PttConfig;
using radio::PttMethod;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

PttConfig CatAt(const std::string& address) {
  PttConfig c;
  c.method = PttMethod::Cat;
  c.rig_model = 2;  // the network rig daemon's model
  c.port = address;
  return c;
}

TEST(PttMethodNames, ReadAndWrittenTheSameWay) {
  for (PttMethod m : {PttMethod::None, PttMethod::Cat, PttMethod::Rts, PttMethod::Dtr}) {
    PttMethod back = PttMethod::None;
    ASSERT_TRUE(radio::ParsePttMethod(radio::PttMethodName(m), back));
    EXPECT_EQ(back, m);
  }
  for (const char* bad : {"", "RTS", "vox", "cat "}) {
    PttMethod m = PttMethod::Dtr;
    EXPECT_FALSE(radio::ParsePttMethod(bad, m)) << bad;
    EXPECT_EQ(m, PttMethod::Dtr);
  }
  EXPECT_EQ(radio::MakePtt(PttConfig{}), nullptr);  // none keys nothing
}

TEST(RigModels, ListedInOrderWithTheDummyAndTheNetworkClient) {
  const auto models = radio::ListRigModels();
  ASSERT_GT(models.size(), 100u);
  EXPECT_EQ(models[0].number, 1);
  EXPECT_EQ(models[1].number, 2);
  for (std::size_t i = 1; i < models.size(); ++i) EXPECT_LT(models[i - 1].number, models[i].number);
}

// A port that does not fit the way chosen is refused before anything is opened,
// with the reason; what fits passes. The dummy (model 1, the default) given a
// HOST:PORT is the network daemon: it could key nothing itself.
TEST(KeyingConfig, APortThatDoesNotFitTheWayChosenIsRefused) {
  const auto cat = [](int model, std::string port) {
    PttConfig c;
    c.method = PttMethod::Cat;
    c.rig_model = model;
    c.port = std::move(port);
    return c;
  };
  const auto line = [](PttMethod method, std::string port) {
    PttConfig c;
    c.method = method;
    c.port = std::move(port);
    return c;
  };
  const struct {
    PttConfig config;
    std::string problem;  // its start; empty: usable
  } cases[] = {
      {cat(1, "127.0.0.1:4532"), ""},
      {cat(1, "[::1]:4532"), ""},
      {cat(1, ""), ""},  // the dummy alone: a check of the keying path
      {cat(2, "127.0.0.1:4532"), ""},
      {cat(2, "localhost"), ""},  // the daemon's default port
      {cat(2, ""), ""},           // the daemon's default place
      {cat(1035, "/dev/ttyUSB0"), ""},
      {cat(1035, "127.0.0.1:4532"), "модель 1035 ("},
      {cat(2, "/dev/ttyUSB0"), "модель 2 — сетевой демон рации: неверный адрес демона рации «/dev/ttyUSB0»"},
      {cat(1, "/dev/ttyUSB0"), "модель 1 (Hamlib Dummy) не обращается ни к какому порту"},
      {cat(4, "/dev/ttyS0"), "модель 4 ("},  // a network model given a device
      {cat(999999, "/dev/ttyS0"), "неизвестная модель рации 999999"},
      {line(PttMethod::Rts, "127.0.0.1:4532"), "для PTT по линии RTS нужен последовательный порт"},
      {line(PttMethod::Dtr, "/dev/ttyS0"), ""},
      {PttConfig{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.config.rig_model) + " " + c.config.port);
    const std::string problem = radio::PttConfigProblem(c.config);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    // Every request of such a keying fails with the same reason, opening nothing.
    auto ptt = radio::MakePtt(c.config);
    EXPECT_FALSE(ptt->Key(true, 1000));
    EXPECT_EQ(ptt->LastError(), problem);
  }
}

TEST(CatKeying, KeysAndReleasesAndReleasesWhenDestroyed) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  testsupport::RigQuery rig(daemon.port());
  // The default model with the daemon's address: the daemon is keyed.
  PttConfig by_address = CatAt(daemon.address());
  by_address.rig_model = 1;
  auto first = radio::MakePtt(by_address);
  ASSERT_TRUE(first->Key(true, 3000)) << first->LastError();
  EXPECT_EQ(rig.Ptt(), 1);
  ASSERT_TRUE(first->Key(false, 3000)) << first->LastError();
  EXPECT_EQ(rig.Ptt(), 0);
  first.reset();

  auto ptt = radio::MakePtt(CatAt(daemon.address()));
  ASSERT_NE(ptt, nullptr);
  EXPECT_FALSE(ptt->Keyed());

  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 1);
  EXPECT_TRUE(ptt->Keyed());
  ASSERT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 0);

  // Requests in a row: the last one wins.
  ptt->Request(true);
  ptt->Request(false);
  ptt->Request(true);
  ASSERT_TRUE(ptt->Key(true, 3000));
  EXPECT_EQ(rig.Ptt(), 1);

  ptt.reset();  // keyed when destroyed
  EXPECT_EQ(rig.Ptt(), 0);
}

// Whatever the rig does, a request settles within a bounded time, fails, and
// says why; destroying the Ptt does not hang either.
TEST(CatKeying, ARigThatIsNotThereFailsQuicklyAndSaysWhy) {
  const int closed = testsupport::FreeLocalPort();
  struct Case {
    const char* what;
    PttConfig config;
  };
  PttConfig unknown_model = CatAt("127.0.0.1:1");
  unknown_model.rig_model = 999999;
  PttConfig no_serial;
  no_serial.method = PttMethod::Rts;
  no_serial.port = "/dev/nonexistent-veskor-tty";
  PttConfig no_port;
  no_port.method = PttMethod::Dtr;
  const Case cases[] = {
      {"closed port", CatAt("127.0.0.1:" + std::to_string(closed))},
      {"unknown model", unknown_model},
      {"missing serial device", no_serial},
      {"no serial device given", no_port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = Clock::now();
    auto ptt = radio::MakePtt(c.config);
    EXPECT_FALSE(ptt->Key(true, 5000));
    EXPECT_TRUE(ptt->Settled());
    EXPECT_FALSE(ptt->Keyed());
    EXPECT_GE(ptt->Failures(), 1);
    EXPECT_FALSE(ptt->LastError().empty());
    ptt.reset();
    const double took = SecondsSince(t0);
    EXPECT_LT(took, 3.0);
    std::printf("[ figures ] %s: failed and destroyed in %.3f s\n", c.what, took);
  }
}

TEST(CatKeying, ARigLostWhileKeyedFailsWithinTheTimeout) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "daemon killed" : "daemon frozen");
    testsupport::RigDaemon daemon;
    ASSERT_TRUE(daemon.started());
    PttConfig config = CatAt(daemon.address());
    config.timeout_ms = 300;
    auto ptt = radio::MakePtt(config);
    ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
    if (killed) {
      daemon.Kill();
    } else {
      daemon.Freeze();
    }
    const auto t0 = Clock::now();
    EXPECT_FALSE(ptt->Key(false, 5000));
    const double release = SecondsSince(t0);
    EXPECT_TRUE(ptt->Settled());
    EXPECT_GE(ptt->Failures(), 1);
    EXPECT_FALSE(ptt->LastError().empty());
    const auto t1 = Clock::now();
    ptt.reset();
    const double destroy = SecondsSince(t1);
    EXPECT_LT(release, 3.0);
    EXPECT_LT(destroy, 3.0);
    std::printf("[ figures ] %s: release failed after %.3f s, destroyed in %.3f s\n",
                killed ? "killed" : "frozen", release, destroy);
    daemon.Thaw();
  }
}

// Open file descriptors of this process that point at `path`.
int OpenCount(const std::string& path) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == path) ++n;
  }
  return n;
}

// A pseudo-terminal has no modem lines, so setting RTS or DTR on one cannot be
// seen; what can be: the port is opened for keying, every request settles in
// a bounded time, and the port is closed again when the Ptt goes.
TEST(SerialKeying, OpensThePortSettlesAndClosesIt) {
  for (PttMethod method : {PttMethod::Rts, PttMethod::Dtr}) {
    SCOPED_TRACE(radio::PttMethodName(method));
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    PttConfig config;
    config.method = method;
    config.port = name;
    auto ptt = radio::MakePtt(config);
    const auto t0 = Clock::now();
    const bool keyed = ptt->Key(true, 5000);
    EXPECT_TRUE(ptt->Settled());
    const bool open_while_keyed = OpenCount(name) == 1;
    const bool released = ptt->Key(false, 5000);
    std::printf("[ figures ] %s on %s: key %s, release %s (%s), port open %s, %.3f s\n",
                radio::PttMethodName(method), name, keyed ? "confirmed" : "refused",
                released ? "confirmed" : "refused", ptt->LastError().c_str(), open_while_keyed ? "yes" : "no",
                SecondsSince(t0));
    if (keyed) {
      EXPECT_TRUE(open_while_keyed);
    } else {
      EXPECT_FALSE(ptt->LastError().empty());
    }
    ptt.reset();
    EXPECT_EQ(OpenCount(name), 0);
    EXPECT_LT(SecondsSince(t0), 3.0);
    ::close(master);
  }
}

}  // namespace
