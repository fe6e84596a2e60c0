// Delivery through the local API with real station cores: a client's `send` (asking for a
// confirmation by default) goes from station A to station B over a simulated channel,
// B confirms it, and the client hears A's transmission, the waiting and the delivery with
// B's SNR as events on a real loopback socket; with the back channel cut, the repeats and
// the end unconfirmed. The events' fields alone: tests/api/protocol_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/station_core.h"
#include "sim/exchange.h"

namespace {

using api::Json;
using apitest::RawClient;

struct ApiOnA {
  testsupport::ScratchDir folder;
  SoundLines sound;
  std::unique_ptr<api::Server> server;
  std::unique_ptr<RawClient> client;
  Json sent;                // the send request's reply
  std::vector<Json> heard;  // the events of A's message, as the client read them

  // A's station serves the API; the client says hello and sends `text` as given.
  void Attach(ExchangeSetup& s, const Json& send) {
    s.press_a = false;
    s.started = [this, send](StationCore& a, StationCore&) {
      sound.output.store(kSoundUp);
      api::StationLink link{a.events(), a.send_queue(), a.transmit_path(), a.flags(), sound, a.rig_dial()};
      std::string error;
      server = api::Server::Start(link, folder.path(), 0, error);
      ASSERT_NE(server, nullptr) << error;
      std::string token;
      ASSERT_TRUE(api::ReadTokenFile(folder.path(), token, error)) << error;
      client = std::make_unique<RawClient>(server->port());
      ASSERT_EQ(client->Hello(token).value("ok", false), true);
      sent = client->Ask(send);
    };
    // Before the cores go: every event of the message until its delivery is settled.
    s.ending = [this] {
      if (client == nullptr) return;
      for (Json j : client->events) Keep(j);
      while (!Settled()) {
        const std::optional<std::string> line = client->ReadLine(10000);
        if (!line) break;
        Keep(Json::parse(*line, nullptr, false));
      }
      server.reset();
    };
  }
  void Keep(const Json& j) {
    if (!j.is_object()) return;
    const std::string kind = j.value("event", "");
    if (kind == "delivery" || kind == "transmit_started" || kind == "transmit_ended") heard.push_back(j);
  }
  bool expect_delivery = true;  // else the message's transmission ending is all
  bool Settled() const {
    if (!expect_delivery) return !Of("transmit_ended").empty();
    return !heard.empty() && heard.back().value("event", "") == "delivery" &&
           heard.back().value("delivery", "") != "waiting";
  }
  std::vector<Json> Of(const std::string& kind) const {
    std::vector<Json> out;
    for (const Json& j : heard)
      if (j.value("event", "") == kind) out.push_back(j);
    return out;
  }
};

ExchangeSetup ExchangeOf(const std::string& text) {
  ExchangeSetup s;
  s.text = text;
  s.forward.snr_db = 0.0;
  s.back.snr_db = 0.0;
  s.forward.offset_hz = 20.0;
  s.settle_s = 2.0;
  return s;
}

TEST(ApiDelivery, AMessageSentThroughTheApiIsConfirmedAndTheClientHearsItsDelivery) {
  ExchangeSetup s = ExchangeOf("UA3ABC de RA1XYZ QSL?");
  ApiOnA api;
  api.Attach(s, Json{{"id", 1}, {"type", "send"}, {"text", "UA3ABC de RA1XYZ QSL?"}});
  const ExchangeResult r = RunExchange(s);
  ASSERT_EQ(api.sent.value("ok", false), true) << api.sent.dump();
  EXPECT_EQ(api.sent.value("confirm", false), true);  // the station's default, as the window's
  ASSERT_EQ(r.outcome, DeliveryState::Confirmed);
  EXPECT_EQ(r.b_passed, 1);

  const std::uint64_t message = api.sent.value("message", 0ull);
  const std::vector<Json> started = api.Of("transmit_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].value("message", 0ull), message);
  EXPECT_EQ(started[0].value("kind", ""), "message");
  EXPECT_EQ(started[0].value("confirm", false), true);
  EXPECT_EQ(started[0].value("transmission", 0), 1);
  const std::vector<Json> delivery = api.Of("delivery");
  ASSERT_EQ(delivery.size(), 2u);
  EXPECT_EQ(delivery[0].value("delivery", ""), "waiting");
  EXPECT_EQ(delivery[1].value("delivery", ""), "confirmed");
  for (const Json& d : delivery) {
    EXPECT_EQ(d.value("message", 0ull), message);
    EXPECT_EQ(d["number"], started[0]["number"]);
    EXPECT_EQ(d["crc"], started[0]["crc"]);
    EXPECT_EQ(d.value("transmissions", 0), 1);
    EXPECT_TRUE(d["time_utc"].is_string());
  }
  EXPECT_TRUE(delivery[1]["why"].is_null());
  EXPECT_EQ(delivery[1].value("far_snr", 99.0), std::round(r.far_snr_db));
  EXPECT_NEAR(delivery[1].value("far_snr", 99.0), 0.0, 2.0);
  EXPECT_GT(delivery[1].value("seconds_to_confirmation", 0.0), 0.0);
}

TEST(ApiDelivery, WithTheBackChannelCutTheClientHearsEveryTransmissionAndTheEndUnconfirmed) {
  ExchangeSetup s = ExchangeOf("CQ DX");
  s.back.cut = true;
  s.a.delivery.repeats = 1;
  ApiOnA api;
  api.Attach(s, Json{{"id", 1}, {"type", "send"}, {"text", "CQ DX"}, {"confirm", true}});
  const ExchangeResult r = RunExchange(s);
  ASSERT_EQ(r.outcome, DeliveryState::Unconfirmed);
  const std::vector<Json> started = api.Of("transmit_started");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].value("transmission", 0), 2);
  EXPECT_EQ(started[1]["number"], started[0]["number"]);
  const std::vector<Json> delivery = api.Of("delivery");
  ASSERT_FALSE(delivery.empty());
  EXPECT_EQ(delivery.back().value("delivery", ""), "unconfirmed");
  EXPECT_EQ(delivery.back().value("why", ""), "no_confirmation");
  EXPECT_EQ(delivery.back().value("transmissions", 0), 2);
  EXPECT_TRUE(delivery.back()["far_snr"].is_null());
}

// "confirm": false is today's message: no trailer, no waiting, no delivery event.
TEST(ApiDelivery, WithoutAConfirmationNothingWaits) {
  ExchangeSetup s = ExchangeOf("TU 73");
  s.limit_s = 40.0;
  ApiOnA api;
  api.expect_delivery = false;
  api.Attach(s, Json{{"id", 1}, {"type", "send"}, {"text", "TU 73"}, {"confirm", false}});
  const ExchangeResult r = RunExchange(s);
  EXPECT_EQ(api.sent.value("confirm", true), false);
  EXPECT_EQ(r.b_passed, 1);
  EXPECT_EQ(r.b_confirmations, 0);
  const std::vector<Json> started = api.Of("transmit_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].value("confirm", true), false);
  EXPECT_TRUE(started[0]["number"].is_null());
  EXPECT_TRUE(api.Of("delivery").empty());
}

}  // namespace
