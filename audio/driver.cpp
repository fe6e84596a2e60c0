// Driver thread: feeds every captured block to the station core's receivers and to the
// waterfall, has the core follow the operator's settings, re-opens a device after a
// change and tells changes of the sound condition. Link thread: ticks the core.
#include <array>
#include <memory>
#include <string>
#include <thread>

#include "audio/sound_status.h"
#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "audio/waterfall.h"
#include "platform/system.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStopPollMs = 10;

CoreSetup SetupOf(const StationSettings& s) {
  CoreSetup setup{s.mode_number, s.centre_hz, s.receivers};
  setup.hearing.only_my_centre = s.only_my_centre;
  return setup;
}
}  // namespace

void StationAudio::LinkThread() {
  while (!stopping_.load()) {
    core_.Tick();
    platform::SleepMs(kPollMs);
  }
  // A frame still open gets its entry; every frame held is delivered.
  core_.Close();
}

void StationAudio::DriverThread() {
  std::shared_ptr<const StationSettings> settings = settings_.Latest();
  int32_t last_in = settings->input_device;
  int32_t last_out = settings->output_device;
  std::string last_in_id = settings->input_device_id;
  std::string last_out_id = settings->output_device_id;
  core_.SetTransmitLevel(settings->tx_level_db);
  core_.ApplySetup(SetupOf(*settings));

  // The link thread may start transmissions only now that the core is set up. Its
  // handle is this thread's alone.
  std::thread link(&StationAudio::LinkThread, this);

  SoundStatus sound_status;
  auto waterfall = std::make_unique<WaterfallAnalyser>();
  CapturedBlock captured{};
  std::array<double, kSamplesPerBlock> samples{};
  CaptureStreams streams;
  int32_t ptt_failures_shown = sound_.ptt_failures.load();
  uint32_t settings_seen = settings_.Version();
  while (!stopping_.load()) {
    // A new snapshot only when the window published one.
    if (const uint32_t v = settings_.Version(); v != settings_seen) {
      settings_seen = v;
      settings = settings_.Latest();
      core_.SetTransmitLevel(settings->tx_level_db);
    }
    // Read before the ring: every block of a stream that had ended by now is on it.
    const uint32_t ended = capture_.stream_ended.load(std::memory_order_acquire);
    // Every captured block goes to the receivers, during transmission too.
    while (capture_.blocks.Pop(captured)) {
      if (streams.NewStream(captured.stream)) core_.EndCaptureStream();
      for (int i = 0; i < kSamplesPerBlock; ++i) samples[i] = CaptureSample(captured.samples[i]);
      core_.Receive(samples.data(), kSamplesPerBlock);
      waterfall->Feed(samples.data(), kSamplesPerBlock, waterfall_);
    }
    if (streams.Ended(ended)) core_.EndCaptureStream();
    // Another mode, centre or choice of receivers: taken once nothing is sent or received.
    core_.ApplySetup(SetupOf(*settings));
    if (settings->input_device != last_in || settings->input_device_id != last_in_id) {
      StopCapture();
      StartCapture(settings->input_device, settings->input_device_id);
      last_in = settings->input_device;
      last_in_id = settings->input_device_id;
    }
    if (settings->output_device != last_out || settings->output_device_id != last_out_id) {
      StopPlayback();
      StartPlayback(settings->output_device, settings->output_device_id);
      last_out = settings->output_device;
      last_out_id = settings->output_device_id;
    }
    if (const char* text = sound_status.Poll(sound_, tx_, flags_.transmitting.load() != 0, *settings))
      core_.events().Notify(text);
    // A keying that failed is told at once and stays in view for the rest of the transmission.
    if (const int32_t failures = sound_.ptt_failures.load(); failures != ptt_failures_shown) {
      ptt_failures_shown = failures;
      core_.events().Notify(PttFailureText(keying_->LatestFailure()), NoticeKind::TransmitProblem);
    }
    platform::SleepMs(kPollMs);
  }

  // The playback thread runs the transmit path: the link thread ends after it.
  while (playback_control.running.load() != 0) platform::SleepMs(kStopPollMs);
  link.join();
}
