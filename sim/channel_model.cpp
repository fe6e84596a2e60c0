#include "sim/channel_model.h"

#include <cmath>
#include <numbers>

namespace {
constexpr int kInterpTaps = 32;     // input samples per interpolated output
constexpr int kInterpPhases = 512;  // fractional positions in the table
}  // namespace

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
  ShiftTap.assign(static_cast<size_t>(len), 0.0);
  ShiftPos = 0;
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
}

double ChannelModel::Shift(double Input) {
  if (FrequencyShift == 0.0) return Input;
  const size_t len = ShiftTap.size();
  ShiftTap[ShiftPos] = Input;
  ShiftPos = ShiftPos + 1 == len ? 0 : ShiftPos + 1;
  // ShiftPos is now the oldest sample; tap n meets the sample n steps later.
  double quad = 0.0;
  size_t idx = ShiftPos;
  for (size_t n = 0; n < len; n++) {
    quad += Hilbert[len - 1 - n] * ShiftTap[idx];
    idx = idx + 1 == len ? 0 : idx + 1;
  }
  size_t mid = ShiftPos + static_cast<size_t>(HilbertDelay);
  if (mid >= len) mid -= len;
  const double out = ShiftTap[mid] * std::cos(ShiftPhase) - quad * std::sin(ShiftPhase);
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
    Resample(Shift(Input[i]), Output);
    if (NoiseSigma > 0.0)
      for (size_t k = before; k < Output.size(); k++) Output[k] += NoiseSigma * Gauss(Rng);
  }
}
