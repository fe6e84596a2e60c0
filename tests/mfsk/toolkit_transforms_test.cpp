/*
 * Checks the complex type, the radix-2 FFT, the Hadamard transforms and the small code and scalar
 * helpers against results computed separately or known exactly. The FFT works in place on tables
 * made by Preset, so a test that still needs its input copies it or computes the slow reference
 * DFT before calling Process. Neither round trip is normalised: it multiplies the data by 2N on
 * the real-pair FFT path and by the length for Hadamard, and the expected values carry those
 * factors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "mfsk/cmpx.h"
#include "mfsk/codes.h"
#include "mfsk/fft.h"
#include "mfsk/fht.h"

using Complex = Cmpx<double>;

namespace {

std::vector<Complex> RandomSignal(uint32_t N, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_real_distribution<double> Dist(-1.0, 1.0);
  std::vector<Complex> Sig(N);
  for (auto& S : Sig) {
    S.Re = Dist(Gen);
    S.Im = Dist(Gen);
  }
  return Sig;
}

// Plain DFT: X[k] = sum x[n] exp(-j 2 pi k n / N).
std::vector<std::complex<double> > Dft(const std::vector<Complex>& X) {
  const size_t N = X.size();
  std::vector<std::complex<double> > Out(N);
  for (size_t k = 0; k < N; k++) {
    std::complex<double> Sum = 0;
    // Reducing k * n modulo N keeps the angle within one turn, where it loses less precision: with
    // N = 512, k = n = 511 gives 261121, which becomes 1.
    for (size_t n = 0; n < N; n++)
      Sum += std::complex<double>(X[n].Re, X[n].Im) *
             std::polar(1.0, -2 * std::numbers::pi * double((k * n) % N) / double(N));
    Out[k] = Sum;
  }
  return Out;
}

}  // namespace

TEST(Cmpx, EnergyPhaseAndScaling) {
  Complex Z;
  Z.SetPhase(std::numbers::pi / 2, 3.0);
  EXPECT_NEAR(Z.Re, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(Z.Im, 3.0);
  Z.Re = 3.0;
  Z.Im = -4.0;
  EXPECT_EQ(Z.Energy(), 25.0);
  Z *= 0.5;
  EXPECT_EQ(Z.Re, 1.5);
  EXPECT_EQ(Z.Im, -2.0);
}

TEST(r2FFT, PresetAcceptsOnlyPowersOfTwoFromFour) {
  r2FFT<Complex> Fft;
  for (int Size : {-8, 0, 1, 2, 3, 6, 12, 100, 1000}) {
    // Each bad size meets filled tables, so the null checks below show that a refusal releases
    // them.
    ASSERT_EQ(Fft.Preset(16), 0);
    EXPECT_EQ(Fft.Preset(Size), -1) << Size;
    EXPECT_EQ(Fft.BitReverse, nullptr) << Size;  // earlier tables released
    EXPECT_EQ(Fft.Twiddle, nullptr) << Size;
  }
  for (int Size : {4, 128, 512, 8192}) {
    EXPECT_EQ(Fft.Preset(Size), 0) << Size;
    EXPECT_EQ(Fft.Points, uint32_t(Size));
  }
}

TEST(r2FFT, ImpossibleTablesFailAndReleaseStorage) {
  r2FFT<Complex> Fft;
  ASSERT_EQ(Fft.Preset(64), 0);
  EXPECT_EQ(Fft.Preset(1 << 30), -1);  // 4 GiB of reversal table alone
  EXPECT_EQ(Fft.BitReverse, nullptr);
  EXPECT_EQ(Fft.Twiddle, nullptr);
}

TEST(r2FFT, TablesForEightPoints) {
  r2FFT<Complex> Fft;
  ASSERT_EQ(Fft.Preset(8), 0);
  // Indexes with their three bits reversed: 3 is 011, which becomes 110, or 6.
  const uint32_t Expect[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(Fft.BitReverse[k], Expect[k]) << k;
    EXPECT_NEAR(Fft.Twiddle[k].Re, std::cos(2 * std::numbers::pi * k / 8), 1e-15) << k;
    // The table holds the positive sine; the forward transform needs the conjugate, as the impulse
    // test shows.
    EXPECT_NEAR(Fft.Twiddle[k].Im, std::sin(2 * std::numbers::pi * k / 8), 1e-15) << k;
  }
}

TEST(r2FFT, ImpulsesTransformToOnesAndToTheTwiddleConjugate) {
  for (uint32_t N : {4u, 64u, 2048u}) {
    r2FFT<Complex> Fft;
    ASSERT_EQ(Fft.Preset(int(N)), 0);
    std::vector<Complex> At0(N, Complex{0, 0}), At1(N, Complex{0, 0});
    At0[0].Re = 1.0;
    At1[1].Re = 1.0;
    EXPECT_EQ(Fft.Process(At0.data()), 0);
    Fft.Process(At1.data());
    for (uint32_t k = 0; k < N; k++) {
      ASSERT_EQ(At0[k].Re, 1.0) << N << " " << k;
      ASSERT_EQ(At0[k].Im, 0.0) << N << " " << k;
      ASSERT_NEAR(At1[k].Re, std::cos(2 * std::numbers::pi * k / N), 1e-14) << N << " " << k;
      ASSERT_NEAR(At1[k].Im, -std::sin(2 * std::numbers::pi * k / N), 1e-14) << N << " " << k;
    }
  }
}

TEST(r2FFT, MatchesAPlainDft) {
  for (uint32_t N : {8u, 128u, 512u}) {
    r2FFT<Complex> Fft;
    ASSERT_EQ(Fft.Preset(int(N)), 0);
    auto Sig = RandomSignal(N, 11 + N);
    const auto Ref = Dft(Sig);
    Fft.Process(Sig.data());
    for (uint32_t k = 0; k < N; k++) {
      ASSERT_NEAR(Sig[k].Re, Ref[k].real(), 1e-10) << N << " " << k;
      ASSERT_NEAR(Sig[k].Im, Ref[k].imag(), 1e-10) << N << " " << k;
    }
  }
}

TEST(r2FFT, SeparatesTwoRealSpectraAndJoinsThemBack) {
  const uint32_t N = 64;
  r2FFT<Complex> Fft;
  ASSERT_EQ(Fft.Preset(int(N)), 0);
  const auto Input = RandomSignal(N, 5);
  std::vector<Complex> RealA(N), RealB(N);
  for (uint32_t n = 0; n < N; n++) {
    RealA[n] = Complex{Input[n].Re, 0};
    RealB[n] = Complex{Input[n].Im, 0};
  }
  const auto A = Dft(RealA), B = Dft(RealB);

  auto X = Input;
  Fft.Process(X.data());
  std::vector<Complex> P(N / 2), Q(N / 2);
  Fft.SeparTwoReals(X.data(), P.data(), Q.data());
  // Entry 0 packs two values, bin 0 and bin N / 2, both real for a real signal, so N / 2 entries
  // hold the whole half spectrum. These two are not doubled, unlike the other bins.
  EXPECT_NEAR(P[0].Re, A[0].real(), 1e-12);
  EXPECT_NEAR(P[0].Im, A[N / 2].real(), 1e-12);
  EXPECT_NEAR(Q[0].Re, B[0].real(), 1e-12);
  EXPECT_NEAR(Q[0].Im, B[N / 2].real(), 1e-12);
  for (uint32_t k = 1; k < N / 2; k++) {
    // X[k] plus the conjugate of X[N - k] is 2 * A[k], and the halving is left out.
    ASSERT_NEAR(P[k].Re, 2 * A[k].real(), 1e-11) << k;
    ASSERT_NEAR(P[k].Im, 2 * A[k].imag(), 1e-11) << k;
    ASSERT_NEAR(Q[k].Re, 2 * B[k].real(), 1e-11) << k;
    ASSERT_NEAR(Q[k].Im, 2 * B[k].imag(), 1e-11) << k;
  }

  std::vector<Complex> Y(N);
  Fft.JoinTwoReals(P.data(), Q.data(), Y.data());
  Fft.Process(Y.data());
  for (uint32_t n = 0; n < N; n++) {
    // A second forward transform brings the samples back in their original order, scaled by 2 * 64
    // = 128. That the factor is uniform means the join makes up the doubling that bins 0 and N / 2
    // lacked.
    ASSERT_NEAR(Y[n].Re, 2.0 * N * Input[n].Re, 1e-10) << n;
    ASSERT_NEAR(Y[n].Im, 2.0 * N * Input[n].Im, 1e-10) << n;
  }
}

TEST(HadamardTransform, UnitVectors) {
  double Fwd[4] = {1, 0, 0, 0};
  FHT(Fwd, 4);
  // Output i is negative when i has an odd number of set bits: 1 and 2, but not 3.
  EXPECT_EQ(std::vector<double>(Fwd, Fwd + 4), (std::vector<double>{1, -1, -1, 1}));

  signed char Inv[4] = {1, 0, 0, 0};
  IFHT(Inv, 4);
  EXPECT_EQ(std::vector<int>(Inv, Inv + 4), (std::vector<int>{1, 1, 1, 1}));
  double Back[4];
  for (int Idx = 0; Idx < 4; Idx++) Back[Idx] = Inv[Idx];
  FHT(Back, 4);
  EXPECT_EQ(std::vector<double>(Back, Back + 4), (std::vector<double>{4, 0, 0, 0}));
}

TEST(HadamardTransform, ForwardUndoesInverseForEveryCodeWord) {
  const int Len = 64;
  // 64 positions with two signs give 128 code words; the forward transform puts 64 or -64 at the
  // position and exact zeros elsewhere.
  for (int Pos = 0; Pos < Len; Pos++) {
    for (signed char Sign : {static_cast<signed char>(1), static_cast<signed char>(-1)}) {
      signed char Word[Len] = {};
      Word[Pos] = Sign;
      IFHT(Word, Len);
      double Soft[Len];
      for (int Idx = 0; Idx < Len; Idx++) {
        ASSERT_TRUE(Word[Idx] == 1 || Word[Idx] == -1);
        Soft[Idx] = Word[Idx];
      }
      FHT(Soft, Len);
      for (int Idx = 0; Idx < Len; Idx++) ASSERT_EQ(Soft[Idx], Idx == Pos ? Len * Sign : 0) << Pos << " " << Idx;
    }
  }
}

TEST(HadamardTransform, InverseWrapsInEightBits) {
  signed char Vals[2] = {100, -100};
  IFHT(Vals, 2);
  // The first output is the difference, 100 + 100 = 200, which becomes -56; the second is the sum.
  EXPECT_EQ(Vals[0], static_cast<signed char>(200 - 256));
  EXPECT_EQ(Vals[1], 0);
}

TEST(GrayCode, FirstEightAndInverseOnAllBytes) {
  const unsigned char Expect[8] = {0, 1, 3, 2, 6, 7, 5, 4};
  for (unsigned char Val = 0; Val < 8; Val++) {
    // The expected values follow v ^ (v >> 1): 5 is 101 ^ 010 = 111, or 7.
    EXPECT_EQ(GrayCode<unsigned char>(Val), Expect[Val]);
    EXPECT_EQ(BinaryCode<unsigned char>(Expect[Val]), Val);
  }
  std::vector<bool> Seen(256, false);
  // The counter is an int because an unsigned char would never reach 256.
  for (int Val = 0; Val < 256; Val++) {
    const auto Byte = static_cast<unsigned char>(Val);
    const unsigned char Gray = GrayCode(Byte);
    EXPECT_FALSE(Seen[Gray]) << Val;
    Seen[Gray] = true;
    EXPECT_EQ(BinaryCode(Gray), Byte) << Val;
    EXPECT_EQ(GrayCode(BinaryCode(Byte)), Byte) << Val;
  }
}

TEST(ScalarHelpers, Log2Exp2Clamp) {
  const struct {
    unsigned In, Out;
  } Logs[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {8, 3}, {1000, 9}, {0xFFFFFFFFu, 31}};
  // Log2 rounds down, so 1000, between 512 and 1024, gives 9; an input of 0 gives 0.
  for (const auto& Case : Logs) EXPECT_EQ(Log2(Case.In), Case.Out) << Case.In;
  EXPECT_EQ(Exp2(7), 128u);
  for (unsigned Pow = 0; Pow < 32; Pow++) EXPECT_EQ(Log2(Exp2(Pow)), Pow);
  EXPECT_EQ(clamp(95, 0, 90), 90);
  EXPECT_EQ(clamp(-1, 0, 90), 0);
  EXPECT_EQ(clamp(45.5, 0, 90), 45.5);
  // NaN compares false with both limits and passes through, so a clamped value is not certain to
  // lie in range.
  EXPECT_TRUE(std::isnan(clamp(std::numeric_limits<double>::quiet_NaN(), 0, 90)));
}
