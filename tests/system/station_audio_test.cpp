// The running station with its real threads against a private sound server
// (scripts/with-pulse.sh): output on the null sink "Loopback", input on its
// monitor, so the station hears its own transmissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_status.h"
#include "audio/station_audio.h"
#include "link/archive.h"
#include "link/check_value.h"
#include "modem/modem.h"
#include "platform/sound.h"
#include "system_test_support.h"

namespace {

using platform::SoundDirection;
using systest::Clock;
using systest::SecondsSince;
using systest::WaitFor;

// Latin, Cyrillic (Windows-1251) and digits.
const std::string kText = "UA3ABC \xCF\xF0\xE8\xE2\xE5\xF2 +7 495 123-45-67";

std::string Hex4(uint16_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "%04X", static_cast<unsigned>(v));
  return s;
}

std::string VerdictFor(const std::string& text) {
  const std::string d =
      Hex4(Crc16X25(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  return "CRC " + d + " = " + d;
}

using systest::RunningStation;

// --- the station hears itself ---------------------------------------------

TEST(StationOnAir, HearsItsOwnMessageWithItsCheckAndOneArchiveEntry) {
  RunningStation s;
  s.Start();
  ASSERT_EQ(s.in_state, 1);
  ASSERT_EQ(s.out_state, 1);
  const std::string verdict = VerdictFor(kText);

  const auto t0 = Clock::now();
  s.Send(kText);
  double tx_start = -1, tx_end = -1, indicator_off = -1, verdict_at = -1;
  const bool done = WaitFor(
      [&] {
        const double t = SecondsSince(t0);
        if (tx_start < 0 && s.Transmitting()) tx_start = t;
        if (tx_start >= 0 && tx_end < 0 && !s.Transmitting()) tx_end = t;
        if (tx_end >= 0 && indicator_off < 0 && s.flags.transmitting.load() == 0) indicator_off = t;
        if (verdict_at < 0 && s.window.HasStatus(verdict)) verdict_at = t;
        // The verdict is shown before the entry is archived and receiving falls.
        return indicator_off >= 0 && verdict_at >= 0 && s.flags.receiving.load() == 0;
      },
      60.0);
  ASSERT_TRUE(done) << "lower pane: \"" << s.window.Lower() << "\"";

  EXPECT_EQ(s.window.Lower(), kText);
  EXPECT_EQ(s.flags.last_frame_passed.load(), 1);
  EXPECT_EQ(s.flags.receiving.load(), 0);
  const std::string archive = systest::ReadFile(ArchivePath(s.dir.path()));
  EXPECT_EQ(systest::CountOf(archive, systest::kSuccess), 1);
  EXPECT_EQ(systest::CountOf(archive, kText), 1);
  // Twelve link ticks of 100 ms hold the indicator after the modem is done.
  EXPECT_GT(indicator_off - tx_end, 0.9);
  EXPECT_LT(indicator_off - tx_end, 2.5);

  // Every published transmit block is played once: the air time.
  const double air = s.tx().audio.save.load() * kSamplesPerBlock / 8000.0;
  std::printf("[ figures ] air time %.2f s (%d blocks); request to verdict %.2f s; "
              "transmitter end to indicator off %.2f s\n",
              air, s.tx().audio.save.load(), verdict_at, indicator_off - tx_end);
  RecordProperty("air_time_s", std::to_string(air));
  RecordProperty("request_to_verdict_s", std::to_string(verdict_at));
}

// "Стоп" (TransmitPath::stop_requested) a few seconds into a long message: the playback side
// ends it before the next block, drops the rest of the frame, and reports the end once;
// the receiving side closes the cut frame without a pass.
TEST(StationOnAir, StopEndsALongMessageAtTheNextBlockAndNoPassFollows) {
  RunningStation s;
  s.Start();
  ASSERT_EQ(s.in_state, 1);
  ASSERT_EQ(s.out_state, 1);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "STOP TEST " + std::to_string(i) + " ";
  s.Send(text);
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(s.Transmitting());
  ASSERT_GT(s.tx().codes.Waiting(), 0);

  const int32_t ends = s.tx().ends.load();
  const int32_t blocks = s.tx().audio.save.load();
  s.tx().stop_requested = 1;
  ASSERT_TRUE(WaitFor([&] { return !s.Transmitting(); }, 2.0));
  // At most the block being made when the request came.
  EXPECT_LE(s.tx().audio.save.load() - blocks, 1);
  EXPECT_EQ(s.tx().codes.Waiting(), 0);
  EXPECT_TRUE(WaitFor([&] { return s.tx().ends.load() == ends + 1; }, 1.0));
  EXPECT_EQ(s.tx().stop_requested.load(), 0);
  EXPECT_EQ(s.tx().aborts.load(), 0);  // not counted as a lost output
  // Idle again after the hold-off; the cut frame is closed as a failure.
  EXPECT_TRUE(WaitFor([&] { return s.flags.transmitting.load() == 0; }, 3.0));
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const std::string& st : s.window.Statuses())
          if (st.find(" != ") != std::string::npos) return s.flags.receiving.load() == 0;
        return false;
      },
      20.0));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(s.flags.last_frame_passed.load(), 0);
  EXPECT_EQ(s.tx().ends.load(), ends + 1);
  const std::string archive = systest::ReadFile(ArchivePath(s.dir.path()));
  EXPECT_EQ(systest::CountOf(archive, systest::kSuccess), 0);
  EXPECT_EQ(systest::CountOf(archive, "STOP TEST 30"), 0);

  // The station sends again as usual.
  const std::string verdict = VerdictFor(kText);
  s.Send(kText);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(verdict) && s.flags.receiving.load() == 0; }, 60.0));
  // The deep receiver has the frame before the closing marker tones have
  // played out: the transmission's end may come after the verdict.
  EXPECT_TRUE(WaitFor([&] { return s.tx().ends.load() == ends + 2; }, 5.0));
}

// Another mode and centre chosen during a transmission: the modem in use stays until the
// transmission and its hold-off are over (the message still comes back), then a new one
// takes over both directions, and the next message comes back at the new centre. The
// waterfall's rows, made from the captured audio, show it there.
TEST(StationOnAir, ModeAndCentreChangedWhileRunningApplyBetweenTransmissions) {
  RunningStation s;
  s.Start();
  ASSERT_EQ(s.in_state, 1);
  ASSERT_EQ(s.out_state, 1);
  const CoreSetup first = s.core.AppliedSetup();
  EXPECT_EQ(first.mode, 102u);

  const std::string one = "first 1500";
  s.Send(one);
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  s.Choose([](StationSettings& c) {
    c.mode_number = 101;  // 8 tones in 500 Hz
    c.centre_hz = 1000;
  });
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(VerdictFor(one)); }, 60.0)) << s.window.Lower();
  // Until the hold-off ends, the modem is the one the transmission started on.
  while (s.flags.transmitting.load() != 0) {
    EXPECT_EQ(s.core.AppliedSetup(), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WaitFor([&] { return !(s.core.AppliedSetup() == first); }, 2.0));
  EXPECT_EQ(s.core.AppliedSetup().centre_hz, 1000.0);
  EXPECT_EQ(s.core.AppliedSetup().mode, 101u);

  const std::string two = "second 1000";
  s.audio.waterfall_rows().Drain();
  s.Send(two);
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  // Two seconds into the transmission: the loudest bins lie within the new band.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  s.audio.waterfall_rows().Drain();
  WaterfallRow row{};
  ASSERT_TRUE(WaitFor([&] { return s.audio.waterfall_rows().Pop(row); }, 2.0));
  int loudest = 0;
  for (int i = 1; i < kWaterfallBins; ++i)
    if (row.level[static_cast<size_t>(i)] > row.level[static_cast<size_t>(loudest)]) loudest = i;
  EXPECT_NEAR(WaterfallBinHz(loudest), 1000.0, 260.0);
  EXPECT_GT(row.peak_dbfs, -20.0f);
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(VerdictFor(two)); }, 60.0)) << s.window.Lower();
  EXPECT_EQ(s.window.Lower(), two);
}

// Playback closed right after the transmitter ended: what was still on the
// transmit ring and in the server reaches the air before the device closes.
TEST(StationOnAir, TailOfATransmissionIsPlayedWhenPlaybackCloses) {
  RunningStation s;
  s.Start(-1, -1);
  ASSERT_EQ(s.out_state, 1);
  s.audio.StopCapture();  // the test records the monitor itself

  std::atomic<bool> recording{true};
  std::vector<int16_t> heard;
  heard.reserve(8000 * 60);
  auto monitor = platform::SoundStream::Open(SoundDirection::Input, -1, {kStationRate, 1, kSamplesPerBlock});
  ASSERT_NE(monitor, nullptr);
  std::thread recorder([&] {
    std::vector<int16_t> block(kSamplesPerBlock);
    while (recording.load() && monitor->Read(std::span<int16_t>(block)) == 0) {
      heard.insert(heard.end(), block.begin(), block.end());
    }
  });

  s.Send("73");
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  ASSERT_TRUE(WaitFor([&] { return !s.Transmitting(); }, 30.0));
  EXPECT_EQ(s.audio.StopPlayback(), 1);
  s.Shutdown();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  recording = false;
  recorder.join();

  const int published = s.tx().audio.save.load();
  std::size_t first = heard.size(), last = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] != 0) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, heard.size()) << "nothing was heard";
  // Everything published is sound up to the closing silence, which begins in
  // the last block at the latest (a few zero samples may sit at either edge).
  // Closing without playing out loses the ring's blocks, without draining the
  // server's last block.
  const long span = static_cast<long>(last - first + 1);
  EXPECT_GE(span, static_cast<long>(published - 1) * kSamplesPerBlock - 32)
      << "published " << published << " blocks";
  EXPECT_LE(span, static_cast<long>(published) * kSamplesPerBlock);
  std::printf("[ figures ] heard %ld samples of sound, %d blocks published\n", span, published);
}

// --- device faults ---------------------------------------------------------

TEST(DeviceFaults, NoServerOpensNothingAndNothingHangs) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent-veskor/pulse.sock", 1);
  EXPECT_TRUE(platform::ListSoundDevices(SoundDirection::Input).empty());
  EXPECT_TRUE(platform::ListSoundDevices(SoundDirection::Output).empty());

  RunningStation s;
  const auto t0 = Clock::now();
  s.Start();
  EXPECT_LT(SecondsSince(t0), 1.5);
  EXPECT_EQ(s.in_state, 0);
  EXPECT_EQ(s.out_state, 0);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(kSoundLostText); }, 5.0));

  // A request cannot be played: the transmission ends at once, with its reason,
  // and nothing of it waits on the rings.
  s.Send(kText);
  ASSERT_TRUE(WaitFor([&] { return s.tx().aborts.load() == 1; }, 5.0));
  EXPECT_EQ(s.tx().running.load(), 0);
  ASSERT_TRUE(WaitFor([&] { return s.flags.transmitting.load() == 0; }, 5.0));
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(kTransmissionCutText); }, 5.0));
  EXPECT_EQ(s.tx().codes.Waiting(), 0);
  EXPECT_EQ(s.tx().audio.Waiting(), 0);

  EXPECT_EQ(s.audio.StopPlayback(), 0);
  EXPECT_EQ(s.audio.StopCapture(), 0);
  EXPECT_LT(s.Shutdown(), 1.0);
}

// Runs a pactl command against the private server; its first line of output.
std::string Pactl(const std::string& args) {
  std::string out;
  if (std::FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p) != nullptr) out = line;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A rig's sound card plugged in: a null sink "rig" like the loopback; the module's number.
std::string PlugInRigCard() {
  return Pactl("load-module module-null-sink sink_name=rig rate=8000 channels=1 format=s16le norewinds=1 "
               "sink_properties=device.description=Rig");
}

// The chosen devices are not in the server's list (the rig's card unplugged): each is
// said missing by its name, nothing is opened in its place, a message asked for is
// dropped and the default output (the other device there is) stays silent. Plugged in
// again, the card is found and used without help.
TEST(DeviceFaults, AMissingDeviceIsSaidAndNothingPlaysIntoAnother) {
  RunningStation s;
  s.Choose([](StationSettings& c) {
    c.input_device_name = "Monitor of Rig";
    c.output_device_name = "Rig";
  });
  s.Start(-1, -1, "rig.monitor", "rig");
  EXPECT_EQ(s.in_state, 0);
  EXPECT_EQ(s.out_state, 0);
  EXPECT_EQ(s.sound().input.load(), kSoundMissing);
  EXPECT_EQ(s.sound().output.load(), kSoundMissing);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(DevicesMissingText("Rig", "Monitor of Rig")); }, 5.0));
  EXPECT_FALSE(s.window.HasStatus(kSoundLostText));

  // What the default output plays, heard while a message is asked for: silence.
  auto monitor = platform::SoundStream::Open(SoundDirection::Input, platform::kDefaultSoundDevice,
                                             platform::SoundFormat{kStationRate, 1, kSamplesPerBlock});
  ASSERT_NE(monitor, nullptr);
  s.Send(kText);
  ASSERT_TRUE(WaitFor([&] { return s.tx().aborts.load() == 1; }, 5.0));
  std::vector<int16_t> block(kSamplesPerBlock);
  int loudest = 0;
  for (int b = 0; b < 40; ++b) {  // 2.6 s, longer than the marker tones a transmission opens with
    ASSERT_EQ(monitor->Read(block), 0);
    for (int16_t v : block) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
  }
  EXPECT_EQ(loudest, 0) << "the default output played something";
  EXPECT_EQ(s.tx().audio.Waiting(), 0);

  // Plugged in: found by its name, used, and the station hears itself through it.
  const std::string module = PlugInRigCard();
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(WaitFor([&] { return s.sound().output.load() == kSoundUp && s.sound().input.load() == kSoundUp; }, 15.0));
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(kSoundBackText); }, 5.0));
  const std::string text = "via the rig's card 73";
  s.Send(text);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(VerdictFor(text)); }, 60.0))
      << "lower pane: \"" << s.window.Lower() << "\"";

  // Unplugged while in use: its streams end, it is said missing again (not "no
  // server"), and the server does not move them to the default device.
  Pactl("unload-module " + module);
  EXPECT_TRUE(WaitFor([&] { return s.sound().output.load() == kSoundMissing; }, 10.0));
  EXPECT_TRUE(WaitFor([&] { return s.sound().input.load() == kSoundMissing; }, 10.0));
  // Said alone or with the input's, as the two streams end at one poll or two.
  EXPECT_TRUE(WaitFor([&] {
    return s.window.HasStatus(DeviceMissingText(false, "Rig")) ||
           s.window.HasStatus(DevicesMissingText("Rig", "Monitor of Rig"));
  }, 5.0));
  EXPECT_FALSE(s.window.HasStatus(kSoundLostText));
  EXPECT_EQ(s.audio.capture_control.device_id, "rig.monitor");  // the choice is kept
  EXPECT_LT(s.Shutdown(), 2.0);
}

// A position the server does not list (an old settings file, no id) is missing as well:
// the default device is not opened in its place.
TEST(DeviceFaults, APositionBeyondTheListIsMissingNotTheDefault) {
  const int inputs = static_cast<int>(platform::ListSoundDevices(SoundDirection::Input).size());
  ASSERT_GT(inputs, 0);
  RunningStation s;
  s.Start(inputs + 5, 999);
  EXPECT_EQ(s.in_state, 0);
  EXPECT_EQ(s.out_state, 0);
  EXPECT_EQ(s.sound().output.load(), kSoundMissing);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(DevicesMissingText("#1000", "#" + std::to_string(inputs + 6))); }, 5.0));
  s.Send(kText);
  EXPECT_TRUE(WaitFor([&] { return s.tx().aborts.load() == 1; }, 5.0));
  // A second start of a direction without a stream replaces its thread.
  EXPECT_EQ(s.audio.StartCapture(-1), 1);
  EXPECT_EQ(s.sound().input.load(), kSoundUp);
}

// Kills the server while the station transmits and waits until both sound
// threads have ended their streams.
void KillServerMidTransmission(RunningStation& s) {
  const pid_t server = systest::ServerPid();
  ASSERT_GT(server, 0) << "run through scripts/with-pulse.sh";
  s.Start();
  ASSERT_EQ(s.in_state, 1);
  ASSERT_EQ(s.out_state, 1);
  s.Send(kText);
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  EXPECT_TRUE(WaitFor(
      [&] { return s.audio.capture_control.state.load() == 0 && s.audio.playback_control.state.load() == 0; },
      10.0));
}

TEST(DeviceFaults, ServerKilledDuringTransmissionEndsTheStreamsAndCloseIsQuick) {
  RunningStation s;
  KillServerMidTransmission(s);
  if (HasFatalFailure()) return;
  const double took = s.Shutdown();
  std::printf("[ figures ] shutdown after the server died: %.3f s\n", took);
  EXPECT_LT(took, 1.0);
}

// What the station shows and does when it loses its server mid-transmission:
// the transmission ends and is never resumed, the loss is shown.
void ExpectTransmissionCut(RunningStation& s) {
  ASSERT_TRUE(WaitFor([&] { return s.tx().aborts.load() >= 1; }, 10.0));
  EXPECT_EQ(s.tx().running.load(), 0);
  EXPECT_TRUE(WaitFor([&] { return s.flags.transmitting.load() == 0; }, 5.0));
  EXPECT_EQ(s.tx().codes.Waiting(), 0);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(kTransmissionCutText); }, 5.0));
}

TEST(DeviceFaults, DevicesChosenAfterTheServerReturnsWorkAgain) {
  RunningStation s;
  KillServerMidTransmission(s);
  if (HasFatalFailure()) return;
  ExpectTransmissionCut(s);

  systest::RestartedServer server;
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(WaitFor([] { return systest::DevicePosition(SoundDirection::Output, "Second") >= 0; }, 10.0));
  // The second sink and its monitor, chosen by position in the lists.
  const int out = systest::DevicePosition(SoundDirection::Output, "Second");
  const int in = systest::DevicePosition(SoundDirection::Input, "Monitor of Second");
  ASSERT_GE(in, 0);
  s.Choose([&](StationSettings& c) {
    c.output_device = out;
    c.input_device = in;
  });
  // The threads may find the returned server on their own first; the choice
  // then replaces those streams.
  ASSERT_TRUE(WaitFor(
      [&] {
        return s.audio.capture_control.device.load() == in && s.audio.playback_control.device.load() == out &&
               s.audio.capture_control.state.load() == 1 && s.audio.playback_control.state.load() == 1;
      },
      10.0));

  // The interrupted transmission does not come back on the new output.
  EXPECT_EQ(s.flags.transmitting.load(), 0);
  EXPECT_EQ(s.tx().running.load(), 0);

  const std::string text = "QSL 599 \xF1\xEF\xE0\xF1\xE8\xE1\xEE 73";
  s.Send(text);
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(VerdictFor(text)); }, 60.0))
      << "lower pane: \"" << s.window.Lower() << "\"";
  EXPECT_EQ(s.window.Lower(), text);
  EXPECT_LT(s.Shutdown(), 3.0);
}

// The server dies 1.5 s into a transmission and a new one takes its socket 3 s
// later: without anyone choosing a device, both directions come back on the
// chosen (default) devices, the cut transmission stays ended, and a new message
// goes out, comes back and is archived once.
TEST(DeviceFaults, ServerRestartedIsFoundAgainWithoutHelp) {
  RunningStation s;
  KillServerMidTransmission(s);
  if (HasFatalFailure()) return;
  ExpectTransmissionCut(s);
  // The cut transmission's text already gives the reason: it is not covered at once.
  EXPECT_FALSE(s.window.HasStatus(kSoundLostText));
  EXPECT_EQ(s.sound().input.load(), kSoundDown);
  EXPECT_EQ(s.sound().output.load(), kSoundDown);
  const int32_t published = s.tx().audio.save.load();

  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto restarted_at = Clock::now();
  systest::RestartedServer server;
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(kSoundBackText); }, 15.0));
  const double recovery = SecondsSince(restarted_at);
  EXPECT_EQ(s.audio.capture_control.state.load(), 1);
  EXPECT_EQ(s.audio.playback_control.state.load(), 1);
  std::printf("[ figures ] server restart to sound back: %.2f s\n", recovery);
  RecordProperty("recovery_s", std::to_string(recovery));

  // Nothing of the old frame is played after the return.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(s.tx().audio.save.load(), published);
  EXPECT_EQ(s.flags.transmitting.load(), 0);

  const std::string text = "RST 579 \xE2\xEE\xE7\xE2\xF0\xE0\xF2";
  s.Send(text);
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(VerdictFor(text)); }, 60.0))
      << "lower pane: \"" << s.window.Lower() << "\"";
  EXPECT_EQ(s.window.Lower(), text);
  // The entry is appended by the link thread; on a slow (sanitized) run the
  // status can be seen a moment before the file holds it.
  std::string archive;
  WaitFor([&] { return systest::CountOf(archive = systest::ReadFile(ArchivePath(s.dir.path())), text) > 0; }, 5.0);
  EXPECT_EQ(systest::CountOf(archive, text), 1);
  EXPECT_EQ(systest::CountOf(archive, kText), 0);  // the cut frame never arrived
  EXPECT_LT(s.Shutdown(), 3.0);
}

// The server killed while a frame comes in, and restarted: that frame is archived
// alone, as a failure, before anything else; a message sent seven seconds after the
// restart arrives whole in an entry of its own, never joined to the cut one's half.
TEST(DeviceFaults, AFrameCutByALostServerIsArchivedFirstAndAloneAndTheNextArrivesWhole) {
  const pid_t server = systest::ServerPid();
  ASSERT_GT(server, 0) << "run through scripts/with-pulse.sh";
  RunningStation s;
  const auto count = [&] { return s.window.Frames().size(); };
  s.Start();
  ASSERT_EQ(s.in_state, 1);
  ASSERT_EQ(s.out_state, 1);
  s.Send(kText + " " + kText);
  // Killed once the receiving side has the frame open and some of its text.
  ASSERT_TRUE(WaitFor([&] { return s.flags.receiving.load() == 1 && s.window.Lower().size() >= 6; }, 15.0));
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return count() == 1; }, 10.0));  // closed when capture broke off

  std::this_thread::sleep_for(std::chrono::seconds(1));
  systest::RestartedServer restarted;
  ASSERT_TRUE(restarted.started());
  ASSERT_TRUE(WaitFor([&] { return s.window.HasStatus(kSoundBackText); }, 15.0));
  std::this_thread::sleep_for(std::chrono::seconds(7));
  const std::string text = "RST 599 \xE2\xEE\xE7\xE2\xF0\xE0\xF2";
  s.Send(text);
  ASSERT_TRUE(WaitFor([&] { return count() >= 2; }, 60.0)) << "lower pane: \"" << s.window.Lower() << "\"";
  std::this_thread::sleep_for(std::chrono::seconds(2));  // nothing else may follow

  const std::vector<FrameReport> reports = s.window.Frames();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[0].match);
  EXPECT_EQ(reports[0].end, FrameEnd::CaptureLost);
  EXPECT_TRUE(reports[0].archived);
  EXPECT_TRUE(reports[1].match);
  EXPECT_EQ(reports[1].end, FrameEnd::Checked);
  EXPECT_EQ(reports[1].text, text);
  // In the archive in that order, one entry each.
  EXPECT_EQ(systest::ReadFile(ArchivePath(s.dir.path())), reports[0].entry + reports[1].entry);
  EXPECT_LT(s.Shutdown(), 3.0);
}

// A frozen server (SIGSTOP) mid-transmission: the streams give up after their
// stall time, the transmission ends and the loss is shown; when the server goes
// on, the sound comes back; frozen again, the station still shuts down.
TEST(DeviceFaults, ServerFrozenCutsTheTransmissionAndNeverBlocksShutdown) {
  const pid_t pid = systest::ServerPid();
  ASSERT_GT(pid, 0) << "run through scripts/with-pulse.sh";
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resume{pid};
  RunningStation s;
  s.Start();
  ASSERT_EQ(s.out_state, 1);
  s.Send(kText);
  ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  ExpectTransmissionCut(s);
  EXPECT_TRUE(WaitFor([&] { return s.sound().input.load() == kSoundDown; }, 10.0));

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(WaitFor([&] { return s.window.HasStatus(kSoundBackText); }, 15.0));

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double took = s.Shutdown();
  std::printf("[ figures ] shutdown with the server frozen: %.2f s\n", took);
  RecordProperty("frozen_shutdown_s", std::to_string(took));
  EXPECT_LT(took, 10.0);  // a functional limit: no wait on the server is unbounded
}

// --- start and stop --------------------------------------------------------

TEST(StartStop, TwentyCyclesIdleMidTransmissionAndMidReception) {
  double slowest = 0.0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    RunningStation s;
    s.Start();
    ASSERT_EQ(s.in_state, 1);
    ASSERT_EQ(s.out_state, 1);
    switch (cycle % 4) {
      case 0:  // idle
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
      case 1:  // in the opening markers or the data
        s.Send(kText);
        ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 250 * (cycle % 5)));
        break;
      case 2:  // while the own frame is being received
        s.Send(kText);
        ASSERT_TRUE(WaitFor([&] { return s.flags.receiving.load() == 1; }, 20.0));
        break;
      case 3:  // right after the transmitter ended, the tail still playing
        s.Send("73");
        ASSERT_TRUE(WaitFor([&] { return s.Transmitting(); }, 5.0));
        ASSERT_TRUE(WaitFor([&] { return !s.Transmitting(); }, 20.0));
        break;
    }
    const double took = s.Shutdown();
    slowest = std::max(slowest, took);
      EXPECT_EQ(s.audio.capture_control.state.load(), 0);
    EXPECT_EQ(s.audio.playback_control.state.load(), 0);
  }
  std::printf("[ figures ] slowest shutdown of 20 cycles: %.3f s\n", slowest);
}

}  // namespace

namespace {

// Without the application's shutdown sequence: the destructor stops and joins
// whatever runs, and a station that never started goes quietly.
TEST(StartStop, DestructorStopsAndJoinsInAnyState) {
  for (int started = 0; started < 3; ++started) {
    SCOPED_TRACE("case " + std::to_string(started));
    StationCore core;
    SettingsBoard settings;
    const auto t0 = Clock::now();
    {
      StationAudio audio(core, settings);
      if (started >= 1) {
        EXPECT_EQ(audio.StartCapture(-1), 1);
        EXPECT_EQ(audio.StartPlayback(-1), 1);
      }
      if (started >= 2) {
        audio.StartDriver();
        core.send_queue().Put("73");
        ASSERT_TRUE(WaitFor([&] { return audio.transmit_path().running.load() != 0; }, 5.0));
      }
    }
    // Everything was joined and released.
    EXPECT_LT(SecondsSince(t0), 10.0);
  }
}

}  // namespace
