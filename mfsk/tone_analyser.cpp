#include "mfsk/tone_analyser.h"

#include <cmath>
#include <numbers>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"

void MFSK_ToneAnalyser::Free() {
  delete[] Window;
  delete[] SlopeWindow;
  delete[] Buffer;
  delete[] BinTurn;
  delete[] Shares;
  Shares = nullptr;
  Window = nullptr;
  SlopeWindow = nullptr;
  Buffer = nullptr;
  BinTurn = nullptr;
  Fft.Free();
}

int MFSK_ToneAnalyser::Preset() {
  const bool sizes = FftSize >= 8 && (FftSize & (FftSize - 1)) == 0 && ToneCount >= 2 &&
                     (ToneCount & (ToneCount - 1)) == 0 && 2 * Places() <= FftSize && SampleRate > 0;
  if (!sizes || ReallocArray(&Window, FftSize) || ReallocArray(&SlopeWindow, FftSize) ||
      ReallocArray(&Buffer, FftSize) || ReallocArray(&BinTurn, FftSize) ||
      ReallocArray(&Shares, 4 * (2 * ToneCount - 1)) ||
      Fft.Preset(static_cast<int>(FftSize)) < 0) {
    Free();
    return -1;
  }
  // The window is the transmitted pulse (a raised cosine over the whole
  // window), which is the matched filter of a single pulse in white noise.
  double matched = 0, power = 0;
  for (uint32_t n = 0; n < FftSize; n++) {
    const double shape = 1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize);
    Window[n] = shape / FftSize;
    matched += Window[n] * shape;
    power += Window[n] * Window[n];
    BinTurn[n].SetPhase(-2.0 * std::numbers::pi * n / FftSize, 1.0);
  }
  // A tone cos(w n + phase) of unit amplitude: half of it at +w.
  PulseGain = 0.25 * matched * matched;
  NoiseGain = power;
  // ToneSlope's window is the matched one squared: the pulses of the
  // neighbouring symbols, which overlap the window's ends, leave less in it.
  // The spread of its weight (window times pulse) about its middle is the
  // time scale of ToneSlope.
  double mean = 0, weight = 0;
  for (uint32_t n = 0; n < FftSize; n++) {
    const double shape = 1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize);
    SlopeWindow[n] = shape * shape / FftSize;
    mean += SlopeWindow[n] * shape * n;
    weight += SlopeWindow[n] * shape;
  }
  mean /= weight;
  SlopeNoiseGain = 0;
  for (uint32_t n = 0; n < FftSize; n++) SlopeNoiseGain += SlopeWindow[n] * SlopeWindow[n];
  Spread = 0;
  for (uint32_t n = 0; n < FftSize; n++) {
    const double shape = 1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize);
    Spread += SlopeWindow[n] * shape * (n - mean) * (n - mean);
  }
  Spread /= weight;
  // What a neighbouring pulse leaves in X and Xn: it overlaps half the
  // window, Apart tones (2 Apart bins) from the tone measured. In units of
  // the neighbour's own X (its pulse in its own window, SlopeWindow).
  const double middle = (FftSize - 1) / 2.0;
  const uint32_t half = FftSize / 2;
  double own = 0;
  for (uint32_t n = 0; n < FftSize; n++) own += SlopeWindow[n] * (1.0 - std::cos(2.0 * std::numbers::pi * n / FftSize));
  const int tones = static_cast<int>(ToneCount);
  for (int side = 0; side < 2; side++)
    for (int apart = -(tones - 1); apart <= tones - 1; apart++) {
      double re = 0, im = 0, reN = 0, imN = 0;
      for (uint32_t n = 0; n < FftSize; n++) {
        // The neighbour's pulse at sample n of this window.
        const int64_t m = side == 1 ? static_cast<int64_t>(n) - half : static_cast<int64_t>(n) + half;
        if (m < 0 || m >= static_cast<int64_t>(FftSize)) continue;
        const double pulse = 1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / FftSize);
        const double angle = 2.0 * std::numbers::pi * 2.0 * apart * static_cast<double>(n) / FftSize;
        const double v = pulse * SlopeWindow[n];
        re += v * std::cos(angle);
        im += v * std::sin(angle);
        reN += v * (n - middle) * std::cos(angle);
        imN += v * (n - middle) * std::sin(angle);
      }
      Cmpx<double>* at = Shares + (2 * side) * (2 * tones - 1) + (apart + tones - 1);
      at[0] = Cmpx<double>{re / own, im / own};
      at[2 * tones - 1] = Cmpx<double>{reN / own, imN / own};
    }
  return 0;
}

Cmpx<double> MFSK_ToneAnalyser::NeighbourShare(int Side, int Apart, bool Timed) const {
  const int tones = static_cast<int>(ToneCount);
  if (Apart <= -tones || Apart >= tones) return Cmpx<double>{0.0, 0.0};
  return Shares[(2 * (Side > 0 ? 1 : 0) + (Timed ? 1 : 0)) * (2 * tones - 1) + (Apart + tones - 1)];
}

Cmpx<double> MFSK_ToneAnalyser::PulsePhase(int Side, double ToneHz) const {
  Cmpx<double> turn;
  turn.SetPhase((Side > 0 ? -1.0 : 1.0) * 2.0 * std::numbers::pi * ToneHz * (FftSize / 2) / SampleRate, 1.0);
  return turn;
}

void MFSK_ToneAnalyser::Mix(const double* x, double Hz) {
  // The lowest tone down to 0 Hz by a turning phasor, renewed from its angle
  // every 32 samples so that rounding does not build up.
  const double step = -2.0 * std::numbers::pi * Hz / SampleRate;
  Cmpx<double> turn;
  turn.SetPhase(step, 1.0);
  Cmpx<double> phasor{1.0, 0.0};
  for (uint32_t n = 0; n < FftSize; n++) {
    if ((n & 31) == 0) phasor.SetPhase(step * n, 1.0);
    const double v = x[n] * Window[n];
    Cmpx<double>& b = Buffer[Fft.BitReverse[n]];
    b.Re = v * phasor.Re;
    b.Im = v * phasor.Im;
    const double re = phasor.Re * turn.Re - phasor.Im * turn.Im;
    phasor.Im = phasor.Re * turn.Im + phasor.Im * turn.Re;
    phasor.Re = re;
  }
}

void MFSK_ToneAnalyser::Analyse(const double* x, double LowestToneHz, double* Energy) {
  Mix(x, LowestToneHz);
  Fft.CoreProc(Buffer);  // filled in bit-reversed order
  // After the mix tone t lies 2t bins up (bins below 0 wrap to the top).
  const int places = static_cast<int>(Places());
  const int mask = static_cast<int>(FftSize) - 1;
  for (int p = 0; p < places; p++) {
    const int tone = p - static_cast<int>(ExtraTones);
    Energy[p] = Buffer[(2 * tone) & mask].Energy();
  }
}

double MFSK_ToneAnalyser::ToneEnergy(const double* x, double LowestToneHz, int ToneIndex) {
  const double hz = LowestToneHz + ToneIndex * 2.0 * SampleRate / FftSize;
  const double step = -2.0 * std::numbers::pi * hz / SampleRate;
  Cmpx<double> turn;
  turn.SetPhase(step, 1.0);
  Cmpx<double> phasor{1.0, 0.0};
  double re = 0, im = 0;
  for (uint32_t n = 0; n < FftSize; n++) {
    if ((n & 31) == 0) phasor.SetPhase(step * n, 1.0);
    const double v = x[n] * Window[n];
    re += v * phasor.Re;
    im += v * phasor.Im;
    const double r = phasor.Re * turn.Re - phasor.Im * turn.Im;
    phasor.Im = phasor.Re * turn.Im + phasor.Im * turn.Re;
    phasor.Re = r;
  }
  return re * re + im * im;
}

void MFSK_ToneAnalyser::ToneSums(const double* x, double LowestToneHz, int ToneIndex, Cmpx<double>& X,
                                 Cmpx<double>& Xn) {
  const double hz = LowestToneHz + ToneIndex * 2.0 * SampleRate / FftSize;
  const double step = -2.0 * std::numbers::pi * hz / SampleRate;
  const double middle = (FftSize - 1) / 2.0;
  Cmpx<double> turn;
  turn.SetPhase(step, 1.0);
  Cmpx<double> phasor{1.0, 0.0};
  double re = 0, im = 0, reN = 0, imN = 0;
  for (uint32_t n = 0; n < FftSize; n++) {
    if ((n & 31) == 0) phasor.SetPhase(step * n, 1.0);
    const double v = x[n] * SlopeWindow[n];
    const double a = v * phasor.Re, b = v * phasor.Im;
    re += a;
    im += b;
    reN += a * (n - middle);
    imN += b * (n - middle);
    const double r = phasor.Re * turn.Re - phasor.Im * turn.Im;
    phasor.Im = phasor.Re * turn.Im + phasor.Im * turn.Re;
    phasor.Re = r;
  }
  X = Cmpx<double>{re, im};
  Xn = Cmpx<double>{reN, imN};
}

void MFSK_ToneAnalyser::ToneSlope(const double* x, double LowestToneHz, int ToneIndex, double& Slope,
                                  double& Energy) {
  Cmpx<double> X, Xn;
  ToneSums(x, LowestToneHz, ToneIndex, X, Xn);
  // Im(Xn conj(X))
  Slope = Xn.Im * X.Re - Xn.Re * X.Im;
  Energy = X.Energy();
}

void MFSK_SampleRing::Free() {
  delete[] Samples;
  Samples = nullptr;
  Size = 0;
  Written = 0;
}

int MFSK_SampleRing::Preset(uint32_t Count) {
  const uint32_t size = Exp2(Log2(Count < 2 ? 2 : Count - 1) + 1);
  if (size < Count || ReallocArray(&Samples, size)) {
    Free();
    return -1;
  }
  Size = size;
  Reset();
  return 0;
}

void MFSK_SampleRing::Reset() {
  if (Samples != nullptr) ClearArray(Samples, Size);
  Written = 0;
}

void MFSK_SampleRing::Write(const double* x, uint32_t Count) {
  const uint32_t mask = Size - 1;
  for (uint32_t i = 0; i < Count; i++) Samples[static_cast<uint32_t>(Written + i) & mask] = x[i];
  Written += Count;
}

void MFSK_SampleRing::Read(int64_t First, uint32_t Count, double* Out) const {
  const uint32_t mask = Size - 1;
  for (uint32_t i = 0; i < Count; i++) Out[i] = Samples[static_cast<uint32_t>(First + i) & mask];
}
