// What the local API itself adds to the station's latencies, over real loopback sockets
// (the server's two threads and a client in this process): a request to its reply, and
// an event published on the station's queue to its line at the client, each asked only
// once the one before has come back. The station's own part (the link thread's 100 ms
// tick before a message goes, the receivers' decision) is measured by
// tests/system/api_xvfb.sh on the real program.
//
//   api_latency_tool [COUNT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/api_files.h"
#include "api/client.h"
#include "api/server.h"
#include "core/event_hub.h"
#include "station/link_flags.h"
#include "station/rig_dial.h"
#include "station/send_queue.h"
#include "station/sound_lines.h"
#include "station/transmit_path.h"
#include "tests/support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

void Print(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
  std::printf("%-44s %6zu  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, us.size(), at(0.5), at(0.99),
              us.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  EventHub events;
  SendQueue send;
  auto tx = std::make_unique<TransmitPath>();
  LinkFlags flags;
  SoundLines sound;
  sound.output.store(kSoundUp);
  RigDial dial;
  testsupport::ScratchDir folder;
  api::StationLink link{events, send, *tx, flags, sound, dial};
  std::string error;
  std::unique_ptr<api::Server> server = api::Server::Start(link, folder.path(), 0, error);
  if (server == nullptr) {
    std::fprintf(stderr, "api_latency_tool: %s\n", error.c_str());
    return 1;
  }
  api::Client client;
  std::string token;
  api::ReadTokenFile(folder.path(), token, error);
  if (!client.OpenAt(server->port(), token, error)) {
    std::fprintf(stderr, "api_latency_tool: %s\n", error.c_str());
    return 1;
  }
  api::Json skipped;
  client.NextEvent(skipped, 2000, error);  // the state after hello

  std::vector<double> state_us, send_us, event_us;
  for (int i = 0; i < count; ++i) {
    api::Json reply;
    auto t0 = Clock::now();
    client.Call(api::Json{{"type", "state"}}, reply, error);
    state_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());

    t0 = Clock::now();
    client.Call(api::Json{{"type", "send"}, {"text", "UA3ABC de RA1XYZ 73"}}, reply, error);
    send_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    send.Clear();

    StationEvent e;
    e.kind = StationEventKind::Frame;
    e.frame.text = "UA3ABC de RA1XYZ 73 " + std::to_string(i);
    e.frame.match = true;
    t0 = Clock::now();
    events.Publish(e);
    api::Json event;
    do {
      if (!client.NextEvent(event, 5000, error)) {
        std::fprintf(stderr, "api_latency_tool: no event: %s\n", error.c_str());
        return 1;
      }
    } while (event.value("event", "") != "frame");
    event_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Print("state request -> reply", state_us);
  Print("send request -> reply (queued)", send_us);
  Print("frame published -> its event at the client", event_us);
  return 0;
}
