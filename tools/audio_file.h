#pragma once
// Audio files in and out of the station: libsndfile for the files, libsoxr
// for every sample rate other than the station's 8000 Hz.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Receives audio at 8000 samples per second, scaled as the driver thread
// scales captured blocks (16-bit sample / 32767).
using AudioSink = std::function<void(const double* samples, size_t count)>;
// Told the seconds of the file read so far and the file's length in seconds.
using ProgressFn = std::function<void(double done_s, double total_s)>;

// Reads channel `channel` (1 = the first) of an audio file in any format and
// at any rate libsndfile and libsoxr handle, as a sound card at 8000 Hz would
// capture it: resampled to 8000 Hz, quantised to 16 bits. Most problems
// (missing, unreadable, empty or non-audio file, sample rate 0, no such
// channel, NaN or infinite float samples) are found before any audio is
// delivered, and `sink` is not called. A truncated or damaged file is
// delivered as far as it can be read and the problem reported afterwards.
// Returns an empty string, or the problem in a few words.
std::string StreamAudioFile(const std::string& path, int channel, const AudioSink& sink,
                            const ProgressFn& progress = nullptr);

// Resamples 16-bit audio from one rate to another (quantised back to 16 bits,
// rounded and clipped).
std::vector<int16_t> Resample16(const std::vector<int16_t>& samples, int from_rate, int to_rate);

// Writes a 16-bit mono WAV file. Returns an empty string, or the problem.
std::string WriteWav16(const std::string& path, const std::vector<int16_t>& samples, int rate);

}  // namespace cli
