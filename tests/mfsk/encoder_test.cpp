#include "mfsk/encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

std::vector<int> Encode(MFSK_Encoder& enc, std::vector<unsigned char> chars) {
  enc.EncodeBlock(chars.data());
  return std::vector<int>(enc.BlockTones, enc.BlockTones + enc.BlockSymbols);
}

struct EncoderFixture : ::testing::Test {
  MFSK_Encoder enc;
  void SetUp() override {
    enc.SymbolBits = 3;
    ASSERT_EQ(enc.Preset(), 0);
  }
};

// The two reference blocks of the on-air format for 8 tones.
TEST_F(EncoderFixture, ReferenceBlocksAreBitExact) {
  ASSERT_EQ(enc.ToneCount, 8u);
  ASSERT_EQ(enc.BlockSymbols, 64u);
  const std::vector<int> abc = {1, 0, 2, 7, 6, 6, 4, 6, 5, 6, 0, 1, 6, 6, 3, 4, 1, 3, 4, 1, 3, 2,
                                2, 3, 6, 1, 5, 1, 3, 6, 5, 1, 3, 3, 0, 4, 3, 7, 5, 4, 0, 3, 3, 6,
                                1, 4, 6, 3, 3, 4, 6, 3, 2, 5, 5, 7, 1, 2, 1, 7, 4, 4, 7, 4};
  const std::vector<int> idle = {2, 5, 4, 7, 0, 5, 1, 6, 0, 0, 3, 1, 5, 3, 5, 4, 7, 0, 1, 1, 6, 4,
                                 1, 3, 5, 4, 3, 1, 5, 5, 0, 1, 1, 2, 4, 3, 7, 5, 4, 3, 1, 7, 1, 1,
                                 3, 5, 2, 4, 7, 6, 7, 4, 3, 1, 7, 0, 3, 3, 5, 0, 0, 6, 6, 3};
  EXPECT_EQ(Encode(enc, {'a', 'b', 'c'}), abc);
  EXPECT_EQ(Encode(enc, {0, 0, 0}), idle);
  // No state carries over from one block to the next.
  EXPECT_EQ(Encode(enc, {'a', 'b', 'c'}), abc);
}

TEST_F(EncoderFixture, HighCodesEncodeLikeTheirLowSevenBits) {
  for (int c = 128; c < 256; ++c) {
    const unsigned char hi = static_cast<unsigned char>(c);
    const unsigned char lo = static_cast<unsigned char>(c & 127);
    const unsigned char other = static_cast<unsigned char>(255 - c);  // exercise every position
    ASSERT_EQ(Encode(enc, {hi, other, hi}), Encode(enc, {lo, other, lo})) << "code " << c;
  }
}

// Entry n of the word for k < 64 is (-1)^popcount(k & ~n); k and k+64 give opposite words.
TEST_F(EncoderFixture, EveryCharacterHasItsOwnWalshWord) {
  for (int c = 0; c < 128; ++c) {
    enc.EncodeCharacter(static_cast<unsigned char>(c));
    const unsigned k = static_cast<unsigned>(c & 63);
    for (unsigned n = 0; n < 64; ++n) {
      int expect = (std::popcount(k & ~n & 63u) & 1) ? -1 : 1;
      if (c >= 64) expect = -expect;
      ASSERT_EQ(enc.WalshBuffer[n], expect) << "char " << c << " entry " << n;
    }
  }
}

// The idle block's bits are the scrambling sequence itself: character f gives
// bit ((f + t) mod SymbolBits) of symbol t from code bit ((13 f + t) mod 64).
// With 6 or more characters the offset 13 f passes 64 and must wrap, and bits
// 32..63 of the code take part for every width.
TEST(Encoder, IdleBlockFollowsTheWrappedScramblingSequence) {
  const uint64_t code = 0xE257E6D0291574ECULL;
  for (uint32_t bits = 1; bits <= 8; ++bits) {
    MFSK_Encoder enc;
    enc.SymbolBits = bits;
    ASSERT_EQ(enc.Preset(), 0);
    std::array<unsigned char, 8> nul{};
    enc.EncodeBlock(nul.data());
    for (uint32_t t = 0; t < 64; ++t) {
      unsigned expect = 0;
      for (uint32_t f = 0; f < bits; ++f)
        if ((code >> ((13 * f + t) & 63)) & 1) expect |= 1u << ((f + t) % bits);
      ASSERT_EQ(enc.BlockTones[t], expect) << "bits " << bits << " symbol " << t;
    }
  }
}

TEST(Encoder, ScrambleOffsetWrapsModulo64) {
  MFSK_Encoder a, b;
  a.SymbolBits = b.SymbolBits = 6;
  ASSERT_EQ(a.Preset(), 0);
  ASSERT_EQ(b.Preset(), 0);
  a.EncodeCharacter('Q');
  b.EncodeCharacter('Q');
  a.ScrambleFHT(65);  // character 5 of a 6-character block
  b.ScrambleFHT(1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a.WalshBuffer[i], b.WalshBuffer[i]) << i;
}

TEST(Encoder, PresetForcesTheFormatConstantsAndCanBeRepeated) {
  MFSK_Encoder enc;
  EXPECT_EQ(enc.WalshBuffer, nullptr);
  enc.CharBits = 5;
  enc.ScrambleCode = 1;
  enc.SymbolBits = 2;
  ASSERT_EQ(enc.Preset(), 0);
  EXPECT_EQ(enc.CharBits, 7u);
  EXPECT_EQ(enc.ScrambleCode, 0xE257E6D0291574ECULL);
  EXPECT_EQ(enc.ToneCount, 4u);
  EXPECT_EQ(enc.BlockSymbols, 64u);
  enc.SymbolBits = 3;
  ASSERT_EQ(enc.Preset(), 0);
  EXPECT_EQ(enc.ToneCount, 8u);
  enc.Free();
  EXPECT_EQ(enc.WalshBuffer, nullptr);
  EXPECT_EQ(enc.BlockTones, nullptr);
}

}  // namespace
