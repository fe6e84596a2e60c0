#pragma once
// A simple radio channel for tests, benchmarks and the command-line tool:
// a frequency shift (as a mistuned single-sideband receiver makes), a
// sample-clock error of the receiving sound card, and white Gaussian noise.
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
#include <random>
#include <vector>

class ChannelModel {
 public:
  // --- parameters (set before Preset) ---
  double SampleRate = 8000.0;   // Hz
  double FrequencyShift = 0.0;  // Hz, positive moves the signal up
  double ClockErrorPpm = 0.0;   // receiver clock error: +100 means 100 ppm more samples per second
  double NoiseSigma = 0.0;      // standard deviation of the added noise (0: none)
  uint64_t Seed = 1;            // seed of the noise generator

  // Sets NoiseSigma for the given SNR (dB in NoiseBandwidth) and signal power.
  void SetSnr(double SnrDb, double SignalPower, double NoiseBandwidth = 2500.0);
  static double NoiseSigmaFor(double SnrDb, double SignalPower, double SampleRate,
                              double NoiseBandwidth = 2500.0);
  // Mean power of a block of samples.
  static double MeanPower(const double* Input, size_t Count);

  // Builds the filters and restarts the noise generator from Seed.
  void Preset();
  // Passes Count samples through the channel and appends the result to Output.
  // The shift delays the signal by HilbertDelay samples; the clock error
  // changes the number of samples by about ClockErrorPpm parts per million.
  void Process(const double* Input, size_t Count, std::vector<double>& Output);

  static constexpr int HilbertDelay = 127;  // the Hilbert filter has 2*127+1 taps

 private:
  double Shift(double Input);
  void Resample(double Input, std::vector<double>& Output);

  std::mt19937_64 Rng;
  std::normal_distribution<double> Gauss;
  std::vector<double> Hilbert;     // odd-indexed taps of the Hilbert filter
  std::vector<double> ShiftTap;    // ring of the last 2*HilbertDelay+1 inputs
  size_t ShiftPos = 0;
  double ShiftPhase = 0.0;
  std::vector<double> Interp;      // polyphase windowed-sinc table
  std::vector<double> ResampleBuf; // input samples not yet passed by the resampler
  double ResamplePos = 0.0;        // time of the next output, in input samples
};
