// The centres the operator may choose: whole Hz, within the settings file's range and
// within what keeps the mode's band inside 0..4000 Hz.
#include "app/centre_choice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CentreChoice, TheModesBandStaysInsideTheSoundCardsRange) {
  struct Case {
    unsigned mode;
    double hz;
    int fitted;
  } cases[] = {
      {102, 1201.4, 1201}, {102, 1200.5, 1201}, {102, 100.0, 500},  {102, 3000.0, 2500}, {103, 600.0, 1000},
      {103, 1000.0, 1000}, {98, 2600.0, 2500},  {94, 499.6, 500},   {102, std::nan(""), 500},
  };
  for (const Case& c : cases) EXPECT_EQ(FitCentre(c.hz, c.mode), c.fitted) << c.mode << " at " << c.hz;
  EXPECT_EQ(CentreRangeOf(102).low_hz, 500);
  EXPECT_EQ(CentreRangeOf(111).low_hz, 1000);  // 64/2000
  EXPECT_EQ(CentreRangeOf(111).high_hz, 2500);

  StationOptions o;
  o.mode = 106;  // 16/2000
  o.centre_hz = 700;
  EXPECT_TRUE(FitCentreToMode(o));
  EXPECT_EQ(o.centre_hz, 1000);
  EXPECT_FALSE(FitCentreToMode(o));
}

}  // namespace
