#pragma once
// The tune carrier's audio: a steady tone at one frequency and level, so the operator
// can set the transmitter's drive. It rises and falls over kRampSamples (a raised
// cosine, so switching it on and off spreads no clicks over the band) and lasts at most
// kLongestSamples at full level. Pure computation for the playback thread: Start sets
// it up, Fill makes the next samples; nothing allocates.
#include <cstdint>

#include "station/audio_format.h"

class TuneTone {
 public:
  static constexpr int kRampSamples = kStationRate / 200;        // 5 ms
  static constexpr int64_t kLongestSamples = 10LL * kStationRate;  // 10 s

  // A new tone of `hz` at `amplitude` (full scale 1.0, at most +-0.95 on the ring's
  // scale), rising from silence.
  void Start(double hz, double amplitude);
  // The next `count` samples. With `stop` the tone falls now (if it has not yet); once
  // it has fallen, or after kLongestSamples, the samples are silence and Ended() holds.
  void Fill(double* out, int count, bool stop);
  bool Ended() const { return state_ == State::Ended; }

 private:
  enum class State { Rising, Steady, Falling, Ended };
  State state_ = State::Ended;
  double phase_ = 0.0;  // cycles, 0..1
  double step_ = 0.0;   // cycles per sample
  double amplitude_ = 0.0;
  int ramp_ = 0;        // samples into the rise or fall
  int64_t steady_ = 0;  // samples at full level so far
};
