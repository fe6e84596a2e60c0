#pragma once
// In-place radix-2 FFT over Cmpx values, with the packing of two real signals
// into one complex transform and their unpacking.
//
// Process computes X[k] = sum_n x[n] exp(-j 2 pi k n / N) in natural order,
// without scaling.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "mfsk/arrays.h"
#include "mfsk/cmpx.h"

template <class Type>  // Type: Cmpx<double>
class r2FFT {
 public:
  uint32_t Points;       // transform size: a power of two, >= 4
  uint32_t* BitReverse;  // Points entries: k with its log2(Points) bits reversed
  Type* Twiddle;         // Points entries: exp(+j 2 pi k / Points)
  Type* TwiddleParts;    // 2 Points entries: twiddle k as {Re, Re} at 2k and {Im, Im}
                         // at 2k + 1, each part ready for both halves of a value

  r2FFT() : Points(0), BitReverse(nullptr), Twiddle(nullptr), TwiddleParts(nullptr) {}
  ~r2FFT() { Free(); }
  r2FFT(const r2FFT&) = delete;
  r2FFT& operator=(const r2FFT&) = delete;

  void Free() {
    delete[] BitReverse;
    BitReverse = nullptr;
    delete[] Twiddle;
    Twiddle = nullptr;
    delete[] TwiddleParts;
    TwiddleParts = nullptr;
    Points = 0;
  }

  // Builds the tables for Size points. 0, or -1 (everything released) when the
  // size is 3 or less, not a power of two, or the storage cannot be had.
  int Preset(int Size) {
    if (Size <= 3) return Fail();
    Points = uint32_t(Size);
    uint32_t Odd = Points;
    while ((Odd & 1) == 0) Odd >>= 1;
    if (Odd != 1) return Fail();
    if (ReallocArray(&BitReverse, Points)) return Fail();
    if (ReallocArray(&Twiddle, Points)) return Fail();
    if (ReallocArray(&TwiddleParts, 2 * size_t(Points))) return Fail();

    const uint32_t Quarter = Points / 4;
    for (uint32_t k = 0; k < Quarter; k++) Twiddle[k].SetPhase((k * 2 * std::numbers::pi) / Points, 1.0);
    for (uint32_t k = Quarter; k < Points; k++) {
      Twiddle[k].Re = -Twiddle[k - Quarter].Im;
      Twiddle[k].Im = Twiddle[k - Quarter].Re;
    }
    for (uint32_t k = 0; k < Points; k++) {
      uint32_t Rev = 0;
      for (uint32_t Mask = Points / 2, Bit = 1; Mask; Mask >>= 1, Bit <<= 1)
        if (k & Mask) Rev |= Bit;
      BitReverse[k] = Rev;
    }
    for (uint32_t k = 0; k < Points; k++) {
      TwiddleParts[2 * k].Re = TwiddleParts[2 * k].Im = Twiddle[k].Re;
      TwiddleParts[2 * k + 1].Re = TwiddleParts[2 * k + 1].Im = Twiddle[k].Im;
    }
    return 0;
  }

  // Transforms Points values in place. Always 0.
  int Process(Type* Data) {
    Scramble(Data);
    CoreProc(Data);
    return 0;
  }

  // Bit-reversal permutation.
  void Scramble(Type* Data) {
    for (uint32_t k = 0; k < Points; k++) {
      const uint32_t r = BitReverse[k];
      if (r > k) {
        Type Tmp = Data[k];
        Data[k] = Data[r];
        Data[r] = Tmp;
      }
    }
  }

  // Butterfly passes on a bit-reversed array.
  void CoreProc(Type* Data) {
    // The first two passes together, four values at a time in registers (the
    // second pass mixes only values within the same aligned four).
    const Type* w0 = TwiddleParts;
    const Type* w1 = TwiddleParts + 2 * (Points / 4);
    for (uint32_t i = 0; i < Points; i += 4) {
      Type a = Data[i], b = Data[i + 1], c = Data[i + 2], d = Data[i + 3];
      FFT2(a, b);
      FFT2(c, d);
      FFTbf(a, c, w0);
      FFTbf(b, d, w1);
      Data[i] = a;
      Data[i + 1] = b;
      Data[i + 2] = c;
      Data[i + 3] = d;
    }
    // Groups of 2 Span values; butterfly k of a group pairs its k-th value
    // with the one Span later, with twiddle k Groups. Span is even from here
    // on: two butterflies per step.
    Type* const End = Data + Points;
    for (uint32_t Groups = Points / 8, Span = 4; Groups; Groups /= 2, Span *= 2) {
      for (Type* Group = Data; Group < End; Group += 2 * Span) {
        const Type* w = TwiddleParts;
        for (Type *a = Group, *b = Group + Span; a < Group + Span; a += 2, b += 2, w += 4 * Groups) {
          FFTbf(a[0], b[0], w);
          FFTbf(a[1], b[1], w + 2 * Groups);
        }
      }
    }
  }

  // a <- a + b, b <- a - b
  static void FFT2(Type& a, Type& b) {
    Type Tmp = a;
    a.Re += b.Re;
    a.Im += b.Im;
    b.Re = Tmp.Re - b.Re;
    b.Im = Tmp.Im - b.Im;
  }

  // t = b * conj(w); b <- a - t, a <- a + t, with w given by its parts
  // (w.Re = Parts[0].Re, w.Im = Parts[1].Re: an entry of TwiddleParts).
  static void FFTbf(Type& a, Type& b, const Type* Parts) {
    if constexpr (std::is_same_v<Type, Cmpx<double> >) {
      // Both parts side by side in one two-lane register: the same products,
      // sums and differences as the scalar code, hence the same results.
      typedef double Pair __attribute__((vector_size(16)));
      Pair va, vb, wRe, wIm;
      std::memcpy(&va, &a, sizeof va);
      std::memcpy(&vb, &b, sizeof vb);
      std::memcpy(&wRe, &Parts[0], sizeof wRe);
      std::memcpy(&wIm, &Parts[1], sizeof wIm);
      const Pair p = vb * wRe;                 // b.Re w.Re, b.Im w.Re
      const Pair q = Pair{vb[1], vb[0]} * wIm;  // b.Im w.Im, b.Re w.Im
      const Pair sum = p + q, diff = p - q;
      const Pair t = {sum[0], diff[1]};
      vb = va - t;
      va = va + t;
      std::memcpy(&a, &va, sizeof va);
      std::memcpy(&b, &vb, sizeof vb);
      return;
    }
    const Type w = {Parts[0].Re, Parts[1].Re};
    Type t;
    t.Re = b.Re * w.Re + b.Im * w.Im;
    t.Im = b.Im * w.Re - b.Re * w.Im;
    b.Re = a.Re - t.Re;
    b.Im = a.Im - t.Im;
    a.Re += t.Re;
    a.Im += t.Im;
  }

  // Unpacks the transform X of a[n] + j b[n] (a, b real) into the half spectra
  // P = A and Q = B, Points/2 entries each. Entry 0 carries (bin 0, bin N/2) at
  // single scale; all other bins are at double scale.
  void SeparTwoReals(const Type* X, Type* P, Type* Q) const {
    const uint32_t N = Points;
    P[0].Re = X[0].Re;
    P[0].Im = X[N / 2].Re;
    Q[0].Re = X[0].Im;
    Q[0].Im = X[N / 2].Im;
    for (uint32_t k = 1; k < N / 2; k++) {
      P[k].Re = X[k].Re + X[N - k].Re;
      P[k].Im = X[k].Im - X[N - k].Im;
      Q[k].Re = X[k].Im + X[N - k].Im;
      Q[k].Im = X[N - k].Re - X[k].Re;
    }
  }

  // Packs two half spectra into Y (Points entries) in reversed order, so that
  // Process(Y) gives back the two real signals (as 2 N (a[n] + j b[n]) for
  // spectra made by SeparTwoReals).
  void JoinTwoReals(const Type* P, const Type* Q, Type* Y) const {
    const uint32_t N = Points;
    Y[0].Re = 2 * P[0].Re;
    Y[0].Im = 2 * Q[0].Re;
    Y[N / 2].Re = 2 * P[0].Im;
    Y[N / 2].Im = 2 * Q[0].Im;
    for (uint32_t k = 1; k < N / 2; k++) {
      Y[k].Re = P[k].Re + Q[k].Im;
      Y[k].Im = Q[k].Re - P[k].Im;
      Y[N - k].Re = P[k].Re - Q[k].Im;
      Y[N - k].Im = P[k].Im + Q[k].Re;
    }
  }

 private:
  int Fail() {
    Free();
    return -1;
  }
};
