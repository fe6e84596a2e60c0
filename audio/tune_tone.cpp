/*
 * Multiplies a sine by a gain whose curve the state selects, with state, phase and counters
 * carried from one Fill call to the next.
 */
#include "audio/tune_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void TuneTone::Start(double hz, double amplitude) {
  state_ = State::Rising;
  phase_ = 0.0;
  step_ = hz / kStationRate;
  amplitude_ = std::clamp(amplitude, 0.0, 0.95);
  ramp_ = 0;
  steady_ = 0;
}

void TuneTone::Fill(double* out, int count, bool stop) {
  for (int i = 0; i < count; ++i) {
    // A stop during or after the fall changes nothing. When a 40-sample rise is cut at ramp_ 10,
    // the fall starts at 30, where both curves give 0.146, so the level does not jump.
    if (stop && (state_ == State::Rising || state_ == State::Steady)) {
      // Falls from where it stands: a rise cut short falls from its own height.
      ramp_ = state_ == State::Rising ? kRampSamples - ramp_ : 0;
      state_ = State::Falling;
    }
    double gain = 0.0;
    switch (state_) {
      case State::Rising:
        gain = 0.5 - 0.5 * std::cos(std::numbers::pi * ramp_ / kRampSamples);
        if (++ramp_ >= kRampSamples) state_ = State::Steady;
        break;
      case State::Steady:
        gain = 1.0;
        if (++steady_ >= kLongestSamples) {
          state_ = State::Falling;
          ramp_ = 0;
        }
        break;
      case State::Falling:
        gain = 0.5 + 0.5 * std::cos(std::numbers::pi * ramp_ / kRampSamples);
        if (++ramp_ >= kRampSamples) state_ = State::Ended;
        break;
      case State::Ended:
        break;
    }
    out[i] = amplitude_ * gain * std::sin(2.0 * std::numbers::pi * phase_);
    phase_ += step_;
    // Drops whole cycles, so the phase stays small and precise however long the tone lasts.
    phase_ -= std::floor(phase_);
  }
}
