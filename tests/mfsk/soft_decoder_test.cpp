#include "mfsk/soft_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mfsk/encoder.h"

namespace {

// The block "abc" with 3 bits per symbol, as the encoder sends it.
const uint8_t kAbcTones[64] = {1, 0, 2, 7, 6, 6, 4, 6, 5, 6, 0, 1, 6, 6, 3, 4, 1, 3, 4, 1, 3, 2,
                               2, 3, 6, 1, 5, 1, 3, 6, 5, 1, 3, 3, 0, 4, 3, 7, 5, 4, 0, 3, 3, 6,
                               1, 4, 6, 3, 3, 4, 6, 3, 2, 5, 5, 7, 1, 2, 1, 7, 4, 4, 7, 4};

void InputIdeal(MFSK_SoftDecoder<double, double>& dec, uint32_t tone) {
  double bits[8];
  for (uint32_t b = 0; b < dec.SymbolBits; b++) bits[b] = ((tone >> b) & 1) ? -1.0 : 1.0;
  dec.Input(bits);
}

TEST(SoftDecoder, RecoversTheWorkedBlock) {
  MFSK_SoftDecoder<double, double> dec;
  dec.SymbolBits = 3;
  ASSERT_EQ(dec.Preset(), 0);
  EXPECT_EQ(dec.BlockSymbols, 64u);
  EXPECT_EQ(dec.SoftBitCount, 192u);
  for (uint32_t t = 0; t < 64; t++) InputIdeal(dec, kAbcTones[t]);
  EXPECT_EQ(dec.SoftBitPos, 0u);
  dec.Process();
  EXPECT_EQ(dec.DecodedChars[0], 'a');
  EXPECT_EQ(dec.DecodedChars[1], 'b');
  EXPECT_EQ(dec.DecodedChars[2], 'c');
  EXPECT_EQ(dec.SignalLevel, 64.0f);
  EXPECT_EQ(dec.NoiseLevel, 0.0f);
  uint64_t packed = 0;
  EXPECT_EQ(dec.Output(packed), 3);
  EXPECT_EQ(packed, 0x636261u);
}

// For every symbol size, blocks made by the encoder (values 0..127, including
// negative-peak characters 64..127) come back exactly, also when the block
// starts at an arbitrary place in the soft-bit ring.
TEST(SoftDecoder, InvertsTheEncoderForEverySymbolSize) {
  std::mt19937 rng(11);
  for (uint32_t bitsPerSymbol = 1; bitsPerSymbol <= 8; bitsPerSymbol++) {
    MFSK_Encoder enc;
    enc.SymbolBits = bitsPerSymbol;
    ASSERT_EQ(enc.Preset(), 0);
    MFSK_SoftDecoder<double, double> tmpl, dec;
    tmpl.SymbolBits = bitsPerSymbol;
    ASSERT_EQ(dec.Preset(tmpl), 0);
    for (int trial = 0; trial < 4; trial++) {
      unsigned char chars[8];
      for (uint32_t c = 0; c < bitsPerSymbol; c++) chars[c] = static_cast<unsigned char>(rng() % 128);
      if (trial == 0) chars[0] = 127, chars[bitsPerSymbol - 1] = 64;
      for (int junk = 0; junk < 7 + trial; junk++) InputIdeal(dec, static_cast<uint32_t>(junk));
      enc.EncodeBlock(chars);
      for (uint32_t t = 0; t < 64; t++) InputIdeal(dec, enc.BlockTones[t]);
      dec.Process();
      for (uint32_t c = 0; c < bitsPerSymbol; c++)
        EXPECT_EQ(dec.DecodedChars[c], chars[c]) << bitsPerSymbol << " bits, char " << c;
      EXPECT_EQ(dec.SignalLevel, 64.0f);
      EXPECT_EQ(dec.NoiseLevel, 0.0f);
    }
  }
}

TEST(SoftDecoder, ResetDecodesZerosWithZeroLevels) {
  MFSK_SoftDecoder<double, double> dec;
  dec.SymbolBits = 3;
  ASSERT_EQ(dec.Preset(), 0);
  for (uint32_t t = 0; t < 50; t++) InputIdeal(dec, kAbcTones[t]);
  dec.Reset();
  dec.Process();
  for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(dec.DecodedChars[c], 0);
  EXPECT_EQ(dec.SignalLevel, 0.0f);
  EXPECT_EQ(dec.NoiseLevel, 0.0f);
  EXPECT_EQ(dec.SoftBitPos, 0u);
}

// Soft bits scaled and partly wrong still decode; the levels tell the damage.
TEST(SoftDecoder, WeakAndPartlyWrongBitsStillDecode) {
  MFSK_SoftDecoder<double, double> dec;
  dec.SymbolBits = 3;
  ASSERT_EQ(dec.Preset(), 0);
  double bits[3];
  for (uint32_t t = 0; t < 64; t++) {
    for (uint32_t b = 0; b < 3; b++) bits[b] = ((kAbcTones[t] >> b) & 1) ? -0.5 : 0.5;
    if (t % 8 == 3) bits[t % 3] = -bits[t % 3];  // 8 of 192 bits flipped
    dec.Input(bits);
  }
  dec.Process();
  EXPECT_EQ(dec.DecodedChars[0], 'a');
  EXPECT_EQ(dec.DecodedChars[1], 'b');
  EXPECT_EQ(dec.DecodedChars[2], 'c');
  EXPECT_LT(dec.SignalLevel, 32.0f);
  EXPECT_GT(dec.NoiseLevel, 0.0f);
}

}  // namespace

// Decoders whose soft bits are kept interleaved in a bank decode exactly as
// Process on decoders fed the same symbols: same characters, same levels to
// the bit (NaN only where Process gives NaN). Seven decoders (a group of four
// and a short group of three, whose unused lane must not leak), four and two
// lanes, every symbol size. Inputs: small integers (many equal magnitudes, so
// the tie rule of the peak search matters), zeros of both signs, continuous
// values of varied scale, and now and then an infinity or a NaN.
TEST(SoftDecoder, BankMatchesProcessBitForBit) {
  auto sameFloat = [](float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
  };
  constexpr uint32_t kCount = 7;
  std::mt19937_64 rng(777);
  std::uniform_int_distribution<int> small(-2, 2);
  std::normal_distribution<double> gauss(0.0, 1.0);
  for (uint32_t maxLanes : {4u, 2u}) {
    for (uint32_t bitsPerSymbol = 1; bitsPerSymbol <= 8; bitsPerSymbol++) {
      MFSK_SoftDecoder<double, double> banked[kCount], ref[kCount];
      MFSK_SoftBitBank<double> bank;
      ASSERT_EQ(bank.Preset(kCount, bitsPerSymbol), 0);
      for (uint32_t d = 0; d < kCount; d++) {
        banked[d].SymbolBits = ref[d].SymbolBits = bitsPerSymbol;
        ASSERT_EQ(banked[d].Preset(), 0);
        ASSERT_EQ(ref[d].Preset(), 0);
      }
      int mismatches = 0;
      for (uint32_t symbol = 0; symbol < 400; symbol++) {
        const int kind = static_cast<int>((symbol / 100) % 4);
        for (uint32_t d = 0; d < kCount; d++) {
          double bits[8];
          for (uint32_t b = 0; b < bitsPerSymbol; b++) {
            if (kind == 0) {
              bits[b] = small(rng);
            } else if (kind == 1) {
              const bool negativeZero = rng() & 1;
              bits[b] = negativeZero ? -0.0 : static_cast<double>(rng() % 2);
            } else {
              bits[b] = gauss(rng) * std::ldexp(1.0, static_cast<int>(rng() % 9) - 4);
              if (kind == 3 && rng() % 200 == 0) bits[b] = (rng() & 1) ? INFINITY : NAN;
            }
          }
          bank.Input(d, bits);
          ref[d].Input(bits);
        }
        bank.Advance();
        MFSK_SoftDecoder<double, double>::ProcessMany(banked, bank, maxLanes);
        for (uint32_t d = 0; d < kCount; d++) {
          ref[d].Process();
          bool same = sameFloat(banked[d].SignalLevel, ref[d].SignalLevel) &&
                      sameFloat(banked[d].NoiseLevel, ref[d].NoiseLevel);
          for (uint32_t c = 0; c < bitsPerSymbol; c++)
            same = same && banked[d].DecodedChars[c] == ref[d].DecodedChars[c];
          if (!same) mismatches++;
        }
      }
      EXPECT_EQ(mismatches, 0) << bitsPerSymbol << " bits per symbol, up to " << maxLanes << " lanes";
    }
  }
}
