#include "sim/channel_model.h"

#include <cmath>
#include <numbers>

namespace {
constexpr int kInterpTaps = 32;     // input samples per interpolated output
constexpr int kInterpPhases = 512;  // fractional positions in the table
}  // namespace

std::optional<FadingProfile> FindFadingProfile(const std::string& name) {
  for (const FadingProfile& p : kFadingProfiles)
    if (name == p.name) return p;
  return std::nullopt;
}

void ChannelModel::SetFading(const FadingProfile& Profile) {
  Fading = true;
  FadingDelayMs = Profile.delay_ms;
  FadingSpreadHz = Profile.spread_hz;
}

double ChannelModel::NoiseSigmaFor(double SnrDb, double SignalPower, double Rate,
                                   double NoiseBandwidth) {
  const double n0 = SignalPower / (NoiseBandwidth * std::pow(10.0, SnrDb / 10.0));
  return std::sqrt(n0 * Rate / 2.0);
}

void ChannelModel::SetSnr(double SnrDb, double SignalPower, double NoiseBandwidth) {
  NoiseSigma = NoiseSigmaFor(SnrDb, SignalPower, SampleRate, NoiseBandwidth);
}

double ChannelModel::MeanPower(const double* Input, size_t Count) {
  if (Count == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < Count; i++) sum += Input[i] * Input[i];
  return sum / static_cast<double>(Count);
}

void ChannelModel::Preset() {
  using std::numbers::pi;
  Rng.seed(Seed);
  Gauss.reset();
  // Hilbert transformer: h[k] = 2/(pi k) for odd k, Blackman-windowed.
  const int len = 2 * HilbertDelay + 1;
  Hilbert.assign(static_cast<size_t>(len), 0.0);
  for (int n = 0; n < len; n++) {
    const int k = n - HilbertDelay;
    if (k % 2 == 0) continue;
    const double w = 0.42 - 0.5 * std::cos(2 * pi * n / (len - 1)) + 0.08 * std::cos(4 * pi * n / (len - 1));
    Hilbert[static_cast<size_t>(n)] = 2.0 / (pi * k) * w;
  }
  ShiftRing.Tap.assign(static_cast<size_t>(len), 0.0);
  ShiftRing.Pos = 0;
  ShiftPhase = 0.0;
  // Interpolator: windowed sinc with a cut-off at 0.45 of the sample rate.
  Interp.assign(static_cast<size_t>(kInterpPhases + 1) * kInterpTaps, 0.0);
  for (int p = 0; p <= kInterpPhases; p++) {
    const double frac = static_cast<double>(p) / kInterpPhases;
    for (int t = 0; t < kInterpTaps; t++) {
      const double x = t - (kInterpTaps / 2 - 1) - frac;  // distance from the output time
      const double arg = 2 * pi * 0.45 * x;
      const double sinc = x == 0.0 ? 0.9 : std::sin(arg) / (pi * x);
      const double u = (x + kInterpTaps / 2) / kInterpTaps;  // 0..1 across the span
      const double w = 0.42 - 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u);
      Interp[static_cast<size_t>(p) * kInterpTaps + static_cast<size_t>(t)] = sinc * w;
    }
  }
  ResampleBuf.clear();
  ResamplePos = 0.0;
  // Fading: its own generator, so that the noise is the same with and without it.
  FadeRing.Tap.assign(static_cast<size_t>(len), 0.0);
  FadeRing.Pos = 0;
  FadeDelayLen = static_cast<size_t>(std::lround(FadingDelayMs * 1e-3 * SampleRate)) + 1;
  FadeRe.assign(FadeDelayLen, 0.0);
  FadeIm.assign(FadeDelayLen, 0.0);
  FadePos = 0;
  FadeSample = 0;
  std::mt19937_64 fadeRng(Seed ^ 0x5DEECE66DULL);
  std::normal_distribution<double> doppler(0.0, FadingSpreadHz / 2.0);
  std::uniform_real_distribution<double> phase(-pi, pi);
  for (int p = 0; p < 2; p++)
    for (int k = 0; k < kFadingTones; k++) {
      DopplerStep[p][k] = 2 * pi * doppler(fadeRng) / SampleRate;
      DopplerPhase[p][k] = phase(fadeRng);
    }
}

// Each path gain is (1/sqrt(2 K)) times the sum of K unit phasors: about
// complex Gaussian with mean power 1/2, its spectrum the Doppler density.
void ChannelModel::PathGains(double (&Re)[2], double (&Im)[2]) const {
  const double scale = 1.0 / std::sqrt(2.0 * kFadingTones);
  const double n = static_cast<double>(FadeSample);
  for (int p = 0; p < 2; p++) {
    double re = 0, im = 0;
    for (int k = 0; k < kFadingTones; k++) {
      const double a = DopplerPhase[p][k] + DopplerStep[p][k] * n;
      re += std::cos(a);
      im += std::sin(a);
    }
    Re[p] = re * scale;
    Im[p] = im * scale;
  }
}

void ChannelModel::Analytic(HilbertRing& Ring, double Input, double& Re, double& Im) const {
  const size_t len = Ring.Tap.size();
  Ring.Tap[Ring.Pos] = Input;
  Ring.Pos = Ring.Pos + 1 == len ? 0 : Ring.Pos + 1;
  // Ring.Pos is now the oldest sample; tap n meets the sample n steps later.
  double quad = 0.0;
  size_t idx = Ring.Pos;
  for (size_t n = 0; n < len; n++) {
    quad += Hilbert[len - 1 - n] * Ring.Tap[idx];
    idx = idx + 1 == len ? 0 : idx + 1;
  }
  size_t mid = Ring.Pos + static_cast<size_t>(HilbertDelay);
  if (mid >= len) mid -= len;
  Re = Ring.Tap[mid];
  Im = quad;
}

double ChannelModel::Fade(double Input) {
  if (!Fading) return Input;
  // The analytic signal now and FadeDelayLen - 1 samples ago.
  Analytic(FadeRing, Input, FadeRe[FadePos], FadeIm[FadePos]);
  const size_t old = FadePos + 1 == FadeDelayLen ? 0 : FadePos + 1;
  double gRe[2], gIm[2];
  // The gains change slowly: recomputed every 8 samples (1 ms at 8000 Hz).
  if ((FadeSample & 7) == 0) {
    PathGains(gRe, gIm);
    for (int p = 0; p < 2; p++) GainRe[p] = gRe[p], GainIm[p] = gIm[p];
  }
  const double out = GainRe[0] * FadeRe[FadePos] - GainIm[0] * FadeIm[FadePos] + GainRe[1] * FadeRe[old] -
                     GainIm[1] * FadeIm[old];
  FadePos = old;
  FadeSample++;
  return out;
}

double ChannelModel::Shift(double Input) {
  if (FrequencyShift == 0.0) return Input;
  double re = 0.0, quad = 0.0;
  Analytic(ShiftRing, Input, re, quad);
  const double out = re * std::cos(ShiftPhase) - quad * std::sin(ShiftPhase);
  ShiftPhase += 2 * std::numbers::pi * FrequencyShift / SampleRate;
  if (ShiftPhase > std::numbers::pi) ShiftPhase -= 2 * std::numbers::pi;
  if (ShiftPhase < -std::numbers::pi) ShiftPhase += 2 * std::numbers::pi;
  return out;
}

void ChannelModel::Resample(double Input, std::vector<double>& Output) {
  if (ClockErrorPpm == 0.0) {
    Output.push_back(Input);
    return;
  }
  // A receiver clock fast by e takes 1 + e samples per input sample.
  const double step = 1.0 / (1.0 + ClockErrorPpm * 1e-6);
  if (ResampleBuf.empty()) ResampleBuf.assign(kInterpTaps / 2 - 1, 0.0);  // zero history
  ResampleBuf.push_back(Input);
  // Buffer index i holds input sample i - (taps/2 - 1); the output at input
  // time ResamplePos uses buffer indices floor(pos) .. floor(pos) + taps - 1.
  while (std::floor(ResamplePos) + kInterpTaps <= static_cast<double>(ResampleBuf.size())) {
    const double base = std::floor(ResamplePos);
    const int phase = static_cast<int>(std::lround((ResamplePos - base) * kInterpPhases));
    const double* h = &Interp[static_cast<size_t>(phase) * kInterpTaps];
    const size_t first = static_cast<size_t>(base);
    double sum = 0.0;
    for (int t = 0; t < kInterpTaps; t++) sum += h[t] * ResampleBuf[first + static_cast<size_t>(t)];
    Output.push_back(sum);
    ResamplePos += step;
  }
  // Drop what no later output can need.
  const size_t drop = static_cast<size_t>(std::floor(ResamplePos));
  if (drop > 4096) {
    ResampleBuf.erase(ResampleBuf.begin(), ResampleBuf.begin() + static_cast<long>(drop));
    ResamplePos -= static_cast<double>(drop);
  }
}

void ChannelModel::Process(const double* Input, size_t Count, std::vector<double>& Output) {
  for (size_t i = 0; i < Count; i++) {
    const size_t before = Output.size();
    Resample(Shift(Fade(Input[i])), Output);
    if (NoiseSigma > 0.0)
      for (size_t k = before; k < Output.size(); k++) Output[k] += NoiseSigma * Gauss(Rng);
  }
}
