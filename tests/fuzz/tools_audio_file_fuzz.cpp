// libFuzzer target: arbitrary bytes as an audio file for veskor-cli's reader
// (libsndfile, libsoxr, the sample checks), channel 1, as `receive` reads it.
//
// Input: the whole file. Checked: every sample delivered is a 16-bit capture
// value (finite, within -32768/32767 .. 1), the problem is one line, and a
// file refused before decoding delivers nothing.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/audio_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tools_audio_file_fuzz: %s\n", what);
    std::abort();
  }
}

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/veskor-audio-fuzz-XXXXXX";
    Check(::mkdtemp(pattern) != nullptr, "no scratch directory");
    dir = pattern;
    path = dir + "/input";
  }
  ~Scratch() {
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::FILE* f = std::fopen(scratch.path.c_str(), "wb");
  Check(f != nullptr, "cannot write the input file");
  Check(std::fwrite(data, 1, size, f) == size, "cannot write the input file");
  Check(std::fclose(f) == 0, "cannot write the input file");

  size_t delivered = 0;
  const std::string problem = cli::StreamAudioFile(scratch.path, 1, [&](const double* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      Check(std::isfinite(x[i]), "a sample that is not finite reached the receiver");
      Check(x[i] >= -32768.0 / 32767.0 && x[i] <= 1.0, "a sample beyond 16 bits reached the receiver");
    }
    delivered += n;
  });
  Check(problem.find('\n') == std::string::npos, "the problem takes more than one line");
  const bool before_decoding = problem == "empty file" || problem.rfind("not an audio file", 0) == 0 ||
                               problem.rfind("not a readable audio file", 0) == 0 ||
                               problem.rfind("sample rate", 0) == 0 ||
                               problem.find(" sample at frame ") != std::string::npos;  // checked first
  Check(!before_decoding || delivered == 0, "audio delivered from a file refused before decoding");
  return 0;
}
