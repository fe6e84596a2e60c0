#pragma once
// Helpers for the station's system tests: a recording window on the station's events, a
// scratch directory, polling with a deadline, the private sound server that
// scripts/with-pulse.sh started (find its devices, kill it, start it again).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "core/station_core.h"
#include "link/archive_index.h"
#include "platform/sound.h"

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

// The window as the station's events reach it, recorded on a listener thread of its
// own and safe to read from the test thread: the lower pane, every status text (a
// frame's as "CRC XXXX = XXXX", as the station always showed it), the problems of a
// transmission with the time they came. It stores each frame's archive entry as the
// program's archive writer does.
class RecordingWindow {
 public:
  RecordingWindow(EventHub& hub, std::string folder)
      : hub_(hub), folder_(std::move(folder)), queue_(hub.Listen("recording window", 1 << 16)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingWindow() {
    stop_.store(true);
    thread_.join();
    hub_.Unlisten(queue_);
  }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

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
  std::vector<FrameReport> Frames() const {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }
  // When each frame reached the window, in order.
  std::vector<Clock::time_point> FrameTimes() const {
    std::lock_guard<std::mutex> g(mu_);
    return frame_times_;
  }

 private:
  void Run() {
    StationEvent e;
    while (!stop_.load() || queue_->Waiting() > 0) {
      if (!queue_->WaitPop(e, 20)) continue;
      std::lock_guard<std::mutex> g(mu_);
      switch (e.kind) {
        case StationEventKind::FrameStarted:
          lower_.clear();
          break;
        case StationEventKind::FrameText:
          lower_ += e.text;
          break;
        case StationEventKind::Frame: {
          lower_ = e.frame.text;
          unsigned char shown[4];
          ShowableCheckDigits(e.frame.digits.data(), shown);
          char status[32];
          std::snprintf(status, sizeof status, e.frame.match ? "CRC %04X = %c%c%c%c" : "CRC %04X != %c%c%c%c",
                        static_cast<unsigned>(e.frame.crc), shown[0], shown[1], shown[2], shown[3]);
          e.frame.archived = StoreArchiveEntry(ArchivePath(folder_), e.frame).stored;
          frames_.push_back(e.frame);
          frame_times_.push_back(Clock::now());
          statuses_.emplace_back(status);
          break;
        }
        case StationEventKind::Notice:
          if (e.notice == NoticeKind::TransmitProblem) problems_.emplace_back(Clock::now(), e.text);
          statuses_.push_back(e.text);
          break;
        case StationEventKind::TransmitProgress:
          statuses_.push_back("\xCE\xF1\xF2\xE0\xEB\xEE\xF1\xFC    " + std::to_string(e.count));  // "Осталось"
          break;
        default:
          break;
      }
    }
  }

  EventHub& hub_;
  const std::string folder_;
  std::shared_ptr<ListenerQueue> queue_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string lower_;
  std::vector<std::string> statuses_;
  std::vector<FrameReport> frames_;
  std::vector<Clock::time_point> frame_times_;
  std::vector<std::pair<Clock::time_point, std::string>> problems_;
  std::thread thread_;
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

// One station with its sound threads around its core, shut down in the application's
// order: the settings board the window would publish on is the test's, and so is a
// recording window that also archives every frame in a scratch folder.
struct RunningStation {
  explicit RunningStation(const CoreSetup& setup = {}) : core(setup) {
    StationSettings s = *settings.Latest();
    s.mode_number = setup.mode;
    s.centre_hz = setup.centre_hz;
    s.receivers = setup.receivers;
    settings.Publish(s);
  }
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
    audio.StartDriver();
  }
  void Send(const std::string& text) { core.send_queue().Put(text); }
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

  StationCore core;
  LinkFlags& flags = core.flags();
  SettingsBoard settings;
  ScratchDir dir;
  RecordingWindow window{core.events(), dir.path()};
  StationAudio audio{core, settings};
  int32_t in_state = 0;
  int32_t out_state = 0;
};

}  // namespace systest
