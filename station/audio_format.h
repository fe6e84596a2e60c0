#pragma once
// The station's audio format, the same for every thread and tool: sample rate, block
// size, and how transmit and captured samples map to the sound card's 16-bit ones.
#include <array>
#include <cstdint>

constexpr int kStationRate = 8000;     // samples per second of all the station's audio
constexpr int kSamplesPerBlock = 512;  // one sound block: 64 ms at kStationRate

// Full scale of a transmit sample on the sound card, and of a captured sample
// in the modem: x * kTransmitScale is played, s / kCaptureScale is heard.
constexpr double kTransmitScale = 20000.0;
constexpr double kCaptureScale = 32767.0;

// A transmit-audio ring value as the 16-bit sample played. Ring values lie
// within +-0.95, so the product always fits; the cast truncates toward zero.
inline int16_t PlaybackSample(double x) { return static_cast<int16_t>(x * kTransmitScale); }
// A captured 16-bit sample as the receive path's value.
inline double CaptureSample(int16_t s) { return s / kCaptureScale; }

using AudioBlock = std::array<double, kSamplesPerBlock>;     // within ±0.95
using CaptureBlock = std::array<int16_t, kSamplesPerBlock>;  // as the sound card gives it
