/*
 * Checks RateConverter by running short signals through it and comparing outputs sample by sample.
 * Convert builds a new converter for each run, calls Preset before the first Process and joins the
 * pieces, so two runs differ only in ratio or in how the input was cut. The other tests hold a
 * converter themselves to look at its fields, its restart, appending to a Seq and a failing
 * Preset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mfsk/rate_converter.h"
#include "mfsk/seq.h"

namespace {

// The fixed seed makes runs repeatable; both sides of each comparison use the same vector, so its
// actual values don't matter.
std::vector<double> Noise(size_t Count, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_real_distribution<double> Dist(-1.0, 1.0);
  std::vector<double> Out(Count);
  for (auto& V : Out) V = Dist(Gen);
  return Out;
}

// Runs Input through a fresh converter in calls of the given sizes.
std::vector<double> Convert(const std::vector<double>& Input, const std::vector<unsigned>& Calls,
                            double Ratio = 1.0) {
  RateConverter<double> Conv;
  Conv.RateRatio = Ratio;
  EXPECT_EQ(Conv.Preset(), 0);
  std::vector<double> Out;
  size_t Pos = 0;
  for (unsigned Count : Calls) {
    // Two samples of slack beyond the rounded-up share: one input at ratio 1.5 gets room for 2 + 2
    // = 4 outputs.
    std::vector<double> Chunk(size_t(std::ceil(Count * Ratio)) + 2, -99.0);
    const int Made = Conv.Process(Input.data() + Pos, Count, Chunk.data());
    EXPECT_GE(Made, 0);
    EXPECT_LE(size_t(Made), Chunk.size());
    Out.insert(Out.end(), Chunk.begin(), Chunk.begin() + Made);
    Pos += Count;
  }
  // The call sizes must add up to the whole input, or the runs compared would cover different
  // signals.
  EXPECT_EQ(Pos, Input.size());
  return Out;
}

}  // namespace

TEST(RateConverter, DefaultsAndPreset) {
  RateConverter<double> Conv;
  EXPECT_EQ(Conv.TapCount, 16u);
  EXPECT_EQ(Conv.BranchCount, 16u);
  EXPECT_EQ(Conv.Cutoff, 0.375);
  EXPECT_EQ(Conv.RateRatio, 1.0);
  EXPECT_EQ(Conv.Kernel, nullptr);
  EXPECT_EQ(Conv.Proverka(), 0);
  ASSERT_EQ(Conv.Preset(), 0);
  EXPECT_EQ(Conv.Proverka(), 1);
  EXPECT_EQ(Conv.KernelLen, 256u);
  EXPECT_EQ(Conv.HistoryMask, 15u);
  EXPECT_EQ(Conv.Step, 16.0);
  EXPECT_EQ(Conv.Kernel[Conv.KernelLen / 2], 1.0);

  // 20 comes back as 16: HistoryMask is TapCount - 1, which wraps an index correctly only for a
  // power of two.
  Conv.TapCount = 20;
  ASSERT_EQ(Conv.Preset(), 0);
  EXPECT_EQ(Conv.TapCount, 16u);
  EXPECT_EQ(Conv.KernelLen, 256u);
}

TEST(RateConverter, ImpulseResponseAtEqualRates) {
  const double Expect[16] = {-0.000001, -0.00013,  0.001695,  -0.006129, 0.003618,  0.038787,
                             -0.154211, 0.336075,  0.996042,  0.215034,  -0.138346, 0.046681,
                             -0.003166, -0.00385,  0.001362,  -0.000126};
  std::vector<double> Input(40, 0.0);
  Input[0] = 1.0;
  const auto Out = Convert(Input, {40});
  ASSERT_EQ(Out.size(), 40u);
  double Sum = 0;
  for (int Idx = 0; Idx < 16; Idx++) {
    EXPECT_NEAR(Out[Idx], Expect[Idx], 5e-7) << Idx;
    Sum += Out[Idx];
  }
  EXPECT_NEAR(Sum, 1.3333, 5e-5);
  // From output 16 on, the impulse has left the 16-tap history, so the zeros are exact.
  for (int Idx = 16; Idx < 40; Idx++) EXPECT_EQ(Out[Idx], 0.0) << Idx;

  // A constant input settles at the same gain once the filter is full.
  const auto Step = Convert(std::vector<double>(40, 1.0), {40});
  // Output 15 is the first computed with ones in all 16 taps.
  for (int Idx = 15; Idx < 40; Idx++) EXPECT_NEAR(Step[Idx], Sum, 1e-12) << Idx;
}

TEST(RateConverter, ResetRestartsHistoryAndTiming) {
  RateConverter<double> Conv;
  ASSERT_EQ(Conv.Preset(), 0);
  const auto Input = Noise(30, 3);
  std::vector<double> First(32), Second(32);
  ASSERT_EQ(Conv.Process(Input.data(), 30, First.data()), 30);
  Conv.Reset();
  ASSERT_EQ(Conv.Process(Input.data(), 30, Second.data()), 30);
  EXPECT_EQ(First, Second);
}

// Holds only if history and fractional output timing carry over between calls; equality is exact,
// without tolerance.
TEST(RateConverter, SplittingTheInputDoesNotChangeTheOutput) {
  const auto Input = Noise(100, 7);
  for (double Ratio : {1.0, 1.5, 3.0}) {
    const auto Whole = Convert(Input, {100}, Ratio);
    // Outputs due before the first input (from the cleared history) come first.
    EXPECT_GE(double(Whole.size()), 100 * Ratio) << Ratio;
    EXPECT_LE(double(Whole.size()), 100 * Ratio + 2) << Ratio;
    EXPECT_EQ(Convert(Input, {1, 7, 92}, Ratio), Whole) << Ratio;
    std::vector<unsigned> Ones(100, 1u);
    EXPECT_EQ(Convert(Input, Ones, Ratio), Whole) << Ratio;
  }
  EXPECT_EQ(Convert(Input, {100}).size(), 100u);
}

TEST(RateConverter, SequenceFormAppends) {
  const auto Input = Noise(100, 9);
  const auto Expect = Convert(Input, {100});
  RateConverter<double> Conv;
  ASSERT_EQ(Conv.Preset(), 0);
  Seq<double> Out;
  ASSERT_EQ(Out.EnsureSpace(1), 0);
  *Out[0] = 42.0;
  Out.Length = 1;
  EXPECT_EQ(Conv.Process(Input.data(), 1, Out), 1);
  EXPECT_EQ(Conv.Process(Input.data() + 1, 7, Out), 7);
  EXPECT_EQ(Conv.Process(Input.data() + 8, 92, Out), 92);
  // 1 existing element + 1 + 7 + 92 appended, so output Idx sits at Idx + 1.
  ASSERT_EQ(Out.Length, 101u);
  EXPECT_EQ(*Out[0], 42.0);
  for (size_t Idx = 0; Idx < 100; Idx++) ASSERT_EQ(*Out[int(Idx) + 1], Expect[Idx]) << Idx;
}

TEST(RateConverter, ImpossiblePresetFailsAndReleasesStorage) {
  RateConverter<double> Conv;
  // Succeeds first so that the failing call has buffers to release.
  ASSERT_EQ(Conv.Preset(), 0);
  Conv.TapCount = 1u << 30;  // 8 GiB of history, kernel left empty
  Conv.BranchCount = 0;
  EXPECT_EQ(Conv.Preset(), -1);
  EXPECT_EQ(Conv.Kernel, nullptr);
  EXPECT_EQ(Conv.History, nullptr);
  EXPECT_EQ(Conv.Proverka(), 0);

  Conv.Default();
  ASSERT_EQ(Conv.Preset(), 0);
  // 2^31 * 16 = 2^35, whose low 32 bits are zero: a 32-bit product would pass for an empty kernel.
  Conv.TapCount = 1u << 31;
  Conv.BranchCount = 16;  // kernel length beyond 32 bits
  EXPECT_EQ(Conv.Preset(), -1);
  EXPECT_EQ(Conv.Kernel, nullptr);
  EXPECT_EQ(Conv.History, nullptr);
  EXPECT_EQ(Conv.Proverka(), 0);
}
