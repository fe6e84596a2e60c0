#include "mfsk/demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mfsk/codes.h"

namespace {

// The demodulator of Olivia 8/1000 at 8000 samples/s.
class Demod8_1000 : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.FftSize = 128;
    dm.FirstBin = 17;
    dm.SymbolBits = 3;
    dm.MarginBins = 8;
    ASSERT_EQ(dm.Preset(), 0);
  }
  void SetEnergies(std::initializer_list<std::pair<int, double> > tones, int offset = 0) {
    for (uint32_t k = 0; k < dm.ScanWidth; k++) dm.ScanEnergy[0][k] = 0.0;
    for (auto [tone, e] : tones) dm.ScanEnergy[0][dm.MarginBins + offset + 2 * tone] = e;
  }
  MFSK_Demodulator<double> dm;
  double bits[3];
};

TEST_F(Demod8_1000, DerivedValuesAndHannWindow) {
  EXPECT_EQ(dm.ToneCount, 8u);
  EXPECT_EQ(dm.StepSamples, 64u);
  EXPECT_EQ(dm.SliceStep, 32u);
  EXPECT_EQ(dm.ScanWidth, 31u);
  EXPECT_EQ(dm.BinCount, 64u);
  for (uint32_t i = 0; i < 128; i += 13)
    EXPECT_NEAR(dm.SymbolWindow[i], (1.0 - std::cos(2 * M_PI * i / 128)) / 128, 1e-15);
}

TEST(Demodulator, PresetLowersTheMarginToFirstBin) {
  MFSK_Demodulator<double> dm;
  dm.FftSize = 128;
  dm.FirstBin = 17;
  dm.SymbolBits = 3;
  dm.MarginBins = 40;
  ASSERT_EQ(dm.Preset(), 0);
  EXPECT_EQ(dm.MarginBins, 17u);
  EXPECT_EQ(dm.ScanWidth, 49u);
}

// A band that would run past the spectrum is refused instead of read out of bounds.
TEST(Demodulator, PresetRefusesABandOutsideTheSpectrum) {
  MFSK_Demodulator<double> dm;
  dm.FftSize = 128;
  dm.SymbolBits = 3;
  dm.MarginBins = 8;
  dm.FirstBin = 41;  // 41 + 8 + 14 reaches bin 63: the last one that exists
  EXPECT_EQ(dm.Preset(), 0);
  dm.FirstBin = 42;
  dm.MarginBins = 8;
  EXPECT_EQ(dm.Preset(), -1);
  EXPECT_EQ(dm.InputTap, nullptr);
}

TEST_F(Demod8_1000, SoftBitsFromHandMadeEnergies) {
  // Only tone 5: symbol value BinaryCode(5) = 6 = 110b.
  SetEnergies({{5, 2.0}});
  dm.SoftDecode(bits, 0, 0);
  EXPECT_EQ(bits[0], 1.0);
  EXPECT_EQ(bits[1], -1.0);
  EXPECT_EQ(bits[2], -1.0);
  // The same tone read at an offset of -3 bins.
  SetEnergies({{5, 2.0}}, -3);
  dm.SoftDecode(bits, 0, -3);
  EXPECT_EQ(bits[1], -1.0);
  // All energies zero: zeros, no division.
  SetEnergies({});
  dm.SoftDecode(bits, 0, 0);
  for (double b : bits) EXPECT_EQ(b, 0.0);
  // Tones 1 and 2 equal: values 1 (001b) and 3 (011b) differ in bit 1 only.
  SetEnergies({{1, 1.0}, {2, 1.0}});
  dm.SoftDecode(bits, 0, 0);
  EXPECT_EQ(bits[0], -1.0);
  EXPECT_EQ(bits[1], 0.0);
  EXPECT_EQ(bits[2], 1.0);
  // Energies count squared: a tone of energy 3 against one of 1 gives (9-1)/10.
  SetEnergies({{0, 3.0}, {1, 1.0}});
  dm.SoftDecode(bits, 0, 0);
  EXPECT_DOUBLE_EQ(bits[0], 0.8);
}

// A real tone on the grid, fed symbol by symbol: the symbol value it carries
// comes out of both slices at the offset where the tone lies.
TEST_F(Demod8_1000, ToneOnTheGridDecodesToItsSymbol) {
  for (int offset : {0, 2, -5, 8}) {
    for (uint32_t value = 0; value < 8; value++) {
      const uint32_t bin = 17 + offset + 2 * GrayCode<unsigned char>(static_cast<unsigned char>(value));
      std::vector<double> x(64);
      for (int period = 0; period < 3; period++) {
        for (uint32_t i = 0; i < 64; i++) x[i] = std::cos(2 * M_PI * bin * (period * 64 + i) / 128.0 + 0.3);
        dm.Process(x.data());
      }
      for (uint32_t s = 0; s < 2; s++) {
        dm.SoftDecode(bits, s, offset);
        for (uint32_t b = 0; b < 3; b++)
          EXPECT_EQ(bits[b] < 0, ((value >> b) & 1) != 0) << offset << " " << value << " " << b;
        EXPECT_GT(std::fabs(bits[0]), 0.99);
      }
    }
  }
}

}  // namespace
