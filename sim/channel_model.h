#pragma once
// A simple radio channel for tests, benchmarks and the command-line tool:
// optional two-path fading (high-frequency sky-wave propagation), a frequency
// shift (as a mistuned single-sideband receiver makes), a sample-clock error
// of the receiving sound card, and white Gaussian noise.
//
// Fading: two paths of equal mean power, the second FadingDelayMs later, each
// multiplied by its own complex Gaussian (Rayleigh) gain whose Doppler
// spectrum is Gaussian with a spread (twice its standard deviation) of
// FadingSpreadHz. The mean power of the two paths together is 1, so the SNR
// stays the mean signal power against the noise.
//
// SNR is stated in a 2500 Hz noise bandwidth: SNR = 10 log10(P / (N0 * 2500)),
// with P the mean signal power and N0 the one-sided noise density; at a sample
// rate fs the added noise has variance N0 * fs / 2 (N0 * 4000 at 8000 Hz).
//
// The model streams: Process may be called with blocks of any size and gives
// the same output as one call over the whole signal. Not for real-time paths
// (it appends to a std::vector).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The standard two-path fading channels: path delay and Doppler spread.
struct FadingProfile {
  const char* name;
  double delay_ms;
  double spread_hz;
};
inline constexpr FadingProfile kFadingProfiles[] = {
    {"good", 0.5, 0.1},
    {"moderate", 1.0, 0.5},
    {"poor", 2.0, 1.0},
    {"flutter", 0.5, 10.0},
};
// The profile of that name, if any.
std::optional<FadingProfile> FindFadingProfile(const std::string& name);

class ChannelModel {
 public:
  // --- parameters (set before Preset) ---
  double SampleRate = 8000.0;   // Hz
  double FrequencyShift = 0.0;  // Hz, positive moves the signal up
  double ClockErrorPpm = 0.0;   // receiver clock error: +100 means 100 ppm more samples per second
  double NoiseSigma = 0.0;      // standard deviation of the added noise (0: none)
  uint64_t Seed = 1;            // seed of the noise generator (and of the fading)
  bool Fading = false;          // two-path Rayleigh fading before everything else
  double FadingDelayMs = 1.0;   // ms, delay of the second path
  double FadingSpreadHz = 0.5;  // Hz, Doppler spread (2 sigma of the Gaussian spectrum)

  // Switches the fading on with the profile's delay and spread.
  void SetFading(const FadingProfile& Profile);

  // Sets NoiseSigma for the given SNR (dB in NoiseBandwidth) and signal power.
  void SetSnr(double SnrDb, double SignalPower, double NoiseBandwidth = 2500.0);
  static double NoiseSigmaFor(double SnrDb, double SignalPower, double SampleRate,
                              double NoiseBandwidth = 2500.0);
  // Mean power of a block of samples.
  static double MeanPower(const double* Input, size_t Count);

  // Builds the filters and restarts the noise generator (and the fading) from Seed.
  void Preset();
  // Passes Count samples through the channel and appends the result to Output.
  // The shift and the fading each delay the signal by HilbertDelay samples; the clock error
  // changes the number of samples by about ClockErrorPpm parts per million.
  void Process(const double* Input, size_t Count, std::vector<double>& Output);

  static constexpr int HilbertDelay = 127;  // the Hilbert filter has 2*127+1 taps

 private:
  // The last 2*HilbertDelay+1 inputs of one use of the Hilbert filter.
  struct HilbertRing {
    std::vector<double> Tap;
    size_t Pos = 0;
  };
  // Takes Input into the ring and gives the analytic signal HilbertDelay samples back:
  // the input then (Re) and its Hilbert transform (Im).
  void Analytic(HilbertRing& Ring, double Input, double& Re, double& Im) const;
  double Shift(double Input);
  double Fade(double Input);
  // The gain of fading path p at the current sample.
  void PathGains(double (&Re)[2], double (&Im)[2]) const;
  void Resample(double Input, std::vector<double>& Output);

  std::mt19937_64 Rng;
  std::normal_distribution<double> Gauss;
  std::vector<double> Hilbert;     // odd-indexed taps of the Hilbert filter
  HilbertRing ShiftRing;
  double ShiftPhase = 0.0;
  // Fading: a ring of analytic-signal input, and for each path a sum of
  // complex exponentials with Gaussian-distributed Doppler frequencies.
  static constexpr int kFadingTones = 32;
  HilbertRing FadeRing;
  std::vector<double> FadeRe, FadeIm;  // analytic signal, ring of FadeDelayLen entries
  size_t FadeDelayLen = 1, FadePos = 0;
  double DopplerStep[2][kFadingTones] = {};   // radians per sample
  double DopplerPhase[2][kFadingTones] = {};  // radians
  uint64_t FadeSample = 0;
  double GainRe[2] = {}, GainIm[2] = {};  // path gains of the current millisecond
  std::vector<double> Interp;      // polyphase windowed-sinc table
  std::vector<double> ResampleBuf; // input samples not yet passed by the resampler
  double ResamplePos = 0.0;        // time of the next output, in input samples
};
