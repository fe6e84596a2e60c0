#pragma once
// Audio files in and out of the station: libsndfile for the files, libsoxr
// for every sample rate other than the station's 8000 Hz.
#include <chrono>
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

// Reads channel `channel` (1 = the first) of an audio file in any format
// libsndfile and libsoxr handle, at 4000 Hz or more, as a sound card at 8000 Hz
// would capture it: resampled to 8000 Hz, quantised to 16 bits. `path` names a
// regular file, or is "-" for standard input; anything else (a FIFO, a device,
// a socket) is refused without being opened. Most problems (missing,
// unreadable, empty or non-audio file, a rate below 4000 Hz, no such channel,
// float samples that are NaN, infinite or beyond 1e6) are found before any
// audio is delivered, and `sink` is not called; from a pipe, float samples are
// checked as they come. A truncated or damaged file (an RF64 file shorter than
// its ds64 chunk says, too) is delivered as far as it can be read and the
// problem reported afterwards. Returns an empty string, or the problem in a
// few words, in Russian.
std::string StreamAudioFile(const std::string& path, int channel, const AudioSink& sink,
                            const ProgressFn& progress = nullptr, struct AudioFileFacts* facts = nullptr);

// What is known of a recording's time, told (through StreamAudioFile's `facts`)
// before its first sample is delivered.
struct AudioFileFacts {
  double length_s = 0;  // its length, 0 when not known (a pipe)
  bool modified_known = false;
  std::chrono::system_clock::time_point modified;  // when the file was last written
};

// Resamples 16-bit audio from one rate to another (quantised back to 16 bits,
// rounded and clipped).
std::vector<int16_t> Resample16(const std::vector<int16_t>& samples, int from_rate, int to_rate);

// Writes a 16-bit mono WAV file. Returns an empty string, or the problem.
std::string WriteWav16(const std::string& path, const std::vector<int16_t>& samples, int rate);

}  // namespace cli
