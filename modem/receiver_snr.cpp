#include "modem/receiver_snr.h"

#include <cmath>
#include <iterator>
#include <limits>


namespace {

// The receiver's ratio at 8 tones in 1000 Hz against the channel model's SNR
// in 2500 Hz (mean of four noise seeds; `veskor-cli simulate --snr`).
struct CurvePoint {
  double snr_db;
  double ratio;
};
constexpr CurvePoint kCurve[] = {
    {-10, 3.98},  {-9, 4.69},  {-8, 5.55},  {-7, 6.70},  {-6, 8.10},  {-5, 9.73},  {-4, 11.63},
    {-3, 13.79},  {-2, 16.15}, {-1, 18.60}, {0, 20.98},  {1, 23.20},  {2, 25.12},  {3, 26.72},
    {4, 27.98},   {5, 28.95},  {6, 29.68},  {8, 30.63},  {10, 31.05},
};
// Es/N0 of the curve's mode over its SNR in 2500 Hz: 10 log10(2500 * 8 / 1000).
const double kCurveEsN0OverSnrDb = 10.0 * std::log10(2500.0 * 8.0 / 1000.0);

// Curve SNR (8/1000) for a ratio: linear in log ratio between points, the
// first segment's slope below them, the top above.
double CurveSnrDb(double ratio) {
  const double l = std::log(ratio);
  constexpr auto n = std::size(kCurve);
  if (ratio >= kCurve[n - 1].ratio) return kCurve[n - 1].snr_db;
  std::size_t i = 1;
  while (i < n - 1 && ratio > kCurve[i].ratio) ++i;
  const CurvePoint a = kCurve[i - 1];
  const CurvePoint b = kCurve[i];
  const double la = std::log(a.ratio);
  const double lb = std::log(b.ratio);
  return a.snr_db + (b.snr_db - a.snr_db) * (l - la) / (lb - la);
}

}  // namespace

double ReceiverSnrDb(double ratio, uint32_t tones, uint32_t bandwidth_hz) {
  if (!(ratio > 0.0) || !std::isfinite(ratio) || tones == 0 || bandwidth_hz == 0)
    return std::numeric_limits<double>::quiet_NaN();
  const double esn0_db = CurveSnrDb(ratio) + kCurveEsN0OverSnrDb;
  return esn0_db - 10.0 * std::log10(2500.0 * tones / bandwidth_hz);
}
