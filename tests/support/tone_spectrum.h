#pragma once
// A tone's spectrum for the tests: the level of every frequency of a stretch of samples
// through a Hann window (a plain DFT, slow but exact), the strongest peak with its
// frequency refined between bins, and the strongest level anywhere else.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testsupport {

// Power of `hz` in x[0..n) sampled at `rate`, through a Hann window.
inline double HannPower(const std::vector<double>& x, double rate, double hz) {
  const std::size_t n = x.size();
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * x[i] * std::cos(a);
    im -= w * x[i] * std::sin(a);
  }
  return re * re + im * im;
}

struct ToneSpectrum {
  double peak_hz = 0;          // the strongest frequency, to a tenth of a bin
  double peak_power = 0;
  double worst_other_dbc = -1e9;  // the strongest level more than `guard_hz` from the peak
};

// Scans 0..rate/2 in steps of `step_hz`; the peak refined in tenths around the best step.
inline ToneSpectrum AnalyseTone(const std::vector<double>& x, double rate, double step_hz, double guard_hz) {
  ToneSpectrum s;
  std::vector<double> power;
  for (double hz = 0; hz <= rate / 2; hz += step_hz) power.push_back(HannPower(x, rate, hz));
  std::size_t best = 0;
  for (std::size_t i = 1; i < power.size(); ++i)
    if (power[i] > power[best]) best = i;
  s.peak_hz = static_cast<double>(best) * step_hz;
  s.peak_power = power[best];
  for (double hz = s.peak_hz - step_hz; hz <= s.peak_hz + step_hz; hz += step_hz / 10) {
    const double p = HannPower(x, rate, hz);
    if (p > s.peak_power) {
      s.peak_power = p;
      s.peak_hz = hz;
    }
  }
  for (std::size_t i = 0; i < power.size(); ++i) {
    const double hz = static_cast<double>(i) * step_hz;
    if (std::abs(hz - s.peak_hz) <= guard_hz) continue;
    s.worst_other_dbc = std::max(s.worst_other_dbc, 10 * std::log10(power[i] / s.peak_power + 1e-300));
  }
  return s;
}

}  // namespace testsupport
