/*
 * Turns a stream of samples into rows of byte levels. Feed keeps the latest samples in a ring;
 * AddSpectrum transforms that ring with tables the constructor fills and adds its bin powers to a
 * running sum; MakeRow averages the sum, maps decibels to 0..255 and clears it. Position, sum and
 * peak carry over between calls without a lock, so one thread must do all the feeding.
 */
#include "audio/waterfall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int kLog2Size = 10;
static_assert((1 << kLog2Size) == kWaterfallFftSize);
constexpr double kSilenceDb = -120.0;
}  // namespace

double PeakDbfs(double peak) {
  // Written as a negation so that NaN, like zero, yields silence.
  if (!(peak > 0.0)) return kSilenceDb;
  return std::max(kSilenceDb, 20.0 * std::log10(peak));
}

WaterfallAnalyser::WaterfallAnalyser() {
  constexpr int n = kWaterfallFftSize;
  for (int i = 0; i < n; ++i) {
    window_[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    int r = 0;
    // Mirrors the ten index bits: 1 becomes 512, 3 becomes 768.
    for (int b = 0; b < kLog2Size; ++b) r |= ((i >> b) & 1) << (kLog2Size - 1 - b);
    bit_reverse_[static_cast<size_t>(i)] = static_cast<uint16_t>(r);
  }
  for (int k = 0; k < n / 2; ++k) twiddle_[static_cast<size_t>(k)] = std::polar(1.0, -2.0 * std::numbers::pi * k / n);
}

void WaterfallAnalyser::Feed(const double* samples, int count, WaterfallRowRing& rows) {
  for (int i = 0; i < count; ++i) {
    const double s = samples[i];
    history_[static_cast<size_t>(pos_)] = s;
    // The mask wraps 1023 to 0; pos_ now names the oldest sample, where AddSpectrum starts
    // reading.
    pos_ = (pos_ + 1) & (kWaterfallFftSize - 1);
    peak_ = std::max(peak_, std::fabs(s));
    ++since_row_;
    // Precedes the row check, so a spectrum due on the row's last sample still counts in it.
    if (since_row_ % kFftHopSamples == 0) AddSpectrum();
    if (since_row_ < kHopSamples) continue;
    // A reader that does not keep up loses rows, never slots it may be reading.
    if (rows.HasRoom()) {
      MakeRow(rows.WriteSlot(), peak_);
      rows.Publish();
    } else {
      // Without this the dropped row's spectra would leak into the next row's mean.
      power_.fill(0.0);
      spectra_ = 0;
    }
    since_row_ = 0;
    peak_ = 0.0;
  }
}

void WaterfallAnalyser::AddSpectrum() {
  constexpr int n = kWaterfallFftSize;
  // Oldest sample first, windowed, in bit-reversed order for the in-place transform.
  for (int i = 0; i < n; ++i) {
    const double s = history_[static_cast<size_t>((pos_ + i) & (n - 1))] * window_[static_cast<size_t>(i)];
    work_[bit_reverse_[static_cast<size_t>(i)]] = s;
  }
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len / 2;
    const int step = n / len;
    for (int start = 0; start < n; start += len) {
      for (int k = 0; k < half; ++k) {
        // Shorter stages stride through the one table: len 8 has step 128, so k = 3 takes entry
        // 384, a turn of -135 degrees.
        const std::complex<double> t = twiddle_[static_cast<size_t>(k * step)] * work_[static_cast<size_t>(start + k + half)];
        const std::complex<double> u = work_[static_cast<size_t>(start + k)];
        work_[static_cast<size_t>(start + k)] = u + t;
        work_[static_cast<size_t>(start + k + half)] = u - t;
      }
    }
  }
  // A full-scale sine on a bin gives |X| = n / 4 under the Hann window: 0 dB.
  constexpr double kFullScale = n / 4.0;
  for (int i = 0; i < kWaterfallBins; ++i)
    power_[static_cast<size_t>(i)] += std::norm(work_[static_cast<size_t>(kWaterfallFirstBin + i)]) / (kFullScale * kFullScale);
  ++spectra_;
}

void WaterfallAnalyser::MakeRow(WaterfallRow& row, double peak) {
  // Also keeps the division by spectra_ below from being by zero.
  if (spectra_ == 0) AddSpectrum();
  constexpr double kScale = 255.0 / (kWaterfallTopDb - kWaterfallFloorDb);
  for (int i = 0; i < kWaterfallBins; ++i) {
    const double power = power_[static_cast<size_t>(i)] / spectra_;
    const double db = power > 0.0 ? 10.0 * std::log10(power) : kWaterfallFloorDb;
    const double v = std::clamp((db - kWaterfallFloorDb) * kScale, 0.0, 255.0);
    // The cast truncates, so adding 0.5 rounds: 99.6 becomes 100.
    row.level[static_cast<size_t>(i)] = static_cast<uint8_t>(std::isnan(v) ? 0.0 : v + 0.5 > 255.0 ? 255.0 : v + 0.5);
  }
  row.peak_dbfs = static_cast<float>(PeakDbfs(peak));
  power_.fill(0.0);
  spectra_ = 0;
}
