// What the PulseAudio backend of platform/sound.h has beyond the contract, against the
// private server of scripts/with-pulse.sh (sinks "Loopback" (default) and "Second",
// sources their monitors): the server's own device names and order, a chirp heard bit
// for bit on the monitor of the sink it was played on and not on the other one, no
// server, a server killed or frozen under live streams.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/sound.h"

namespace {

using namespace platform;
using Block = std::vector<std::int16_t>;

constexpr int kSoundRate = 8000;  // the station's format: mono, 512-sample blocks
constexpr int kSoundBlock = 512;
constexpr SoundFormat kFormat{kSoundRate, 1, kSoundBlock};

// Every sound call here must finish: a hang ends the whole run with a message.
template <class F>
auto Within(int seconds, F&& f) {
  auto task = std::async(std::launch::async, std::forward<F>(f));
  if (task.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "sound call still blocked after %d s\n", seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  return task.get();
}

// A chirp from 300 to 2500 Hz: no two stretches look alike, so the alignment is unique.
Block Chirp(int samples) {
  Block out(static_cast<std::size_t>(samples));
  double phase = 0.0;
  for (int n = 0; n < samples; ++n) {
    const double f = 300.0 + 2200.0 * n / samples;
    phase += 2.0 * M_PI * f / kSoundRate;
    out[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
  }
  return out;
}

// Plays `sent` on output `out` while recording `blocks` blocks from input `in`.
Block PlayAndRecord(int out, int in, const Block& sent, int blocks) {
  auto capture = SoundStream::Open(SoundDirection::Input, in, kFormat);
  auto playback = SoundStream::Open(SoundDirection::Output, out, kFormat);
  EXPECT_NE(capture, nullptr);
  EXPECT_NE(playback, nullptr);
  if (!capture || !playback) return {};
  Block heard(static_cast<std::size_t>(blocks) * kSoundBlock);
  Block first(kSoundBlock);
  EXPECT_EQ(capture->Read(first), 0);  // recording runs before anything is played
  std::thread reader([&] {
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(capture->Read(std::span(heard).subspan(static_cast<std::size_t>(b) * kSoundBlock, kSoundBlock)), 0);
    }
  });
  for (std::size_t at = 0; at < sent.size(); at += kSoundBlock) {
    EXPECT_EQ(playback->Write(std::span(sent).subspan(at, kSoundBlock)), 0);
  }
  const Block silence(kSoundBlock, 0);
  EXPECT_EQ(playback->Write(silence), 0);
  EXPECT_EQ(playback->Drain(), 0);
  reader.join();
  return heard;
}

// Where `sent` starts in `heard`, bit for bit; nullopt when it is not there whole.
std::optional<std::size_t> FindExact(const Block& heard, const Block& sent) {
  if (heard.size() < sent.size()) return std::nullopt;
  for (std::size_t at = 0; at + sent.size() <= heard.size(); ++at) {
    if (std::equal(sent.begin(), sent.end(), heard.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
  return std::nullopt;
}

double Rms(const Block& b) {
  double sum = 0;
  for (std::int16_t s : b) sum += double(s) * s;
  return b.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(b.size()));
}

TEST(SoundPulse, ListsAreTheServersDevicesInOrderWithDescriptions) {
  const auto outputs = Within(10, [] { return ListSoundDevices(SoundDirection::Output); });
  const auto inputs = Within(10, [] { return ListSoundDevices(SoundDirection::Input); });
  EXPECT_EQ(outputs, (std::vector<std::string>{"Loopback", "Second"}));
  EXPECT_EQ(inputs, (std::vector<std::string>{"Monitor of Loopback", "Monitor of Second"}));
}

TEST(SoundPulse, DevicesByPositionAreTheOnesInTheList) {
  const Block sent = Chirp(8 * kSoundBlock);
  // Second sink, heard on its monitor (position 1) and not on the first one's.
  const Block heard = Within(30, [&] { return PlayAndRecord(1, 1, sent, 24); });
  EXPECT_TRUE(FindExact(heard, sent).has_value());
  const Block elsewhere = Within(30, [&] { return PlayAndRecord(1, 0, sent, 24); });
  EXPECT_EQ(Rms(elsewhere), 0.0);
}

TEST(SoundPulse, WithoutAServerListsAreEmptyAndOpeningFails) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/veskor/pulse.sock", 1);
  EXPECT_TRUE(Within(10, [] { return ListSoundDevices(SoundDirection::Input); }).empty());
  EXPECT_TRUE(Within(10, [] { return ListSoundDevices(SoundDirection::Output); }).empty());
  for (int device : {-1, 0}) {
    EXPECT_EQ(Within(10, [&] { return SoundStream::Open(SoundDirection::Output, device, kFormat); }), nullptr);
    EXPECT_EQ(Within(10, [&] { return SoundStream::Open(SoundDirection::Input, device, kFormat); }), nullptr);
  }
  if (saved != nullptr) {
    ::setenv("PULSE_SERVER", restore.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
}

// Runs in a CTest entry of its own: it kills the server that with-pulse.sh started.
// The server of scripts/with-pulse.sh and a capture and a playback stream on its
// default devices that have moved four blocks, for the tests that then hurt the server.
struct LiveStreams {
  pid_t server = 0;
  std::unique_ptr<SoundStream> capture;
  std::unique_ptr<SoundStream> playback;
  Block tone = Chirp(kSoundBlock);
  Block block = Block(kSoundBlock);
};

void OpenLiveStreams(LiveStreams& s) {
  const char* pid_text = std::getenv("VESKOR_PULSE_PID");
  ASSERT_NE(pid_text, nullptr) << "run through scripts/with-pulse.sh";
  s.server = static_cast<pid_t>(std::atoi(pid_text));
  s.capture = SoundStream::Open(SoundDirection::Input, -1, kFormat);
  s.playback = SoundStream::Open(SoundDirection::Output, -1, kFormat);
  ASSERT_NE(s.capture, nullptr);
  ASSERT_NE(s.playback, nullptr);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(s.playback->Write(s.tone), 0);
    ASSERT_EQ(s.capture->Read(s.block), 0);
  }
}

// How many calls succeed before the first error; -1 when none fails in 1000.
template <class F>
int CallsUntilError(F&& call) {
  for (int i = 0; i < 1000; ++i) {
    if (call() != 0) return i;
  }
  return -1;
}

TEST(SoundPulse, ServerDiesMidStreamAndBothStreamsEndWithAnError) {
  LiveStreams s;
  ASSERT_NO_FATAL_FAILURE(OpenLiveStreams(s));
  const pid_t server = s.server;
  auto& capture = s.capture;
  auto& playback = s.playback;
  const Block& tone = s.tone;
  Block& block = s.block;
  ASSERT_EQ(::kill(server, SIGKILL), 0);

  // Whatever was already on its way may still arrive; then the error, within seconds.
  const auto calls_until_error = [](auto&& call) { return CallsUntilError(call); };
  EXPECT_GE(Within(10, [&] { return calls_until_error([&] { return capture->Read(block); }); }), 0);
  EXPECT_GE(Within(10, [&] { return calls_until_error([&] { return playback->Write(tone); }); }), 0);
  EXPECT_EQ(capture->Read(block), -1);
  EXPECT_EQ(playback->Write(tone), -1);
  EXPECT_EQ(playback->Drain(), -1);
  EXPECT_TRUE(Within(10, [] { return ListSoundDevices(SoundDirection::Output); }).empty());
  EXPECT_EQ(Within(10, [] { return SoundStream::Open(SoundDirection::Output, -1, kFormat); }), nullptr);
  Within(10, [&] {
    capture.reset();
    playback.reset();
    return 0;
  });
}

// Runs in a CTest entry of its own: it stops the server (SIGSTOP) and lets it go on. A
// frozen server must not hold any call for longer than the stall time.
TEST(SoundPulse, ServerFrozenEndsEveryCallAndOpensAgainWhenItContinues) {
  LiveStreams s;
  ASSERT_NO_FATAL_FAILURE(OpenLiveStreams(s));
  const pid_t server = s.server;
  auto& capture = s.capture;
  auto& playback = s.playback;
  const Block& tone = s.tone;
  Block& block = s.block;
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resume{server};

  // What the client library already holds may still come; then the calls end.
  const auto calls_until_error = [](auto&& call) { return CallsUntilError(call); };
  EXPECT_GE(Within(10, [&] { return calls_until_error([&] { return capture->Read(block); }); }), 0);
  EXPECT_GE(Within(10, [&] { return calls_until_error([&] { return playback->Write(tone); }); }), 0);
  EXPECT_EQ(playback->Drain(), -1);
  SoundOpenError why = SoundOpenError::None;
  EXPECT_EQ(Within(10, [&] { return SoundStream::Open(SoundDirection::Output, -1, kFormat, &why); }), nullptr);
  EXPECT_EQ(why, SoundOpenError::NoServer);
  EXPECT_TRUE(Within(10, [] { return ListSoundDevices(SoundDirection::Input); }).empty());
  Within(10, [&] {  // closing does not wait on the frozen server
    capture.reset();
    playback.reset();
    return 0;
  });

  ASSERT_EQ(::kill(server, SIGCONT), 0);
  const Block sent = Chirp(8 * kSoundBlock);
  const Block heard = Within(30, [&] { return PlayAndRecord(-1, -1, sent, 24); });
  EXPECT_TRUE(FindExact(heard, sent).has_value()) << "rms heard " << Rms(heard);
}

TEST(SoundPulse, OpenSaysWhenNoServerAnswers) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/veskor/pulse.sock", 1);
  SoundOpenError why = SoundOpenError::None;
  EXPECT_EQ(Within(10, [&] { return SoundStream::Open(SoundDirection::Input, 0, kFormat, &why); }), nullptr);
  EXPECT_EQ(why, SoundOpenError::NoServer);
  ::setenv("PULSE_SERVER", restore.c_str(), 1);
}

}  // namespace
