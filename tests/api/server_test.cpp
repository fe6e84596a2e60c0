// The local API's server over real loopback sockets: nothing but one error reply before
// the token, then requests answered and events told; bad lines answered and the
// connection kept; no more than eight clients; a client that does not read dropped
// while the others hear everything; sending checked as the window checks it; stop, tune,
// set; the token file.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "link/frame_report.h"
#include "text/cp1251.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using api::Json;
using apitest::FakeStation;
using apitest::RawClient;

StationEvent FrameEvent(const std::string& text_cp1251) {
  StationEvent e;
  e.kind = StationEventKind::Frame;
  e.frame.text = text_cp1251;
  e.frame.match = true;
  e.frame.mode = 102;
  e.frame.centre_hz = 1500;
  e.frame.dial = {14072500, "USB"};
  e.frame.time_utc_ms = 1799000000123;
  return e;
}

// Whatever comes first without the token, one error reply is all the connection gets.
TEST(ApiServer, BeforeTheTokenOneErrorReplyAndTheConnectionEnds) {
  FakeStation station;
  station.Start();
  const std::string token = station.Token();
  ASSERT_EQ(token.size(), 2 * api::kTokenBytes);
  const std::vector<std::string> firsts = {
      R"({"id":1,"type":"state"})",
      R"({"id":1,"type":"send","text":"73"})",
      R"({"id":1,"type":"hello","token":"0000"})",
      R"({"id":1,"type":"hello","token":")" + token.substr(0, token.size() - 1) + "\"}",
      R"({"id":1,"type":"hello","token":")" + token + "0\"}",
      R"({"id":1,"type":"hello"})",
      R"({"id":1,"type":"hello","token":7})",
      "not json",
      std::string(70 * 1024, 'x'),
  };
  for (const std::string& first : firsts) {
    RawClient c(station.port());
    c.Write(first + "\n");
    const Json reply = c.Read();
    EXPECT_EQ(reply.value("ok", true), false) << first.substr(0, 60);
    EXPECT_TRUE(reply.contains("error"));
    // A frame the station hears meanwhile is not told to it.
    station.events.Publish(FrameEvent("secret"));
    EXPECT_TRUE(c.ClosedWithin(5000)) << first.substr(0, 60);
    EXPECT_TRUE(c.dropped_lines.empty()) << c.dropped_lines.front();
  }
  EXPECT_EQ(station.send.Waiting(), 0u);

  RawClient good(station.port());
  const Json hello = good.Hello(token);
  EXPECT_EQ(hello.value("ok", false), true);
  EXPECT_EQ(hello.value("version", 0), api::kProtocolVersion);
  EXPECT_EQ(hello.value("id", -1), 0);
  // The state comes first, then what the station does.
  EXPECT_EQ(good.Read().value("event", ""), "state");
  station.events.Publish(FrameEvent("UA3ABC"));
  // Frames published while the others were refused may still be on their way: this
  // client has the token, and hears them too.
  Json frame = good.Read();
  while (frame.value("text", "") == "secret") frame = good.Read();
  EXPECT_EQ(frame.value("event", ""), "frame");
  EXPECT_EQ(frame.value("text", ""), "UA3ABC");
  EXPECT_EQ(frame.value("dial_hz", 0), 14072500);
  EXPECT_EQ(frame.value("rf_hz", 0), 14074000);
  EXPECT_EQ(frame.value("time_utc", ""), "2027-01-03T18:13:20.123Z");
}

// After hello, every bad line gets its error and the connection goes on.
TEST(ApiServer, BadLinesAreAnsweredAndTheConnectionStays) {
  FakeStation station;
  station.Start();
  RawClient c(station.port());
  ASSERT_EQ(c.Hello(station.Token()).value("ok", false), true);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"{", api::code::kMalformed},
      {"[1,2,3]", api::code::kMalformed},
      {"\"text\"", api::code::kMalformed},
      {"{\"id\":5}", api::code::kBadRequest},
      {"{\"id\":5,\"type\":17}", api::code::kBadRequest},
      {"{\"id\":5,\"type\":\"launch\"}", api::code::kUnknownType},
      {"{\"id\":5,\"type\":\"send\"}", api::code::kBadRequest},
      {"{\"id\":5,\"type\":\"send\",\"text\":[1]}", api::code::kBadRequest},
      {"{\"id\":5,\"type\":\"archive\",\"last\":\"all\"}", api::code::kBadRequest},
      {"{\"id\":5,\"type\":\"set\",\"mode\":{\"deep\":[]}}", api::code::kBadValue},
      {std::string(64 * 1024 + 1, '{'), api::code::kTooLong},
      {std::string(200000, '['), api::code::kTooLong},
      {std::string(60 * 1024, '['), api::code::kMalformed},  // deep nesting, within the length
      {"\xFF\xFE{\"id\":1}", api::code::kMalformed},            // not UTF-8
  };
  int answered = 0;
  for (int round = 0; answered < 100; ++round) {
    const auto& [line, code] = bad[static_cast<std::size_t>(round) % bad.size()];
    c.Write(line + "\n");
    const Json reply = c.Reply();
    ASSERT_EQ(reply.value("ok", true), false) << line.substr(0, 40);
    EXPECT_EQ(reply.value("code", ""), code) << line.substr(0, 40);
    ++answered;
  }
  // Lines split across writes and a CR before the LF are read as one line each.
  c.Write("{\"id\":\"a\",\"ty");
  c.Write("pe\":\"state\"}\r\n");
  const Json state = c.Reply();
  EXPECT_EQ(state.value("ok", false), true);
  EXPECT_EQ(state.value("id", ""), "a");
  EXPECT_EQ(state["state"].value("mode", ""), "8/1000");
  EXPECT_EQ(station.server->counts().requests, 101u + 1u);  // and the hello
}

// A client that writes its requests and closes its side ("... | nc") gets every reply.
TEST(ApiServer, AClientThatClosesItsSideStillGetsItsReplies) {
  FakeStation station;
  station.Start();
  RawClient c(station.port());
  c.Write(api::Line(Json{{"id", 1}, {"type", "hello"}, {"token", station.Token()}}) +
          api::Line(Json{{"id", 2}, {"type", "state"}}) + api::Line(Json{{"id", 3}, {"type", "send"}, {"text", "73"}}));
  c.ShutdownWrite();
  EXPECT_EQ(c.Reply().value("id", 0), 1);
  EXPECT_EQ(c.Reply().value("id", 0), 2);
  const Json sent = c.Reply();
  EXPECT_EQ(sent.value("id", 0), 3);
  EXPECT_EQ(sent.value("ok", false), true);
  EXPECT_TRUE(c.ClosedWithin(5000));
  EXPECT_EQ(station.send.Waiting(), 1u);
}

TEST(ApiServer, NoMoreThanEightClientsAtATime) {
  FakeStation station;
  station.Start();
  const std::string token = station.Token();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < api::kMaxClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(station.port()));
    ASSERT_EQ(clients.back()->Hello(token).value("ok", false), true) << i;
  }
  RawClient ninth(station.port());
  EXPECT_EQ(ninth.Read().value("code", ""), api::code::kTooManyClients);
  EXPECT_TRUE(ninth.ClosedWithin(5000));
  // One leaves: the next is served.
  clients.front()->Close();
  clients.erase(clients.begin());
  Json reply;
  for (int attempt = 0; attempt < 50; ++attempt) {
    RawClient next(station.port());
    reply = next.Hello(token);
    if (reply.value("ok", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // until the server has seen the close
  }
  EXPECT_EQ(reply.value("ok", false), true);
}

// A client that stops reading fills only its own queue and is dropped; the station's
// publishing never waits, and a client that reads hears every event in order.
TEST(ApiServer, AClientThatDoesNotReadIsDroppedAndTheOthersHearEverything) {
  FakeStation station;
  station.Start();
  const std::string token = station.Token();
  RawClient stuck(station.port());
  ASSERT_EQ(stuck.Hello(token).value("ok", false), true);
  RawClient reader(station.port());
  ASSERT_EQ(reader.Hello(token).value("ok", false), true);
  ASSERT_EQ(reader.Read().value("event", ""), "state");

  const std::string text(1000, 'A');
  constexpr int kFrames = 20000;  // about 22 MB of lines: more than the queue and the socket buffers
  std::atomic<int> heard{0};
  std::atomic<bool> reading_failed{false};
  std::thread reading([&] {
    for (;;) {
      const std::optional<std::string> line = reader.ReadLine(20000);
      if (!line) break;
      const Json e = Json::parse(*line, nullptr, false);
      if (e.value("event", "") != "frame") continue;
      if (e.value("text", "") != text + std::to_string(heard.load())) break;  // out of order or lost
      if (heard.fetch_add(1) + 1 == kFrames) return;
    }
    reading_failed.store(true);
  });
  for (int i = 0; i < kFrames; ++i) {
    // The server's own queue holds 4096 events: kept well below by the reader's pace.
    while (i - heard.load() > 2000 && !reading_failed.load()) std::this_thread::yield();
    station.events.Publish(FrameEvent(text + std::to_string(i)));
  }
  reading.join();
  EXPECT_EQ(heard.load(), kFrames);
  EXPECT_EQ(station.server->counts().events_lost, 0u);
  EXPECT_GE(station.server->counts().dropped, 1u);
  EXPECT_TRUE(stuck.ClosedWithin(10000));
}

TEST(ApiServer, SendIsCheckedAsTheWindowChecksItsPane) {
  FakeStation station;
  station.Start();
  RawClient c(station.port());
  ASSERT_EQ(c.Hello(station.Token()).value("ok", false), true);

  // Stand-ins go in; the text goes to the queue as Windows-1251.
  Json reply = c.Ask(Json{{"id", 1}, {"type", "send"}, {"text", "№ 5 — «Привет»"}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  EXPECT_EQ(reply.value("message", 0), 1);
  EXPECT_EQ(reply.value("changed", false), true);
  EXPECT_EQ(reply.value("text", ""), "N 5 - \"Привет\"");
  std::optional<OutgoingMessage> queued = station.send.Take();
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->text, text::Utf8ToCp1251Lossy("N 5 - \"Привет\""));

  // Every character it cannot carry is named, each once.
  reply = c.Ask(Json{{"id", 2}, {"type", "send"}, {"text", "73 😀 ok 😀 \x07 漢"}});
  EXPECT_EQ(reply.value("code", ""), api::code::kNotSendable);
  ASSERT_EQ(reply["characters"].size(), 3u);
  EXPECT_EQ(reply["characters"][0].value("code", ""), "U+1F600");
  EXPECT_EQ(reply["characters"][1].value("code", ""), "U+0007");
  EXPECT_EQ(reply["characters"][2].value("char", ""), "漢");
  EXPECT_NE(reply.value("error", "").find("\"😀\" (U+1F600)"), std::string::npos) << reply.value("error", "");

  EXPECT_EQ(c.Ask(Json{{"id", 3}, {"type", "send"}, {"text", ""}}).value("code", ""), api::code::kEmpty);
  EXPECT_EQ(c.Ask(Json{{"id", 4}, {"type", "send"}, {"text", std::string(10000, 'a')}}).value("code", ""),
            api::code::kTextTooLong);
  EXPECT_EQ(c.Ask(Json{{"id", 5}, {"type", "send"}, {"text", "73"}, {"confirm", true}}).value("code", ""),
            api::code::kNotAvailable);
  station.sound.output.store(kSoundMissing);
  EXPECT_EQ(c.Ask(Json{{"id", 6}, {"type", "send"}, {"text", "73"}}).value("code", ""), api::code::kNoOutput);
  station.sound.output.store(kSoundUp);
  for (std::size_t i = 0; i < SendQueue::kMaxWaiting; ++i) station.send.Put("x");
  EXPECT_EQ(c.Ask(Json{{"id", 7}, {"type", "send"}, {"text", "73"}}).value("code", ""), api::code::kQueueFull);
}

TEST(ApiServer, StopTuneAndSetDoWhatTheWindowDoes) {
  FakeStation station;
  station.Start();
  RawClient c(station.port());
  ASSERT_EQ(c.Hello(station.Token()).value("ok", false), true);

  // A transmission on the air and two waiting: stop cuts it and drops them.
  station.flags.transmitting.store(1);
  station.tx->running.store(1);
  station.send.Put("a");
  station.send.Put("b");
  Json reply = c.Ask(Json{{"id", 1}, {"type", "tune"}});
  EXPECT_EQ(reply.value("code", ""), api::code::kBusy);
  reply = c.Ask(Json{{"id", 2}, {"type", "stop"}});
  EXPECT_EQ(reply.value("stopped", false), true);
  EXPECT_EQ(reply.value("dropped", 0), 2);
  EXPECT_EQ(station.tx->stop_requested.load(), 1);
  EXPECT_EQ(station.send.Waiting(), 0u);
  station.flags.transmitting.store(0);
  station.tx->running.store(0);
  station.tx->stop_requested.store(0);

  EXPECT_EQ(c.Ask(Json{{"id", 3}, {"type", "tune"}, {"on", true}}).value("ok", false), true);
  EXPECT_EQ(station.tx->tune_requested.load(), 1);
  EXPECT_EQ(c.Ask(Json{{"id", 4}, {"type", "tune"}, {"on", false}}).value("ok", false), true);
  EXPECT_EQ(station.tx->tune_requested.load(), 0);

  // Set: refused values name the problem and reach nobody; good ones go to the window.
  for (const Json& refused : {Json{{"id", 5}, {"type", "set"}, {"mode", "9/1000"}},
                              Json{{"id", 5}, {"type", "set"}, {"mode", 93}},  // not in the menu
                              Json{{"id", 5}, {"type", "set"}, {"centre_hz", 1500.5}},
                              Json{{"id", 5}, {"type", "set"}, {"centre_hz", 3000}},
                              Json{{"id", 5}, {"type", "set"}, {"receivers", "all"}}}) {
    EXPECT_EQ(c.Ask(refused).value("code", ""), api::code::kBadValue) << refused.dump();
  }
  EXPECT_EQ(c.Ask(Json{{"id", 6}, {"type", "set"}}).value("code", ""), api::code::kBadRequest);
  reply = c.Ask(Json{{"id", 7}, {"type", "set"}, {"mode", "16/500"}, {"centre", 1200}, {"receiver", "classic"}});
  ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
  std::lock_guard<std::mutex> guard(station.changes_lock);
  ASSERT_EQ(station.changes.size(), 1u);
  EXPECT_EQ(station.changes[0].mode.value_or(0), 104u);
  EXPECT_EQ(station.changes[0].centre_hz.value_or(0), 1200);
  EXPECT_EQ(station.changes[0].receivers.value_or(ReceiverChoice::Both), ReceiverChoice::Classic);
}

// A change of what the station does is told to every client as a state event.
TEST(ApiServer, StateChangesAreTold) {
  FakeStation station;
  station.Start();
  RawClient c(station.port());
  ASSERT_EQ(c.Hello(station.Token()).value("ok", false), true);
  EXPECT_EQ(c.Read().value("dial_hz", Json(0)), Json(nullptr));
  station.dial.Set({7074000, "LSB"});
  station.flags.transmitting.store(1);
  Json state = Json::object();
  for (int i = 0; i < 10 && state.value("transmitting", false) == false; ++i) state = c.Read();
  EXPECT_EQ(state.value("event", ""), "state");
  EXPECT_EQ(state.value("transmitting", false), true);
  EXPECT_EQ(state.value("dial_hz", 0), 7074000);
  EXPECT_EQ(state.value("rig_mode", ""), "LSB");
  EXPECT_EQ(state.value("rf_hz", 0), 7072500);
  EXPECT_EQ(state.value("keying", ""), "cat");
}

// The token is new at every start, for the user alone, and gone when the server stops.
TEST(ApiServer, TheTokenFileIsFreshPrivateAndRemovedAtTheEnd) {
  FakeStation station;
  station.Start();
  const std::string first = station.Token();
  const std::string path = api::TokenPath(station.folder.path());
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  station.server.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  station.Start();
  EXPECT_NE(station.Token(), first);
  // The old token opens nothing.
  RawClient c(station.port());
  EXPECT_EQ(c.Hello(first).value("code", ""), api::code::kUnauthorized);
  EXPECT_TRUE(c.ClosedWithin(5000));
  EXPECT_EQ(station.server->counts().refused, 1u);
}

}  // namespace
