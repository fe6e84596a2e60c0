// veskor-cli ptt against the rig-control library's dummy rig behind its
// network daemon (started by the test), and its refusals, in Russian.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli_test_support.h"
#include "tests/support/rig_daemon.h"

namespace {

using clitest::RunCli;
using clitest::ScratchDir;

// The daemon's PTT state as the library's own command-line client reads it.
int PttByClient(int port) {
  // Model 2 is the library's network client, so this reads the daemon over a connection of its
  // own, apart from RigQuery's.
  const std::string command = "rigctl -m 2 -r 127.0.0.1:" + std::to_string(port) + " t 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char line[32] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  // Only a leading 0 or 1 counts as a state. No output or an error text gives -1, which matches
  // neither state the test expects, so a failed query can't pass for a released rig.
  return got && (line[0] == '0' || line[0] == '1') ? line[0] - '0' : -1;
}

// Polls about every 5 ms and looks at the state before the clock, so a state already reached
// returns true at once. The deadline is checked only between queries.
bool WaitForPtt(testsupport::RigQuery& rig, int state, double seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  while (rig.Ptt() != state) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(seconds)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

const std::string kKeyedReleased = "передача включена\nпередача выключена\n";

// The steps share one daemon, and each must leave the rig released: the next one waits for state
// 1, which a PTT left keyed would satisfy at once.
TEST(CliPtt, TestKeysForASecondAndOnHoldsUntilTerminated) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  const std::vector<std::string> rig = {"--rig-model", "2", "--rig-port", daemon.address()};
  ScratchDir dir;

  // A HOST:PORT without --rig-model (the dummy, which reaches no rig) is the
  // network daemon all the same: the daemon's rig is keyed, or nothing is said.
  {
    clitest::Run by_address;
    // RunCli returns only when the program has ended, so it runs in a thread while this one
    // watches the rig. Its result is read only after the join.
    std::thread cli([&] { by_address = RunCli(dir, {"ptt", "test", "--rig-port", daemon.address()}, "/dev/null", 20); });
    testsupport::RigQuery query(daemon.port());
    EXPECT_TRUE(WaitForPtt(query, 1, 5.0));
    cli.join();
    EXPECT_EQ(by_address.status, 0) << by_address.err;
    EXPECT_EQ(by_address.out, kKeyedReleased);
    EXPECT_EQ(query.Ptt(), 0);
  }

  // test: keyed, then released about a second later.
  clitest::Run run;
  std::thread cli([&] {
    std::vector<std::string> args = {"ptt", "test"};
    args.insert(args.end(), rig.begin(), rig.end());
    run = RunCli(dir, args, "/dev/null", 20);
  });
  testsupport::RigQuery query(daemon.port());
  // Kept and checked after the join: an ASSERT here could leave the test with the thread still
  // joinable, which ends the whole process.
  const bool keyed = WaitForPtt(query, 1, 5.0);
  const auto keyed_at = std::chrono::steady_clock::now();
  const bool released = WaitForPtt(query, 0, 5.0);
  const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - keyed_at).count();
  cli.join();
  EXPECT_TRUE(keyed);
  EXPECT_TRUE(released);
  // Polling may notice the keying late and so measure short; 0.9 leaves about 100 ms for that. A
  // rig never released would pass this too, which is why released is checked as well.
  EXPECT_GT(held, 0.9);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kKeyedReleased);

  // on: keyed until SIGTERM, released then.
  std::vector<std::string> all = {VESKOR_CLI, "ptt", "on"};
  all.insert(all.end(), rig.begin(), rig.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must stay unchanged until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Spawned directly because the signal below needs the process id while the program still runs.
  ASSERT_EQ(posix_spawn(&pid, VESKOR_CLI, nullptr, nullptr, argv.data(), environ), 0);
  EXPECT_TRUE(WaitForPtt(query, 1, 5.0));
  EXPECT_EQ(PttByClient(daemon.port()), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(query.Ptt(), 1);  // still held
  ::kill(pid, SIGTERM);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  // Death by the signal itself would make WIFEXITED false, so this asks for a handled SIGTERM and
  // a normal exit.
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(PttByClient(daemon.port()), 0);

  // off: released (already so) and confirmed.
  std::vector<std::string> args = {"ptt", "off"};
  args.insert(args.end(), rig.begin(), rig.end());
  run = RunCli(dir, args, "/dev/null", 20);
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(CliPtt, ARigThatCannotBeKeyedOrBadArgumentsExitWithAReason) {
  ScratchDir dir;
  const std::string closed = "127.0.0.1:" + std::to_string(testsupport::FreeLocalPort());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"ptt", "on", "--rig-model", "2", "--rig-port", closed}, 3,
       "veskor-cli: ошибка PTT: нет связи с демоном рации " + closed},
      {{"ptt", "test", "--rig-port", closed}, 3, "veskor-cli: ошибка PTT: нет связи с демоном рации " + closed},
      {{"ptt", "test", "--ptt", "rts", "--rig-port", "/dev/nonexistent-veskor"}, 3,
       "veskor-cli: ошибка PTT: не удалось открыть порт /dev/nonexistent-veskor"},
      {{"ptt", "test", "--ptt", "dtr"}, 3, "veskor-cli: ошибка PTT: не указан последовательный порт"},
      // A port that does not fit the way chosen: a bad argument, the rig untouched.
      {{"ptt", "test", "--rig-model", "1035", "--rig-port", closed}, 2, "veskor-cli: модель 1035 ("},
      {{"ptt", "test", "--rig-model", "2", "--rig-port", "/dev/ttyUSB0"}, 2,
       "veskor-cli: модель 2 — сетевой демон рации: неверный адрес демона рации «/dev/ttyUSB0»"},
      {{"ptt", "test", "--rig-port", "/dev/ttyUSB0"}, 2, "veskor-cli: модель 1 (Hamlib Dummy) не обращается"},
      {{"ptt", "on", "--ptt", "rts", "--rig-port", closed}, 2, "veskor-cli: для PTT по линии RTS нужен"},
      {{"ptt", "bogus"}, 2, "veskor-cli: ptt: нужно одно из on, off, test"},
      {{"ptt"}, 2, "veskor-cli: "},
      {{"ptt", "on", "--ptt", "vox"}, 2, "veskor-cli: неверное значение «vox» для --ptt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto t0 = std::chrono::steady_clock::now();
    const clitest::Run run = RunCli(dir, c.args, "/dev/null", 20);
    EXPECT_EQ(run.status, c.status);
    // The expected text is only a prefix: rfind from position 0 can match nowhere but at the
    // start.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  }
}

}  // namespace
