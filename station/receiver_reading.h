#pragma once
// The receiver's state at its latest decision, published by the thread that
// runs the receiver and read by any other: a frequency offset, a
// signal-to-noise ratio and whether a signal was heard, which always belong to
// the same decision, and how many decisions have been published so far (so a
// reader can tell a new decision from the one it saw before).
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
  double snr_db = std::numeric_limits<double>::quiet_NaN();               // the same in dB in 2500 Hz, as the modem converts it
  bool snr_at_least = false;  // the ratio is only a lower limit (the signal's own leakage hides the noise)
  bool signal = false;     // the decision's ratio was that of a signal, not of noise alone
  uint32_t decisions = 0;  // decisions published so far, wrapping; Clear keeps it
  bool known() const { return !std::isnan(frequency_offset_hz); }
};

class ReceiverReading {
 public:
  // One writer only. Each call is one more decision. `snr_db` and `snr_at_least` are the
  // modem's reading of the ratio (its tone count and bandwidth); NaN when it gave none.
  void Publish(double frequency_offset_hz, double snr, bool signal = true,
               double snr_db = std::numeric_limits<double>::quiet_NaN(), bool snr_at_least = false) {
    Store(frequency_offset_hz, snr, signal, decisions_.load() + 1, snr_db, snr_at_least);
  }
  // Forgets the reading (a new receiver, a retune); no decision is counted.
  void Clear() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Store(nan, nan, false, decisions_.load(), nan, false);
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
      r.snr_db = snr_db_.load();
      r.snr_at_least = snr_at_least_.load();
      r.signal = signal_.load();
      r.decisions = decisions_.load();
      if (seq_.load() == before) return r;
    }
  }

 private:
  void Store(double frequency_offset_hz, double snr, bool signal, uint32_t decisions, double snr_db, bool at_least) {
    const uint32_t s = seq_.load();
    seq_.store(s + 1);
    offset_.store(frequency_offset_hz);
    snr_.store(snr);
    snr_db_.store(snr_db);
    snr_at_least_.store(at_least);
    signal_.store(signal);
    decisions_.store(decisions);
    seq_.store(s + 2);
  }

  std::atomic<uint32_t> seq_{0};
  std::atomic<bool> signal_{false};
  std::atomic<uint32_t> decisions_{0};
  std::atomic<double> offset_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<double> snr_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<double> snr_db_{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<bool> snr_at_least_{false};
};
