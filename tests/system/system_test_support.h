#pragma once
// Helpers for the station's system tests: a thread-safe recording window, a
// scratch directory, polling with a deadline, the private sound server that
// scripts/with-pulse.sh started (find its devices, kill it, start it again).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "audio/station_audio.h"
#include "link/link_window.h"
#include "platform/sound.h"
#include "link/archive_index.h"

extern char** environ;

namespace systest {

using testsupport::CountOf;
using testsupport::ReadFile;
using testsupport::ScratchDir;

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Polls `done` every 5 ms until it holds or `seconds` have passed.
inline bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto t0 = Clock::now();
  while (!done()) {
    if (SecondsSince(t0) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Windows-1251 texts.
inline const std::string kSuccess = "\xD3\xF1\xEF\xE5\xF8\xED\xEE";  // "Успешно"

// The window as the link controller sees it, safe to read from the test
// thread while the link thread writes.
class RecordingWindow : public LinkWindow {
 public:
  void UpdateIcon() override {}
  void AppendReceivedText(const unsigned char* text) override {
    std::lock_guard<std::mutex> g(mu_);
    lower_ += reinterpret_cast<const char*>(text);
  }
  void SetReceivedText(const unsigned char* text) override {
    std::lock_guard<std::mutex> g(mu_);
    lower_ = reinterpret_cast<const char*>(text);
  }
  void SetStatusText(const char* text) override {
    std::lock_guard<std::mutex> g(mu_);
    statuses_.emplace_back(text);
  }
  void ShowTransmitProblem(const char* text) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      problems_.emplace_back(Clock::now(), text);
    }
    SetStatusText(text);
  }
  // When the first transmit problem starting with `prefix` was shown, if one was.
  std::optional<Clock::time_point> ProblemShownAt(const std::string& prefix) const {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& [at, text] : problems_)
      if (text.rfind(prefix, 0) == 0) return at;
    return std::nullopt;
  }

  std::string Lower() const {
    std::lock_guard<std::mutex> g(mu_);
    return lower_;
  }
  std::vector<std::string> Statuses() const {
    std::lock_guard<std::mutex> g(mu_);
    return statuses_;
  }
  bool HasStatus(const std::string& s) const {
    std::lock_guard<std::mutex> g(mu_);
    return std::find(statuses_.begin(), statuses_.end(), s) != statuses_.end();
  }

 private:
  mutable std::mutex mu_;
  std::string lower_;
  std::vector<std::string> statuses_;
  std::vector<std::pair<Clock::time_point, std::string>> problems_;
};

// Position of the first device whose description holds `part`, or -2.
inline int DevicePosition(platform::SoundDirection direction, const std::string& part) {
  const auto names = platform::ListSoundDevices(direction);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -2;
}

// The private server of scripts/with-pulse.sh: its process id and its
// directory (where its configuration and socket live).
inline pid_t ServerPid() {
  const char* text = std::getenv("VESKOR_PULSE_PID");
  return text ? static_cast<pid_t>(std::atoi(text)) : 0;
}

inline std::string ServerDir() {
  const char* server = std::getenv("PULSE_SERVER");  // unix:<dir>/pulse.sock
  if (!server) return {};
  std::string s = server;
  if (s.rfind("unix:", 0) != 0) return {};
  return std::filesystem::path(s.substr(5)).parent_path().string();
}

// A second server on the same socket and configuration, started by the test
// after the first one was killed; stopped by its process id at the end.
class RestartedServer {
 public:
  RestartedServer() {
    const std::string dir = ServerDir();
    if (dir.empty()) return;
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     dir + "/server.pa",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--log-target=file:" + dir + "/pa-restarted.log"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~RestartedServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RestartedServer(const RestartedServer&) = delete;
  RestartedServer& operator=(const RestartedServer&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// log.txt and its index in `folder`, as the program stores them.
inline ArchiveWriter StationArchive(const std::string& folder) {
  return [folder](const FrameReport& report) { return StoreArchiveEntry(ArchivePath(folder), report); };
}

// One station with its sound threads, shut down in the application's order: what
// the window would share with them (the link flags, the send slot, the settings
// board) is the test's.
struct RunningStation {
  RunningStation() { audio.SetArchiveWriter(StationArchive(dir.path())); }
  ~RunningStation() { Shutdown(); }

  // The devices at positions `in` and `out`, or with ids `in_id` and `out_id` when given.
  void Start(int32_t in = -1, int32_t out = -1, const std::string& in_id = {}, const std::string& out_id = {}) {
    StationSettings s = *settings.Latest();
    s.input_device = in;
    s.output_device = out;
    s.input_device_id = in_id;
    s.output_device_id = out_id;
    settings.Publish(s);
    in_state = audio.StartCapture(in, in_id);
    out_state = audio.StartPlayback(out, out_id);
    audio.StartDriver(window);
  }
  void Send(const std::string& text) {
    send.Put(text);
    flags.send_requested = 1;
  }
  // Another choice of the operator, published as the window does.
  void Choose(const std::function<void(StationSettings&)>& change) {
    StationSettings s = *settings.Latest();
    change(s);
    settings.Publish(s);
  }
  // Stop, close playback, close capture, join; the seconds it took.
  double Shutdown() {
    const auto t0 = Clock::now();
    audio.Stop();
    audio.StopPlayback();
    audio.StopCapture();
    audio.Join();
    return SecondsSince(t0);
  }
  bool Transmitting() { return tx().running.load() != 0; }
  TransmitPath& tx() { return audio.transmit_path(); }
  SoundLines& sound() { return audio.sound_lines(); }

  LinkFlags flags;
  SendSlot send;
  SettingsBoard settings;
  ScratchDir dir;
  RecordingWindow window;
  StationAudio audio{flags, send, settings};
  int32_t in_state = 0;
  int32_t out_state = 0;
};

}  // namespace systest
