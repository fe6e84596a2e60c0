#pragma once
// Hears the marker tones a transmission opens and closes with (a steady tone on the
// lowest, then the highest data tone, 256 ms each), before any receiver can tell a
// transmission from them: listening before talking must not start over a transmission's
// first second. Every 256 samples it measures, by Goertzel filters, the power at the two
// marker frequencies and at four frequencies between them where a marker tone leaves
// nothing; a marker frequency that stands kRatio above that reference in two windows in
// a row is a tone heard. Over white noise alone two such windows in a row come about
// once in 10^7; a data tone on a marker frequency counts too (it is a signal as well).
// No allocation, a few multiplications a sample; pure computation, one thread.
#include <array>
#include <cstdint>

class MarkerListener {
 public:
  static constexpr int kWindow = 512;    // samples of one measurement (64 ms)
  static constexpr double kRatio = 10.0; // power over the references' mean
  static constexpr int kInARow = 3;
  static constexpr int kReferences = 8;

  // The marker tones of a mode at `centre_hz`: `spread_hz` apart around it.
  void Tune(double centre_hz, double spread_hz, double sample_rate);
  // Hears `count` samples; true when a marker tone was heard in them.
  bool Hear(const double* samples, int count);

 private:
  struct Goertzel {
    double coefficient = 0, s1 = 0, s2 = 0;
    void Step(double x) {
      const double s = x + coefficient * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    double Power() const { return s1 * s1 + s2 * s2 - coefficient * s1 * s2; }
  };
  bool EndWindow();

  std::array<Goertzel, 2 + kReferences> filters_{};  // the two markers, then the references
  int filled_ = 0;
  int tones_in_a_row_ = 0;
};
