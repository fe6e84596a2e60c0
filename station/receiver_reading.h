#pragma once
// The receiver's state at its latest decision, published by the thread that
// runs the receiver and read by any other: a frequency offset and a
// signal-to-noise ratio that always belong to the same decision.
//
// A sequence lock over atomics: the writer makes the counter odd, stores both
// values and makes it even again; a reader retries while the counter is odd
// or changed under it. One writer; readers never block it.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

struct ReceiverState {
  double frequency_offset_hz = std::numeric_limits<double>::quiet_NaN();  // NaN: no decision yet
  double snr = std::numeric_limits<double>::quiet_NaN();                  // the receiver's ratio, not dB
  bool known() const { return !std::isnan(frequency_offset_hz); }
};

class ReceiverReading {
 public:
  // One writer only.
  void Publish(double frequency_offset_hz, double snr) {
    const uint32_t s = seq_.load();
    seq_.store(s + 1);
    offset_.store(frequency_offset_hz);
    snr_.store(snr);
    seq_.store(s + 2);
  }
  // Forgets the reading (a new receiver, a retune).
  void Clear() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Publish(nan, nan);
  }
  // Sequentially consistent throughout: values read between two equal, even
  // counter readings were all written by one Publish.
  ReceiverState Load() const {
    ReceiverState r;
    for (;;) {
      const uint32_t before = seq_.load();
      if ((before & 1u) != 0) continue;
      r.frequency_offset_hz = offset_.load();
      r.snr = snr_.load();
      if (seq_.load() == before) return r;
    }
  }

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<double> offset_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<double> snr_{std::numeric_limits<double>::quiet_NaN()};
};
