// The receive chain of veskor-cli (the Olivia modem's receive path and the
// frame machines of a station core, as the driver and link threads run them) fed samples that
// are not audio.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "station/audio_format.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace {

// A burst of NaN, infinities and absurd finite values, then a minute of
// silence, then a message: the message arrives and passes its check, whatever
// the burst left behind.
TEST(ReceiveChain, MessageAMinuteAfterANonFiniteBurstIsReceived) {
  const std::string text = "heard after the burst";
  const cli::Transmission tx = cli::TransmitText(text, cli::ModemSettings{});
  std::vector<double> message(tx.samples.size());
  for (size_t i = 0; i < message.size(); ++i) message[i] = CaptureSample(tx.samples[i]);

  const struct {
    const char* name;
    std::vector<double> values;
  } bursts[] = {
      {"NaN", {NAN}},
      {"infinities", {INFINITY, -INFINITY}},
      {"absurd values", {1e100, -1e300, 1e200}},
  };
  for (const auto& b : bursts) {
    std::vector<cli::ReceivedMessage> got;
    cli::MessageReceiver receiver(cli::ModemSettings{}, nullptr,
                                  [&](const cli::ReceivedMessage& m) { got.push_back(m); });
    std::vector<double> burst(1063);  // as many as a resampled 1e100 made in a file
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = b.values[i % b.values.size()];
    receiver.Feed(burst.data(), burst.size());
    receiver.FeedSilence(60.0);
    receiver.Feed(message.data(), message.size());
    receiver.FeedSilence(receiver.DecisionDelaySeconds());
    receiver.Finish();
    ASSERT_EQ(got.size(), 1u) << b.name;
    EXPECT_TRUE(got[0].frame.match) << b.name;
    EXPECT_EQ(got[0].frame.text, text) << b.name;
    EXPECT_TRUE(std::isfinite(got[0].frame.receiver.snr)) << b.name;
    EXPECT_TRUE(std::isfinite(got[0].frame.receiver.frequency_offset_hz)) << b.name;
  }
}

}  // namespace
