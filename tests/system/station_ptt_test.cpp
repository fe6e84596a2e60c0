// The running station keying a stand-in radio: the rig-control library's dummy
// rig behind its network daemon, started by each test on 127.0.0.1, and the
// private sound server of scripts/with-pulse.sh, whose null sink's monitor
// shows when each sample went out. The rig's PTT state is polled over the
// daemon's protocol with timestamps from the same clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_status.h"
#include "audio/station_audio.h"
#include "platform/sound.h"
#include "rig/ptt.h"
#include "system_test_support.h"
#include "tests/support/rig_daemon.h"
#include "tests/support/tone_spectrum.h"

namespace {

using platform::SoundDirection;
using systest::Clock;
using systest::SecondsSince;
using systest::WaitFor;

double Seconds(Clock::time_point t, Clock::time_point t0) { return std::chrono::duration<double>(t - t0).count(); }

radio::PttConfig CatAt(const std::string& address) {
  radio::PttConfig c;
  c.method = radio::PttMethod::Cat;
  c.rig_model = 2;  // the library's client of its own network daemon
  c.port = address;
  c.timeout_ms = 300;
  return c;
}

// One station with its sound threads and a keying, shut down in the
// application's order.
struct KeyedStation : systest::RunningStation {
  explicit KeyedStation(const radio::PttConfig& config) { audio.SetPtt(radio::MakePtt(config), 50); }
};

// Every answer of the rig to "t": when the question went out, when the answer came.
struct PttSample {
  Clock::time_point asked, answered;
  int state;  // 1, 0, or -1 no answer
};

class PttRecorder {
 public:
  explicit PttRecorder(int port) : thread_([this, port] { Run(port); }) {}
  ~PttRecorder() { Stop(); }
  void Stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<PttSample> samples() {
    std::lock_guard<std::mutex> g(mu_);
    return samples_;
  }
  int Latest() {
    std::lock_guard<std::mutex> g(mu_);
    return samples_.empty() ? -1 : samples_.back().state;
  }

 private:
  void Run(int port) {
    testsupport::RigQuery q(port);
    while (run_) {
      PttSample s;
      s.asked = Clock::now();
      s.state = q.Ptt(300);
      s.answered = Clock::now();
      {
        std::lock_guard<std::mutex> g(mu_);
        samples_.push_back(s);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::atomic<bool> run_{true};
  std::mutex mu_;
  std::vector<PttSample> samples_;
  std::thread thread_;
};

// The null sink's monitor, block by block with the time each read returned.
class MonitorRecorder {
 public:
  MonitorRecorder() {
    stream_ = platform::SoundStream::Open(SoundDirection::Input, -1, {kStationRate, 1, kSamplesPerBlock});
    if (stream_) thread_ = std::thread([this] { Run(); });
  }
  ~MonitorRecorder() { Stop(); }
  bool open() const { return stream_ != nullptr; }
  void Stop() {
    run_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // Every sample heard, full scale 1.0 (after Stop).
  std::vector<double> Samples() const {
    std::vector<double> x;
    for (const Block& b : blocks_)
      for (const int16_t v : b.pcm) x.push_back(v / 32768.0);
    return x;
  }
  // Times of the first and last non-silent sample (a sample is taken to be
  // heard (511 - i) / 8000 s before its block's read returned); false if none.
  bool SoundSpan(Clock::time_point& first, Clock::time_point& last) const {
    bool any = false;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      for (int i = 0; i < kSamplesPerBlock; ++i) {
        if (blocks_[b].pcm[i] == 0) continue;
        const auto t = blocks_[b].read_at - std::chrono::microseconds((kSamplesPerBlock - 1 - i) * 125);
        if (!any) first = t;
        last = t;
        any = true;
      }
    }
    return any;
  }

 private:
  struct Block {
    Clock::time_point read_at;
    std::array<int16_t, kSamplesPerBlock> pcm;
  };
  void Run() {
    Block b;
    while (run_ && stream_->Read(std::span<int16_t>(b.pcm)) == 0) {
      b.read_at = Clock::now();
      blocks_.push_back(b);
    }
  }
  std::unique_ptr<platform::SoundStream> stream_;
  std::atomic<bool> run_{true};
  std::vector<Block> blocks_;  // the recorder's own until Stop
  std::thread thread_;
};

// The radio is keyed before the first non-silent sample reaches the monitor and
// released only after the last one has: the key time is bounded from above by
// the first answer "1", the release time from below by the last "1" asked.
TEST(Keying, TheRigIsKeyedAroundEveryAudibleSample) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  KeyedStation s(CatAt(daemon.address()));
  s.Start();
  ASSERT_EQ(s.out_state, 1);
  s.audio.StopCapture();  // the monitor is recorded here
  MonitorRecorder monitor;
  ASSERT_TRUE(monitor.open());
  PttRecorder rig(daemon.port());

  const auto t0 = Clock::now();
  s.Send("73");
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  ASSERT_TRUE(WaitFor([&] { return !s.Transmitting(); }, 30.0));
  ASSERT_TRUE(WaitFor([&] { return s.sound().ptt_keyed.load() == 0 && rig.Latest() == 0; }, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  rig.Stop();
  monitor.Stop();

  Clock::time_point first, last;
  ASSERT_TRUE(monitor.SoundSpan(first, last)) << "nothing was heard";
  const auto samples = rig.samples();
  const PttSample* first_on = nullptr;
  const PttSample* last_on = nullptr;
  for (const auto& p : samples) {
    ASSERT_NE(p.state, -1) << "the rig stopped answering";
    if (p.state == 1) {
      if (first_on == nullptr) first_on = &p;
      last_on = &p;
    }
  }
  ASSERT_NE(first_on, nullptr) << "never keyed";
  // Keyed in one stretch: no "0" between the first and the last "1".
  for (const PttSample* p = first_on; p != last_on; ++p) EXPECT_EQ(p->state, 1);
  EXPECT_EQ(samples.back().state, 0);

  const double lead = Seconds(first, first_on->answered);
  const double tail = Seconds(last_on->asked, last);
  EXPECT_GT(lead, 0.0) << "first sound before the key was confirmed";
  EXPECT_GT(tail, 0.0) << "released before the last sound";
  std::printf("[ figures ] key confirmed at %.3f s, first sound %.3f s, last sound %.3f s, last keyed %.3f s: "
              "lead >= %.0f ms, tail >= %.0f ms (%zu rig polls)\n",
              Seconds(first_on->answered, t0), Seconds(first, t0), Seconds(last, t0), Seconds(last_on->asked, t0),
              lead * 1000, tail * 1000, samples.size());
  RecordProperty("lead_ms", std::to_string(lead * 1000));
  RecordProperty("tail_ms", std::to_string(tail * 1000));
  EXPECT_EQ(s.sound().ptt_failures.load(), 0);
}

// The tune carrier through the loopback: one line at the centre (nothing else within
// 40 dB of it), the rig keyed while it sounds and released after, nothing archived
// although the station's receiver heard all of it.
TEST(Keying, TheTuneCarrierIsOneLineAtTheCentreKeyedAroundItAndNeverArchived) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  KeyedStation s(CatAt(daemon.address()));
  s.Choose([](StationSettings& st) { st.centre_hz = 1234; });
  s.Start();
  ASSERT_EQ(s.out_state, 1);
  MonitorRecorder monitor;
  ASSERT_TRUE(monitor.open());
  PttRecorder rig(daemon.port());

  s.tx().tune_requested = 1;
  ASSERT_TRUE(WaitFor([&] { return s.tx().tuning.load() == 1 && rig.Latest() == 1; }, 5.0));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the carrier's length is what is measured
  s.tx().tune_requested = 0;
  ASSERT_TRUE(WaitFor([&] { return s.tx().tuning.load() == 0 && s.sound().ptt_keyed.load() == 0; }, 5.0));
  ASSERT_TRUE(WaitFor([&] { return rig.Latest() == 0; }, 5.0));
  rig.Stop();
  monitor.Stop();

  const std::vector<double> x = monitor.Samples();
  const auto loud = [](double v) { return std::abs(v) > 0.01; };
  const auto first = std::find_if(x.begin(), x.end(), loud);
  const auto last = std::find_if(x.rbegin(), x.rend(), loud);
  ASSERT_NE(first, x.end()) << "nothing was heard";
  const std::ptrdiff_t heard = (x.rend() - last) - (first - x.begin());
  ASSERT_GT(heard, 3 * kStationRate / 2) << "the carrier was shorter than 1.5 s";
  // One second from its middle.
  const auto middle = first + heard / 2 - kStationRate / 2;
  const std::vector<double> second(middle, middle + kStationRate);
  const testsupport::ToneSpectrum spectrum = testsupport::AnalyseTone(second, kStationRate, 1.0, 4.0);
  EXPECT_NEAR(spectrum.peak_hz, 1234.0, 2.0);
  EXPECT_LT(spectrum.worst_other_dbc, -40.0);
  std::printf("[ figures ] tune carrier: %.2f s heard, peak at %.2f Hz, strongest other line %.1f dBc\n",
              static_cast<double>(heard) / kStationRate, spectrum.peak_hz, spectrum.worst_other_dbc);

  // Keyed in one stretch around it.
  const auto samples = rig.samples();
  int changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) changes += samples[i].state != samples[i - 1].state;
  EXPECT_LE(changes, 2);
  EXPECT_EQ(samples.back().state, 0);
  EXPECT_EQ(s.sound().ptt_failures.load(), 0);
  // Never archived, no verdict shown.
  s.Shutdown();
  EXPECT_FALSE(std::filesystem::exists(ArchivePath(s.dir.path())) &&
               std::filesystem::file_size(ArchivePath(s.dir.path())) > 0);
  for (const std::string& status : s.window.Statuses()) EXPECT_EQ(status.find("CRC"), std::string::npos) << status;
}

// Keyed, then the transmission ends early ("Стоп", or the server killed: no
// output) or the station shuts down mid-transmission: the rig is released each
// way. The server goes last: it stays gone for the rest of this process.
TEST(Keying, ReleasedWhenTheTransmissionEndsEarlyOrTheStationCloses) {
  enum class End { Stop, Closed, ServerKilled };
  for (const End end : {End::Stop, End::Closed, End::ServerKilled}) {
    const char* name = end == End::Stop ? "stopped" : end == End::Closed ? "station closed" : "server killed";
    SCOPED_TRACE(name);
    testsupport::RigDaemon daemon;
    ASSERT_TRUE(daemon.started());
    testsupport::RigQuery rig(daemon.port());
    auto s = std::make_unique<KeyedStation>(CatAt(daemon.address()));
    s->Start();
    ASSERT_EQ(s->out_state, 1);
    s->Send("UA3ABC 73 UA3ABC 73");
    ASSERT_TRUE(WaitFor([&] { return rig.Ptt() == 1; }, 5.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(s->Transmitting());
    const auto t0 = Clock::now();
    if (end == End::Stop) {
      s->tx().stop_requested = 1;
      EXPECT_TRUE(WaitFor([&] { return rig.Ptt() == 0; }, 5.0));
      EXPECT_FALSE(s->Transmitting());
      EXPECT_EQ(s->tx().aborts.load(), 0);
    } else if (end == End::ServerKilled) {
      const pid_t server = systest::ServerPid();
      ASSERT_GT(server, 0) << "run through scripts/with-pulse.sh";
      ASSERT_EQ(::kill(server, SIGKILL), 0);
      EXPECT_TRUE(WaitFor([&] { return rig.Ptt() == 0; }, 5.0));
      EXPECT_GE(s->tx().aborts.load(), 1);
    } else {
      const double took = s->Shutdown();
      EXPECT_LT(took, 30.0);
      EXPECT_EQ(rig.Ptt(), 0);
    }
    std::printf("[ figures ] %s: released after %.3f s\n", name, SecondsSince(t0));
    s.reset();
    EXPECT_EQ(rig.Ptt(), 0);
  }
}

// A rig that is not there, dies or stops answering while keyed: the
// transmission goes out all the same, nothing hangs, and the status bar says
// that the keying failed.
TEST(Keying, ARigThatDoesNotAnswerNeitherHoldsNorHangsAnything) {
  enum class Fault { ClosedPort, FrozenBefore, Killed, Frozen };
  for (const Fault fault : {Fault::ClosedPort, Fault::FrozenBefore, Fault::Killed, Fault::Frozen}) {
    const char* name = fault == Fault::ClosedPort     ? "closed port"
                       : fault == Fault::FrozenBefore ? "daemon frozen before the press"
                       : fault == Fault::Killed       ? "daemon killed mid-transmission"
                                                      : "daemon frozen mid-transmission";
    SCOPED_TRACE(name);
    const bool dies = fault == Fault::Killed || fault == Fault::Frozen;
    testsupport::RigDaemon daemon;
    ASSERT_TRUE(daemon.started());
    const std::string address = fault == Fault::ClosedPort
                                    ? "127.0.0.1:" + std::to_string(testsupport::FreeLocalPort())
                                    : daemon.address();
    if (fault == Fault::FrozenBefore) daemon.Freeze();
    auto station = std::make_unique<KeyedStation>(CatAt(address));
    KeyedStation& s = *station;
    s.Start();
    ASSERT_EQ(s.out_state, 1);
    const auto t0 = Clock::now();
    s.Send("73");
    ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
    if (dies) {
      testsupport::RigQuery rig(daemon.port());
      ASSERT_TRUE(WaitFor([&] { return rig.Ptt() == 1; }, 5.0));
      if (fault == Fault::Killed) {
        daemon.Kill();
      } else {
        daemon.Freeze();
      }
    }
    ASSERT_TRUE(WaitFor([&] { return !s.Transmitting(); }, 30.0));
    const double air = SecondsSince(t0);
    // Shown as a problem of the transmission, with the reason: at once when the rig
    // could not be keyed, at the release when it went away meanwhile.
    const std::string failed = "\xCE\xF8\xE8\xE1\xEA\xE0 PTT: ";  // "Ошибка PTT: "
    EXPECT_TRUE(WaitFor([&] { return s.window.ProblemShownAt(failed).has_value(); }, 5.0));
    if (!dies) {
      const double shown = std::chrono::duration<double>(*s.window.ProblemShownAt(failed) - t0).count();
      EXPECT_LT(shown, air);
      std::printf("[ figures ] %s: \"Ошибка PTT\" shown %.2f s after the press\n", name, shown);
    }
    EXPECT_GE(s.sound().ptt_failures.load(), 1);
    EXPECT_EQ(s.tx().aborts.load(), 0);  // sent whole
    EXPECT_GT(s.tx().audio.save.load(), 10);
    const int blocks = s.tx().audio.save.load();
    // Shutdown and the station's end, the keying's last release included.
    const auto t1 = Clock::now();
    const double shutdown = s.Shutdown();
    station.reset();
    const double took = SecondsSince(t1);
    EXPECT_LT(took, 3.0);
    std::printf("[ figures ] %s: transmission of %d blocks ended after %.2f s, shutdown %.3f s, end %.3f s\n", name,
                blocks, air, shutdown, took - shutdown);
  }
}

}  // namespace
