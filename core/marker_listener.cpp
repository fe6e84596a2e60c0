/*
 * Sample by sample, feeds a bank of Goertzel filters whose state carries over between calls, and
 * judges the louder marker against the references whenever a window fills.
 */
#include "core/marker_listener.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void MarkerListener::Tune(double centre_hz, double spread_hz, double sample_rate) {
  const double low = centre_hz - spread_hz / 2, high = centre_hz + spread_hz / 2;
  // The references lie evenly between the markers, clear of them.
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    // With 8 references, i = 2 lies a ninth of the spread above low and i = 9 eight ninths.
    const double hz = i == 0 ? low : i == 1 ? high : low + spread_hz * static_cast<double>(i - 1) / (kReferences + 1);
    filters_[i].coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sample_rate);
    filters_[i].s1 = filters_[i].s2 = 0;
  }
  filled_ = 0;
  tones_in_a_row_ = 0;
}

bool MarkerListener::EndWindow() {
  double reference = 0;
  for (std::size_t i = 2; i < filters_.size(); ++i) reference += filters_[i].Power() / kReferences;
  const double loudest = std::max(filters_[0].Power(), filters_[1].Power());
  for (Goertzel& g : filters_) g.s1 = g.s2 = 0;
  filled_ = 0;
  // One failing window restarts the count; a tone that lasts keeps reporting at every further
  // window.
  tones_in_a_row_ = loudest > kRatio * reference && loudest > 0 ? tones_in_a_row_ + 1 : 0;
  return tones_in_a_row_ >= kInARow;
}

bool MarkerListener::Hear(const double* samples, int count) {
  bool heard = false;
  for (int i = 0; i < count; ++i) {
    for (Goertzel& g : filters_) g.Step(samples[i]);
    // EndWindow stands first so that it still runs, and clears the filters, once heard is true.
    if (++filled_ == kWindow) heard = EndWindow() || heard;
  }
  return heard;
}
