// veskor-cli station: the real program against the local API of a station in this
// process (its event hub, send queue and flags, as the station's threads hold them):
// state, send (queued, followed to its end, refused by name), listen, and a folder
// without a running station.
#include <gtest/gtest.h>

#include <thread>

#include "cli_test_support.h"
#include "tools/cli_options.h"
#include "tests/api/api_test_support.h"

namespace {

using clitest::RunCli;
using clitest::ScratchDir;

// The folder as veskor-cli finds the station there: the token the server wrote, and the
// server's port in veskor.conf.
void PointAtServer(apitest::FakeStation& station) {
  clitest::WriteFile(station.folder / "veskor.conf", "api = on\napi_port = " + std::to_string(station.port()) + "\n");
}

TEST(CliStation, StateSendAndRefusal) {
  apitest::FakeStation station;
  station.Start();
  PointAtServer(station);
  ScratchDir dir;
  station.dial.Set({14072500, "USB"});
  clitest::Run run = RunCli(dir, {"station", "state", "--folder", station.folder.path()}, "/dev/null", 30);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("8/1000"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("14074.000 кГц"), std::string::npos) << run.out;
  run = RunCli(dir, {"station", "--folder", station.folder.path(), "state", "--json"}, "/dev/null", 30);
  EXPECT_EQ(run.status, 0) << run.err;
  const api::Json state = api::Json::parse(run.out, nullptr, false);
  EXPECT_EQ(state.value("dial_hz", 0), 14072500) << run.out;

  run = RunCli(dir, {"station", "send", "UA3ABC 73", "--no-wait", "--folder", station.folder.path()}, "/dev/null", 30);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("сообщение 1 поставлено"), std::string::npos) << run.out;
  std::optional<OutgoingMessage> queued = station.send.Take();
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->text, "UA3ABC 73");

  run = RunCli(dir, {"station", "send", "73 \xF0\x9F\x98\x80", "--folder", station.folder.path()}, "/dev/null", 30);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("U+1F600"), std::string::npos) << run.err;
  EXPECT_EQ(station.send.Waiting(), 0u);
}

// send waits for its own message's transmission to end; listen prints every event
// until the station goes.
TEST(CliStation, SendFollowsItsMessageAndListenPrintsEvents) {
  apitest::FakeStation station;
  station.Start();
  PointAtServer(station);
  ScratchDir dir;
  // The link thread's part: the message taken, another one's end told first, then its own.
  std::thread link([&] {
    for (int i = 0; i < 3000 && station.send.Waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::optional<OutgoingMessage> m = station.send.Take();
    if (!m) return;
    StationEvent e;
    e.kind = StationEventKind::TransmitStarted;
    e.message = m->id;
    e.text = m->text;
    station.events.Publish(e);
    e.kind = StationEventKind::TransmitEnded;
    e.message = m->id + 100;
    station.events.Publish(e);
    e.message = m->id;
    station.events.Publish(e);
  });
  clitest::Run run = RunCli(dir, {"station", "send", "CQ", "--folder", station.folder.path()}, "/dev/null", 60);
  link.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("передача началась\nпередача окончена\n"), std::string::npos) << run.out;

  clitest::Run listened;
  std::thread listening([&] {
    listened = RunCli(dir, {"station", "listen", "--json", "--folder", station.folder.path()}, "/dev/null", 60);
  });
  // Once it has said hello (after send's hello and request), a frame; once it has
  // printed the frame, the station goes.
  for (int i = 0; i < 3000 && station.server->counts().requests < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  StationEvent frame;
  frame.kind = StationEventKind::Frame;
  frame.frame.text = "UA3ABC";
  frame.frame.match = true;
  station.events.Publish(frame);
  for (int i = 0; i < 3000 && clitest::ReadFile(dir / ".out").find("UA3ABC") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  station.server.reset();
  listening.join();
  EXPECT_EQ(listened.status, cli::kExitNoStation);
  EXPECT_NE(listened.out.find("\"event\":\"state\""), std::string::npos) << listened.out;
  EXPECT_NE(listened.out.find("\"event\":\"frame\""), std::string::npos) << listened.out;
  EXPECT_NE(listened.out.find("\"text\":\"UA3ABC\""), std::string::npos) << listened.out;
}

// A message dropped from the queue before it went ("Стоп" in the window) ends send's wait.
TEST(CliStation, SendEndsWhenItsMessageIsDroppedUnsent) {
  apitest::FakeStation station;
  station.Start();
  PointAtServer(station);
  ScratchDir dir;
  std::thread window([&] {
    for (int i = 0; i < 3000 && station.send.Waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    station.send.Clear();
  });
  const clitest::Run run = RunCli(dir, {"station", "send", "CQ", "--folder", station.folder.path()}, "/dev/null", 60);
  window.join();
  EXPECT_EQ(run.status, cli::kExitNoMessage) << run.err;
  EXPECT_NE(run.err.find("снято с очереди"), std::string::npos) << run.err;
}

TEST(CliStation, AFolderWithoutARunningStationIsSaid) {
  ScratchDir dir, folder;
  clitest::Run run = RunCli(dir, {"station", "state", "--folder", folder.path()}, "/dev/null", 30);
  EXPECT_EQ(run.status, cli::kExitNoStation);
  EXPECT_NE(run.err.find("api.token"), std::string::npos) << run.err;
  // A token left by a station that is gone: nobody at the port.
  clitest::WriteFile(folder / "api.token", "0123\n");
  int port = 0;
  {
    std::string error;
    port = platform::LoopbackListener::Open(0, error)->port();  // free again once it goes
  }
  clitest::WriteFile(folder / "veskor.conf", "api_port = " + std::to_string(port) + "\n");
  run = RunCli(dir, {"station", "send", "73", "--folder", folder.path()}, "/dev/null", 30);
  EXPECT_EQ(run.status, cli::kExitNoStation);
  EXPECT_NE(run.err.find("нет связи со станцией"), std::string::npos) << run.err;
  run = RunCli(dir, {"station"}, "/dev/null", 30);
  EXPECT_EQ(run.status, cli::kExitBadInput);
}

}  // namespace
