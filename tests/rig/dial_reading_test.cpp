// The rig's dial read with CAT between keying requests: from the rig daemon through our
// own client ("f", "m"), and from the rig-control library itself (its dummy rig); a new
// reading soon after one is asked for; keying unhindered; nothing read without CAT's
// reading asked for, and a rig that stops answering reads as not known.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "rig/daemon_ptt.h"
#include "rig/ptt.h"
#include "rig/tcp_link.h"
#include "tests/support/rig_daemon.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets the daemon's dial, as an operator turns the knob. The daemon now and then drops a
// connection made just after another client left it: asked again on a fresh one for
// up to 3 s.
bool Tune(int port, long long hz) {
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  do {
    radio::TcpLink link;
    radio::TcpError error;
    std::string answer;
    if (link.Connect("127.0.0.1", port, 1000, error) && link.Send("F " + std::to_string(hz) + "\n", 1000, error) &&
        link.ReadLine(answer, 1000, error) && answer == "RPRT 0")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

// Waits (at most 5 s) for a reading of `hz`; the last reading.
radio::DialReading WaitForDial(radio::Ptt& ptt, long long hz) {
  radio::DialReading r;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    ptt.Dial(r);
    if (r.hz == hz) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r;
}

radio::PttConfig ReadingCat(const std::string& port, int model = 2) {
  radio::PttConfig c;
  c.method = radio::PttMethod::Cat;
  c.rig_model = model;
  c.port = port;
  c.read_dial = true;
  return c;
}

TEST(DialReading, TheDaemonsDialIsReadAndFollowedWhenAsked) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  ASSERT_TRUE(Tune(daemon.port(), 14072500));
  auto ptt = radio::MakePtt(ReadingCat(daemon.address()));
  radio::DialReading r = WaitForDial(*ptt, 14072500);
  EXPECT_EQ(r.hz, 14072500);
  EXPECT_EQ(r.mode, "FM");  // the dummy rig's own mode
  // Turned: the next reading asked for has it at once, long before the next poll.
  ASSERT_TRUE(Tune(daemon.port(), 7074000));
  const auto asked = Clock::now();
  ptt->RequestDialReading();
  r = WaitForDial(*ptt, 7074000);
  EXPECT_EQ(r.hz, 7074000);
  const double took = std::chrono::duration<double>(Clock::now() - asked).count();
  std::printf("a dial reading asked for came in %.1f ms\n", took * 1000.0);
  // Keying goes on as before, and so does the reading.
  testsupport::RigQuery rig(daemon.port());
  ASSERT_TRUE(ptt->Key(true, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 1);
  ASSERT_TRUE(ptt->Key(false, 3000)) << ptt->LastError();
  EXPECT_EQ(rig.Ptt(), 0);
  ASSERT_TRUE(Tune(daemon.port(), 3573000));
  ptt->RequestDialReading();
  EXPECT_EQ(WaitForDial(*ptt, 3573000).hz, 3573000);
  EXPECT_EQ(ptt->Failures(), 0);
}

// The library's own rig (its dummy, no port): its frequency and mode.
TEST(DialReading, TheLibrarysRigIsReadToo) {
  auto ptt = radio::MakePtt(ReadingCat("", 1));
  const radio::DialReading r = WaitForDial(*ptt, 145000000);
  EXPECT_EQ(r.hz, 145000000);
  EXPECT_FALSE(r.mode.empty());
}

TEST(DialReading, NothingIsReadUnlessAskedAndAFrozenRigReadsAsNotKnown) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  ASSERT_TRUE(Tune(daemon.port(), 14072500));
  radio::PttConfig keying_only = ReadingCat(daemon.address());
  keying_only.read_dial = false;
  auto quiet = radio::MakePtt(keying_only);
  auto reading = radio::MakePtt(ReadingCat(daemon.address()));
  ASSERT_EQ(WaitForDial(*reading, 14072500).hz, 14072500);
  radio::DialReading r;
  EXPECT_EQ(quiet->Dial(r), 0u);  // the keying-only one never read
  EXPECT_EQ(r.hz, 0);

  daemon.Freeze();
  reading->RequestDialReading();
  EXPECT_EQ(WaitForDial(*reading, 0).hz, 0);
  // A key asked meanwhile still settles, failed, within about a timeout.
  const auto asked = Clock::now();
  reading->Request(true);
  while (!reading->Settled() && Clock::now() - asked < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(reading->Settled());
  EXPECT_FALSE(reading->Keyed());
  daemon.Thaw();
}

}  // namespace
