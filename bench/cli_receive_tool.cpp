// Wall time of `veskor-cli receive` on one hour of audio.
//
// Makes a message with `veskor-cli send`, builds a 16-bit 8000 Hz WAV file of
// the given length from copies of it with stretches of band noise between
// them and white noise under everything (fixed seed), then times
// `veskor-cli receive --json` on that file and counts the messages that passed
// their check.
//
//   cli_receive_tool [minutes] [path of veskor-cli]
// The program is looked for beside this tool's build folder by default
// (../tools/veskor-cli).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

int Spawn(const std::vector<std::string>& args, const std::string& out_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int w = 0;
    if (waitpid(pid, &w, 0) == pid && WIFEXITED(w)) status = WEXITSTATUS(w);
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The samples of the data chunk of a 16-bit mono WAV file.
std::vector<int16_t> WavSamples(const std::string& bytes) {
  std::vector<int16_t> out;
  for (size_t pos = 12; pos + 8 <= bytes.size();) {
    const uint32_t size = static_cast<uint8_t>(bytes[pos + 4]) | static_cast<uint8_t>(bytes[pos + 5]) << 8 |
                          static_cast<uint8_t>(bytes[pos + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + 7])) << 24;
    if (bytes.compare(pos, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
      out.resize(n);
      std::memcpy(out.data(), bytes.data() + pos + 8, n * 2);
      return out;
    }
    pos += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
  std::string cli = argc > 2 ? argv[2] : "";
  if (cli.empty()) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    cli = (self.parent_path().parent_path() / "tools" / "veskor-cli").string();
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "veskor-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string dir = pattern;

  const std::string text = "CQ de UA3ABC, QTH Moscow, e-mail op@example.org, tel. +7 495 123-45-67";
  if (Spawn({cli, "send", text, "-o", dir + "/one.wav"}, dir + "/send.txt") != 0) {
    std::fprintf(stderr, "cannot run %s send\n", cli.c_str());
    return 1;
  }
  const std::vector<int16_t> message = WavSamples(ReadFile(dir + "/one.wav"));

  // Message, 5 s of band noise, repeated; white noise under everything.
  const auto total = static_cast<size_t>(minutes * 60.0 * 8000.0);
  std::mt19937_64 rng(2024);
  std::normal_distribution<double> gauss(0.0, 300.0);
  std::vector<int16_t> audio;
  audio.reserve(total);
  size_t sent = 0;
  while (audio.size() < total) {
    if (audio.size() + message.size() <= total) {
      for (int16_t s : message) audio.push_back(static_cast<int16_t>(s + gauss(rng)));
      ++sent;
    }
    for (int i = 0; i < 5 * 8000 && audio.size() < total; ++i) audio.push_back(static_cast<int16_t>(3 * gauss(rng)));
  }
  std::string wav = "RIFF";
  const auto data_bytes = static_cast<uint32_t>(audio.size() * 2);
  Le(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  Le(wav, 16, 4);
  Le(wav, 1, 2);
  Le(wav, 1, 2);
  Le(wav, 8000, 4);
  Le(wav, 16000, 4);
  Le(wav, 2, 2);
  Le(wav, 16, 2);
  wav += "data";
  Le(wav, data_bytes, 4);
  wav.append(reinterpret_cast<const char*>(audio.data()), data_bytes);
  const std::string long_path = dir + "/long.wav";
  std::ofstream(long_path, std::ios::binary) << wav;

  const auto start = std::chrono::steady_clock::now();
  const int status = Spawn({cli, "receive", "--json", long_path}, dir + "/received.txt");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string received = ReadFile(dir + "/received.txt");
  size_t passed = 0;
  for (size_t p = received.find("\"match\":true"); p != std::string::npos; p = received.find("\"match\":true", p + 1))
    ++passed;

  const double audio_s = static_cast<double>(audio.size()) / 8000.0;
  std::printf("veskor-cli receive, 8000 Hz 16-bit mono WAV, %zu messages of %zu characters\n", sent, text.size());
  std::printf("audio      | wall time | faster than real time | messages passed | exit\n");
  std::printf("-----------+-----------+-----------------------+-----------------+-----\n");
  std::printf("%7.1f min | %7.2f s | %19.0f x | %7zu of %-5zu | %d\n", audio_s / 60, seconds, audio_s / seconds,
              passed, sent, status);
  std::filesystem::remove_all(dir);
  return status == 0 && passed == sent ? 0 : 1;
}
