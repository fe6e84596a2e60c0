#include "mfsk/input_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class InputProcessor2048 : public ::testing::Test {
 protected:
  void SetUp() override {
    ip.WindowSize = 2048;
    ASSERT_EQ(ip.Preset(), 0);
  }
  MFSK_InputProcessor<double> ip;
};

TEST_F(InputProcessor2048, DerivedSizes) {
  EXPECT_EQ(ip.HalfWindow, 1024u);
  EXPECT_EQ(ip.BinCount, 1024u);
  EXPECT_EQ(ip.WindowMask, 2047u);
  // Squared windows half a window apart add up to a constant.
  for (uint32_t i = 0; i < 1024; i += 97)
    EXPECT_NEAR(ip.WindowShape[i] * ip.WindowShape[i] + ip.WindowShape[i + 1024] * ip.WindowShape[i + 1024],
                2.0 * (2.0 / 2048) * (2.0 / 2048), 1e-15);
  EXPECT_EQ(ip.WindowShape[0], 0.0);
}

// A lone peak of 1000 in a flat spectrum of 1: each pass limits it to four
// times the 32-bin mean that includes the peak itself.
TEST_F(InputProcessor2048, ThreePeakLimitingPassesOnALonePeak) {
  std::vector<Cmpx<double> > s(ip.BinCount);
  for (uint32_t k = 0; k < ip.BinCount; k++) {
    s[k] = {1.0, 0.0};
    ip.BinEnergy[k] = 1.0;
  }
  const uint32_t peak = 300, low = 10, high = 760;  // below box/2 and above top - box/2
  for (uint32_t k : {peak, low, high}) {
    s[k] = {0.0, std::sqrt(1000.0)};
    ip.BinEnergy[k] = 1000.0;
  }
  const double expected[3] = {128.875, 19.984375, 6.373046875};
  for (double e : expected) {
    ip.LimitSpectraPeaks(s.data(), 32, 4.0);
    EXPECT_DOUBLE_EQ(ip.BinEnergy[peak], e);
    EXPECT_NEAR(s[peak].Energy(), e, 1e-9);
    EXPECT_EQ(s[peak].Re, 0.0);  // only scaled, phase kept
  }
  EXPECT_EQ(ip.BinEnergy[peak - 1], 1.0);
  EXPECT_EQ(ip.BinEnergy[peak + 1], 1.0);
  EXPECT_EQ(ip.BinEnergy[low], 1000.0);   // edges are not limited
  EXPECT_EQ(ip.BinEnergy[high], 1000.0);
}

TEST_F(InputProcessor2048, AverageEnergyKeepsTheEdgesAndSmoothsInside) {
  for (uint32_t k = 0; k < ip.BinCount; k++) ip.BinEnergy[k] = (k % 2) ? 3.0 : 1.0;
  ip.AverageEnergy(32);
  EXPECT_DOUBLE_EQ(ip.BinEnergy[0], 2.0);     // first mean fills the low edge
  EXPECT_DOUBLE_EQ(ip.BinEnergy[400], 2.0);
  EXPECT_DOUBLE_EQ(ip.BinEnergy[1023], 2.0);  // last mean fills the high edge
}

TEST_F(InputProcessor2048, SilenceGivesSilenceAndNullMeansZeros) {
  std::vector<double> zeros(2048, 0.0);
  EXPECT_EQ(ip.Process(nullptr), 2048);
  for (uint32_t i = 0; i < 2048; i++) ASSERT_EQ(ip.CleanOutput[i], 0.0);
  EXPECT_EQ(ip.Process(zeros.data()), 2048);
  for (uint32_t i = 0; i < 2048; i++) ASSERT_EQ(ip.CleanOutput[i], 0.0);
}

// One sample of 1000 among 2047 of +-1: the first clip is at 2.5 x 22.1,
// the second at 2.5 x the RMS left after the first, 3.947.
TEST_F(InputProcessor2048, ImpulseClippedToTheRmsAfterTheFirstPass) {
  for (uint32_t i = 0; i < 2048; i++) ip.CleanOutput[i] = (i % 2) ? 1.0 : -1.0;
  ip.CleanOutput[77] = 1000.0;
  const double rms1 = std::sqrt((2047.0 + 1e6) / 2048.0);
  const double clip1 = 2.5 * rms1;
  const double rms2 = std::sqrt((2047.0 + clip1 * clip1) / 2048.0);
  ip.LimitOutputPeaks(2.5);
  EXPECT_DOUBLE_EQ(ip.CleanOutput[77], clip1);
  ip.LimitOutputPeaks(2.5);
  EXPECT_NEAR(ip.CleanOutput[77], 2.5 * rms2, 1e-12);
  EXPECT_EQ(ip.CleanOutput[79], 1.0);
}

// White noise comes out whitened but otherwise as it went in, HalfWindow
// samples late: the output correlates with the input at that lag only.
TEST_F(InputProcessor2048, OutputIsTheInputHalfAWindowLate) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0.0, 0.3);
  std::vector<double> in(2048 * 8), out;
  for (double& x : in) x = g(rng);
  for (size_t w = 0; w < 8; w++) {
    ASSERT_EQ(ip.Process(in.data() + w * 2048), 2048);
    out.insert(out.end(), ip.CleanOutput, ip.CleanOutput + 2048);
  }
  auto corr = [&](size_t lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 4096; i < out.size(); i++) {
      xy += out[i] * in[i - lag];
      xx += in[i - lag] * in[i - lag];
      yy += out[i] * out[i];
    }
    return xy / std::sqrt(xx * yy);
  };
  EXPECT_GT(corr(1024), 0.95);
  EXPECT_LT(std::fabs(corr(1023)), 0.1);
  EXPECT_LT(std::fabs(corr(1025)), 0.1);
  EXPECT_LT(std::fabs(corr(0)), 0.1);
}

// A steady carrier 40 dB above the noise is cut down to a few times the
// noise floor: a narrow interferer no longer dominates the block.
TEST_F(InputProcessor2048, SteadyCarrierIsSuppressed) {
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0.0, 0.01);
  std::vector<double> in(2048);
  double phase = 0.0;
  double carrierOut = 0.0, totalOut = 0.0;
  for (int w = 0; w < 4; w++) {
    for (double& x : in) {
      x = std::sin(phase) + g(rng);
      phase += 2 * M_PI * 1000.0 / 8000.0;
    }
    ip.Process(in.data());
  }
  // Energy of the 1000 Hz component in the last output block vs the total.
  double re = 0, im = 0;
  for (uint32_t i = 0; i < 2048; i++) {
    re += ip.CleanOutput[i] * std::cos(2 * M_PI * 1000.0 * i / 8000.0);
    im += ip.CleanOutput[i] * std::sin(2 * M_PI * 1000.0 * i / 8000.0);
    totalOut += ip.CleanOutput[i] * ip.CleanOutput[i];
  }
  carrierOut = 2.0 * (re * re + im * im) / 2048.0;
  EXPECT_LT(carrierOut / totalOut, 0.05);  // at the input it is 0.9998 of the power
}

TEST(InputProcessor, PresetRefusesSizesThatAreNoPowerOfTwo) {
  MFSK_InputProcessor<double> ip;
  for (uint32_t size : {0u, 2u, 1000u, 3000u}) {
    ip.WindowSize = size;
    EXPECT_EQ(ip.Preset(), -1) << size;
    EXPECT_EQ(ip.InputTap, nullptr);
  }
  ip.WindowSize = 8192;
  EXPECT_EQ(ip.Preset(), 0);
}

}  // namespace
