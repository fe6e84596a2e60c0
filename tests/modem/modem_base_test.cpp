#include "modem/modem.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// The smallest concrete modem: the pure operations do nothing.
class test_modem : public modem {
 public:
  using modem::modem;
  void tx_init() override {}
  void rx_init() override {}
  void restart() override {}
  int rx_process(const double*, int) override { return 0; }
};

// Each test has its own station and configuration record.
struct ModemBase : ::testing::Test {
  std::unique_ptr<Station> st = std::make_unique<Station>();
  ModemParameters cfg;
  test_modem m{*st, cfg};

  // Sends `count` samples of value v; returns the scaled samples the caller got back.
  std::vector<double> Send(int count, double v) {
    std::vector<double> x(static_cast<size_t>(count), v);
    m.QueueTransmitSamples(x.data(), count);
    return x;
  }
};

TEST_F(ModemBase, ConstructorValuesAndSimpleOperations) {
  EXPECT_EQ(m.rx_freq, 1500.0);
  EXPECT_EQ(m.tx_freq, 1500.0);
  EXPECT_FALSE(m.stop_tx);
  EXPECT_FALSE(m.reverse);
  EXPECT_EQ(m.bandwidth_hz, 0.0);
  EXPECT_EQ(&m.station, st.get());
  EXPECT_EQ(&m.config, &cfg);

  m.stop_tx = true;
  m.init();
  EXPECT_FALSE(m.stop_tx);
  EXPECT_EQ(m.tx_process(), 0);

  m.set_freq(1200.0);
  EXPECT_EQ(m.tx_freq, 1200.0);
  EXPECT_EQ(m.rx_freq, 1200.0);
  m.set_bandwidth(875.0);
  EXPECT_EQ(m.bandwidth_hz, 875.0);

  m.mode_number = 102;
  EXPECT_EQ(m.get_mode(), 102u);
  EXPECT_EQ(m.get_txfreq_woffset(), 1200.0);
  m.mode_number = 154;  // a mode whose transmit centre is fixed
  EXPECT_EQ(m.get_txfreq_woffset(), 1500.0);
}

TEST(ModemConfig, DefaultsToTheProgramRecord) {
  Station st;
  test_modem m(st);
  EXPECT_EQ(&m.config, &default_modem_parameters);
}

// Gain 10^(dB/20), at most 0.95; every sample clipped to +-0.95.
TEST_F(ModemBase, LevelAndClipping) {
  struct Case {
    double db, in, out;
  } cases[] = {
      {-3.0, 1.0, 0.7079457843841379},
      {-3.0, -1.0, -0.7079457843841379},
      {-3.0, 2.0, 0.95},  // 1.4159 clipped
      {-3.0, -2.0, -0.95},
      {0.0, 1.0, 0.95},  // 0 dB is not full scale
      {-0.4, 1.0, 0.95},
      {-0.5, 1.0, 0.9440608762859234},
      {-20.0, 0.5, 0.05},
      {-3.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    cfg.tx_level_db = c.db;
    const std::vector<double> got = Send(1, c.in);
    EXPECT_DOUBLE_EQ(got[0], c.out) << c.db << " dB, input " << c.in;
    EXPECT_DOUBLE_EQ(st->staging_block[static_cast<size_t>(st->staging_count - 1)], c.out);
  }
}

TEST_F(ModemBase, NanNeverReachesTheRing) {
  cfg.tx_level_db = -3.0;
  double x[2] = {std::numeric_limits<double>::quiet_NaN(), 0.5};
  m.QueueTransmitSamples(x, 2);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(st->staging_block[0], 0.0);
}

TEST_F(ModemBase, BlocksArePublishedOnlyWhenComplete) {
  cfg.tx_level_db = -3.0;
  Send(0, 1.0);  // nothing at all
  EXPECT_EQ(st->staging_count, 0);
  EXPECT_TRUE(st->transmit_audio.Empty());

  std::vector<double> first(300), second(300);
  for (int i = 0; i < 300; ++i) {
    first[static_cast<size_t>(i)] = i / 1000.0;
    second[static_cast<size_t>(i)] = -i / 1000.0;
  }
  m.QueueTransmitSamples(first.data(), 300);
  EXPECT_EQ(st->staging_count, 300);
  EXPECT_TRUE(st->transmit_audio.Empty());
  m.QueueTransmitSamples(second.data(), 300);
  EXPECT_EQ(st->staging_count, 88);
  ASSERT_EQ(st->transmit_audio.save.load(), 1);
  ASSERT_EQ(st->transmit_audio.Waiting(), 1);

  AudioBlock block;
  ASSERT_TRUE(st->transmit_audio.Pop(block));
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(block[i], first[i]) << i;  // scaled in place
  for (size_t i = 0; i < 212; ++i) ASSERT_EQ(block[300 + i], second[i]) << i;
  for (size_t i = 0; i < 88; ++i) ASSERT_EQ(st->staging_block[i], second[212 + i]) << i;

  Send(0, 1.0);  // count 0 again: still nothing
  EXPECT_EQ(st->staging_count, 88);
  EXPECT_EQ(st->transmit_audio.save.load(), 1);
}

// The partial block left at the end of one transmission leads the next one.
TEST_F(ModemBase, PartialBlockWaitsForTheNextTransmission) {
  cfg.tx_level_db = -3.0;
  Send(100, 1.0);
  EXPECT_TRUE(st->transmit_audio.Empty());
  Send(412, -1.0);
  AudioBlock block;
  ASSERT_TRUE(st->transmit_audio.Pop(block));
  EXPECT_DOUBLE_EQ(block[99], 0.7079457843841379);
  EXPECT_DOUBLE_EQ(block[100], -0.7079457843841379);
  EXPECT_EQ(st->staging_count, 0);
}

TEST_F(ModemBase, RingWrapsAfterTheLastSlot) {
  cfg.tx_level_db = -3.0;
  st->transmit_audio.save = 9999;
  st->transmit_audio.load = 9999;
  Send(512, 0.5);
  EXPECT_EQ(st->transmit_audio.save.load(), 0);
  EXPECT_EQ(st->transmit_audio.Slots()[9999][511], 0.5 * 0.7079457843841379);
  Send(512, -0.5);
  EXPECT_EQ(st->transmit_audio.save.load(), 1);
  EXPECT_EQ(st->transmit_audio.Slots()[0][0], -0.5 * 0.7079457843841379);
  EXPECT_EQ(st->transmit_audio.Waiting(), 2);
}

// Two stations in one process keep their transmit audio and settings apart.
TEST(ModemStations, TwoModemsDoNotShareState) {
  Station a, b;
  ModemParameters ca, cb;
  ca.tx_level_db = -3.0;
  cb.tx_level_db = -20.0;
  test_modem ma(a, ca), mb(b, cb);
  std::vector<double> x(512, 1.0), y(100, 1.0);
  ma.QueueTransmitSamples(x.data(), 512);
  mb.QueueTransmitSamples(y.data(), 100);
  EXPECT_EQ(a.transmit_audio.save.load(), 1);
  EXPECT_EQ(a.staging_count, 0);
  EXPECT_EQ(b.transmit_audio.save.load(), 0);
  EXPECT_EQ(b.staging_count, 100);
  EXPECT_DOUBLE_EQ(a.transmit_audio.Slots()[0][0], 0.7079457843841379);
  EXPECT_DOUBLE_EQ(b.staging_block[0], 0.1);
}

}  // namespace
