/*
 * Stateless conversion of a linear per-tone ratio to wider-band dB.
 */
#include "modem/receiver_snr.h"

#include <cmath>
#include <limits>

double ReceiverSnrDb(double ratio, uint32_t tones, uint32_t bandwidth_hz) {
  if (!(ratio > 0.0) || !std::isfinite(ratio) || tones == 0 || bandwidth_hz == 0)
    return std::numeric_limits<double>::quiet_NaN();
  // With 4 tones in 125 Hz the quotient is 80, so about 19 dB comes off.
  return 10.0 * std::log10(ratio) - 10.0 * std::log10(2500.0 * tones / bandwidth_hz);
}
