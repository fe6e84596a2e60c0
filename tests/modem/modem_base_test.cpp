#include "modem/modem.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// The smallest concrete modem: what a mode must do is done by nothing; the base's
// transmit-audio staging is what is tested.
class TestModem : public Modem {
 public:
  using Modem::Modem;
  using Modem::QueueTransmitSamples;
  using Modem::SetLevel;
  using Modem::staged;
  void Start(double) override {}
  int TransmitStep() override { return -1; }
  void AbandonTransmission() override {}
  void Receive(const double*, int) override {}
  void EndReceiverStream() override {}
  ReceiverKind receiver_kind() const override { return ReceiverKind::Classic; }
  double SnrDb(double) const override { return 0.0; }
  double ReceiverDelaySeconds() const override { return 0.0; }
  double ReceiverLatencySeconds() const override { return 0.0; }
  double BlockSeconds() const override { return 0.512; }
  std::size_t MarkerSamples() const override { return 0; }
};

// Each test has its own paths and parameters record.
struct ModemBase : ::testing::Test {
  TransmitPath tx;
  ReceivePath rx;
  ModemParameters cfg;
  TestModem m{ModemSetup{}, tx, rx, cfg};

  // Sends `count` samples of value v; returns the scaled samples the caller got back.
  std::vector<double> Send(int count, double v) {
    std::vector<double> x(static_cast<size_t>(count), v);
    m.QueueTransmitSamples(x.data(), count);
    return x;
  }
};

TEST_F(ModemBase, StartsAtTheStationsDefaultLevelWithNothingStaged) {
  EXPECT_EQ(m.staged_samples(), 0);
  const std::vector<double> got = Send(1, 1.0);
  EXPECT_DOUBLE_EQ(got[0], 0.7079457843841379);  // -3 dB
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
    m.SetLevel(c.db);
    const std::vector<double> got = Send(1, c.in);
    EXPECT_DOUBLE_EQ(got[0], c.out) << c.db << " dB, input " << c.in;
    EXPECT_DOUBLE_EQ(m.staged()[static_cast<size_t>(m.staged_samples() - 1)], c.out);
  }
}

TEST_F(ModemBase, NanNeverReachesTheRing) {
  double x[2] = {std::numeric_limits<double>::quiet_NaN(), 0.5};
  m.QueueTransmitSamples(x, 2);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(m.staged()[0], 0.0);
}

TEST_F(ModemBase, BlocksArePublishedOnlyWhenComplete) {
  Send(0, 1.0);  // nothing at all
  EXPECT_EQ(m.staged_samples(), 0);
  EXPECT_TRUE(tx.audio.Empty());

  std::vector<double> first(300), second(300);
  for (int i = 0; i < 300; ++i) {
    first[static_cast<size_t>(i)] = i / 1000.0;
    second[static_cast<size_t>(i)] = -i / 1000.0;
  }
  m.QueueTransmitSamples(first.data(), 300);
  EXPECT_EQ(m.staged_samples(), 300);
  EXPECT_TRUE(tx.audio.Empty());
  m.QueueTransmitSamples(second.data(), 300);
  EXPECT_EQ(m.staged_samples(), 88);
  ASSERT_EQ(tx.audio.save.load(), 1);
  ASSERT_EQ(tx.audio.Waiting(), 1);

  AudioBlock block;
  ASSERT_TRUE(tx.audio.Pop(block));
  for (size_t i = 0; i < 300; ++i) ASSERT_EQ(block[i], first[i]) << i;  // scaled in place
  for (size_t i = 0; i < 212; ++i) ASSERT_EQ(block[300 + i], second[i]) << i;
  for (size_t i = 0; i < 88; ++i) ASSERT_EQ(m.staged()[i], second[212 + i]) << i;

  Send(0, 1.0);  // count 0 again: still nothing
  EXPECT_EQ(m.staged_samples(), 88);
  EXPECT_EQ(tx.audio.save.load(), 1);
}

// The partial block left at the end of one transmission leads the next one.
TEST_F(ModemBase, PartialBlockWaitsForTheNextTransmission) {
  Send(100, 1.0);
  EXPECT_TRUE(tx.audio.Empty());
  Send(412, -1.0);
  AudioBlock block;
  ASSERT_TRUE(tx.audio.Pop(block));
  EXPECT_DOUBLE_EQ(block[99], 0.7079457843841379);
  EXPECT_DOUBLE_EQ(block[100], -0.7079457843841379);
  EXPECT_EQ(m.staged_samples(), 0);
}

TEST_F(ModemBase, RingWrapsAfterTheLastSlot) {
  tx.audio.save = 9999;
  tx.audio.load = 9999;
  Send(512, 0.5);
  EXPECT_EQ(tx.audio.save.load(), 0);
  EXPECT_EQ(tx.audio.Slots()[9999][511], 0.5 * 0.7079457843841379);
  Send(512, -0.5);
  EXPECT_EQ(tx.audio.save.load(), 1);
  EXPECT_EQ(tx.audio.Slots()[0][0], -0.5 * 0.7079457843841379);
  EXPECT_EQ(tx.audio.Waiting(), 2);
}

// Two stations in one process keep their transmit audio and levels apart.
TEST(ModemStations, TwoModemsDoNotShareState) {
  TransmitPath a, b;
  ReceivePath ra, rb;
  ModemParameters ca, cb;
  TestModem ma(ModemSetup{}, a, ra, ca), mb(ModemSetup{}, b, rb, cb);
  ma.SetLevel(-3.0);
  mb.SetLevel(-20.0);
  std::vector<double> x(512, 1.0), y(100, 1.0);
  ma.QueueTransmitSamples(x.data(), 512);
  mb.QueueTransmitSamples(y.data(), 100);
  EXPECT_EQ(a.audio.save.load(), 1);
  EXPECT_EQ(ma.staged_samples(), 0);
  EXPECT_EQ(b.audio.save.load(), 0);
  EXPECT_EQ(mb.staged_samples(), 100);
  EXPECT_DOUBLE_EQ(a.audio.Slots()[0][0], 0.7079457843841379);
  EXPECT_DOUBLE_EQ(mb.staged()[0], 0.1);
}

}  // namespace
