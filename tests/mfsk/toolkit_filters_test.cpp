/*
 * Checks two running filters against short known sequences, comparing their public state after
 * each sample. The box filter needs its span set before Preset allocates the taps, while the
 * low-pass filter holds three cascaded values and is started by assigning a number to it.
 */
#include <gtest/gtest.h>

#include "mfsk/box_filter.h"
#include "mfsk/lowpass3_filter.h"

TEST(BoxFilter, MovingSumAndClear) {
  BoxFilter<double, double> Box;
  EXPECT_EQ(Box.Taps, nullptr);
  Box.Span = 4;
  ASSERT_EQ(Box.Preset(), 0);
  // The fifth input pushes the first out of the span of 4: 10 + 5 - 1 = 14.
  const double Expect[5] = {1, 3, 6, 10, 14};
  for (int Idx = 0; Idx < 5; Idx++) {
    Box.Process(Idx + 1.0);
    EXPECT_EQ(Box.Sum, Expect[Idx]) << Idx;
  }
  Box.Clear();
  Box.Process(2.5);
  EXPECT_EQ(Box.Sum, 2.5);
  Box.Process(7.0);
  ASSERT_EQ(Box.Preset(), 0);  // same span again: starts cleared
  EXPECT_EQ(Box.Sum, 0.0);
  EXPECT_EQ(Box.TapPos, 0u);
  Box.Process(1.0);
  EXPECT_EQ(Box.Sum, 1.0);
}

TEST(BoxFilter, ImpossibleSpanFailsAndReleasesTaps) {
  BoxFilter<double, double> Box;
  Box.Span = 8;
  ASSERT_EQ(Box.Preset(), 0);
  Box.Span = 1u << 30;  // 8 GiB of taps
  EXPECT_EQ(Box.Preset(), -1);
  EXPECT_EQ(Box.Taps, nullptr);
}

TEST(LowPass3Filter, FirstFiveStepsOfAUnitStep) {
  LowPass3_Filter<double> Filter;
  Filter = 0;
  const double S1[5] = {0.5, 0.75, 0.875, 0.9375, 0.96875};
  // Each stage works from the values of the previous step. In the third step Stage2 becomes 0.25 +
  // 0.5 * (0.75 - 0.25) + 0.05 * (0.25 - 0) = 0.5125, and Stage3 becomes 0.5 * 0.25 = 0.125.
  const double S2[5] = {0, 0.25, 0.5125, 0.713125, 0.84503125};
  const double S3[5] = {0, 0, 0.125, 0.31875, 0.5159375};
  for (int Idx = 0; Idx < 5; Idx++) {
    Filter.Process(1.0, 0.25, 0.1);
    EXPECT_NEAR(Filter.Stage1, S1[Idx], 1e-15) << Idx;
    EXPECT_NEAR(Filter.Stage2, S2[Idx], 1e-15) << Idx;
    EXPECT_NEAR(Filter.Stage3, S3[Idx], 1e-15) << Idx;
  }
}

TEST(LowPass3Filter, SettledInputChangesNothing) {
  LowPass3_Filter<double> Filter;
  Filter = 3;
  EXPECT_EQ(Filter.Stage1, 3.0);
  EXPECT_EQ(Filter.Stage2, 3.0);
  EXPECT_EQ(Filter.Stage3, 3.0);
  Filter.Process(3.0, 1.0 / 32, 0.1);
  EXPECT_EQ(Filter.Stage1, 3.0);
  EXPECT_EQ(Filter.Stage2, 3.0);
  EXPECT_EQ(Filter.Stage3, 3.0);
}
