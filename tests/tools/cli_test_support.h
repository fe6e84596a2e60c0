#pragma once
// Running veskor-cli from a test, and the files the tests feed it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

extern char** environ;

namespace clitest {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

struct Run {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs veskor-cli with `args` (no shell), standard input from `input`
// (/dev/null by default), standard output and error into files of `dir`
// (standard output to `output` instead when one is named: Run::out is then
// empty). A run still going after `limit_s` seconds is killed (status -1).
inline Run RunCli(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = "/dev/null",
                  int limit_s = 240, const std::string& output = "") {
  const std::string out_path = output.empty() ? dir / ".out" : output, err_path = dir / ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {VESKOR_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run run;
  pid_t pid = 0;
  if (posix_spawn(&pid, VESKOR_CLI, &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    pid_t done = 0;
    for (int waited_ms = 0; (done = waitpid(pid, &wstatus, WNOHANG)) == 0; waited_ms += 10) {
      if (waited_ms >= limit_s * 1000) {
        kill(pid, SIGKILL);
        done = waitpid(pid, &wstatus, 0);
        break;
      }
      usleep(10000);
    }
    if (done == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (output.empty()) run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The value of string member `key` in a one-line JSON object (the escapes
// JsonLine writes are undone; \uXXXX only below U+0080 and U+FFFD).
inline std::string JsonField(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  size_t i = line.find(marker);
  if (i == std::string::npos) return "<missing " + key + ">";
  std::string out;
  for (i += marker.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        const unsigned v = static_cast<unsigned>(std::stoul(line.substr(i + 1, 4), nullptr, 16));
        out += v < 0x80 ? std::string(1, static_cast<char>(v)) : std::string("\xEF\xBF\xBD");
        i += 4;
        break;
      }
      default: out += e;
    }
  }
  return out;
}

// The raw text of member `key` (numbers, true/false).
inline std::string JsonRaw(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const size_t i = line.find(marker);
  if (i == std::string::npos) return "";
  const size_t start = i + marker.size();
  return line.substr(start, line.find_first_of(",}", start) - start);
}

// Mono or multi-channel 16-bit audio, frames interleaved.
struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

inline Audio ReadAudio(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.samples.resize(static_cast<size_t>(info.frames * info.channels));
  a.samples.resize(static_cast<size_t>(sf_readf_short(f, a.samples.data(), info.frames) * info.channels));
  sf_close(f);
  return a;
}

inline bool WriteAudio(const std::string& path, const Audio& a, int format) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = a.channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  const sf_count_t frames = static_cast<sf_count_t>(a.samples.size()) / a.channels;
  const bool ok = sf_writef_short(f, a.samples.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

inline void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A canonical WAV header for `data_bytes` of audio in the given sample format.
inline std::string WavHeader(uint32_t rate, uint16_t format_tag, uint16_t bits, uint32_t data_bytes) {
  std::string h = "RIFF";
  Le(h, 36 + data_bytes, 4);
  h += "WAVEfmt ";
  Le(h, 16, 4);
  Le(h, format_tag, 2);
  Le(h, 1, 2);
  Le(h, rate, 4);
  Le(h, rate * bits / 8, 4);
  Le(h, bits / 8, 2);
  Le(h, bits, 2);
  h += "data";
  Le(h, data_bytes, 4);
  return h;
}

// An RF64 header of 16-bit mono audio whose ds64 chunk announces `frames`.
inline std::string Rf64Header(uint32_t rate, uint64_t frames) {
  std::string h = "RF64";
  Le(h, 0xFFFFFFFF, 4);
  h += "WAVEds64";
  Le(h, 28, 4);
  for (uint64_t v : {uint64_t{0}, frames * 2, frames}) {
    Le(h, static_cast<uint32_t>(v), 4);
    Le(h, static_cast<uint32_t>(v >> 32), 4);
  }
  Le(h, 0, 4);  // table length
  h += "fmt ";
  Le(h, 16, 4);
  Le(h, 1, 2);
  Le(h, 1, 2);
  Le(h, rate, 4);
  Le(h, rate * 2, 4);
  Le(h, 2, 2);
  Le(h, 16, 2);
  h += "data";
  Le(h, 0xFFFFFFFF, 4);
  return h;
}

}  // namespace clitest
