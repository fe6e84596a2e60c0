// Driver thread: owns the modem, starts the link thread, feeds every captured
// block to the receiver and the waterfall, re-opens a device after a change and
// rebuilds the modem when the operator picks another mode or centre.
#include <array>
#include <memory>
#include <string>
#include <thread>

#include "audio/sound_status.h"
#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "audio/waterfall.h"
#include "link/link_controller.h"
#include "modem/mode_catalogue.h"
#include "platform/system.h"
#include "station/received_code.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStopPollMs = 10;
constexpr int kSwapWaitMs = 1;

ModemSetup SetupOf(const StationSettings& s) { return ModemSetup{s.mode_number, s.centre_hz, s.receiver}; }
}  // namespace

// The link thread starts a transmission on the active modem, never on one being swapped.
// It raises transmitting before it calls this, and the driver swaps only after raising
// modem_swap_ and then seeing transmitting low (both sequentially consistent): of the two, at
// least one sees the other, so the link thread either waits here or the driver defers.
// The level is the one chosen when the transmission starts.
void StationAudio::StartTransmitter() {
  while (modem_swap_.load() != 0) platform::SleepMs(kSwapWaitMs);
  if (Modem* m = active_modem_.load()) m->Start(settings_.Latest()->tx_level_db);
}

bool StationAudio::SwapModemIfIdle(std::unique_ptr<Modem>& m, const ModemSetup& setup) {
  modem_swap_.store(1);
  // transmitting stays up from before Start until the hold-off after running fell; the
  // playback thread's last modem access comes before its release store of running = 0.
  // A frame still arriving (receiving) keeps the receiver it started on.
  const bool idle = flags_.transmitting.load() == 0 && tx_.running.load() == 0 && flags_.receiving.load() == 0;
  if (idle) {
    std::unique_ptr<Modem> next = MakeModem(setup, tx_, rx_, parameters_);
    active_modem_.store(next.get());
    m.swap(next);
    rx_.reading.Clear();
  }
  modem_swap_.store(0);
  return idle;
}

// The receiver's last characters of a capture stream that broke off, then the
// break itself, so the link ends a frame that was open and never joins it to
// what the next stream brings; the receiver starts afresh on that.
void StationAudio::EndCaptureStream(Modem& m) {
  m.EndReceiverStream();
  rx_.codes.Push(kReceivedStreamBreak);
  rx_.reading.Clear();
}

void StationAudio::DriverThread(LinkWindow& window) {
  std::shared_ptr<const StationSettings> settings = settings_.Latest();
  int32_t last_in = settings->input_device;
  int32_t last_out = settings->output_device;
  std::string last_in_id = settings->input_device_id;
  std::string last_out_id = settings->output_device_id;

  // The centre is set once, here, where the modem is made.
  ModemSetup built = SetupOf(*settings);
  std::unique_ptr<Modem> m = MakeModem(built, tx_, rx_, parameters_);
  active_modem_.store(m.get(), std::memory_order_release);

  // The link thread may start transmissions only now that the modem is built.
  std::thread link([this, &window] {
    RunLinkThread(LinkPaths{flags_, send_, tx_, rx_}, window, [this] { StartTransmitter(); }, frame_listener_,
                  archive_writer_, stopping_);
  });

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
    }
    m->SelectReceiver(settings->receiver);  // switched at once, no new modem needed
    // Read before the ring: every block of a stream that had ended by now is on it.
    const uint32_t ended = capture_.stream_ended.load(std::memory_order_acquire);
    // Every captured block goes to the receiver, during transmission too.
    while (capture_.blocks.Pop(captured)) {
      if (streams.NewStream(captured.stream)) EndCaptureStream(*m);
      for (int i = 0; i < kSamplesPerBlock; ++i) samples[i] = CaptureSample(captured.samples[i]);
      m->Receive(samples.data(), kSamplesPerBlock);
      waterfall->Feed(samples.data(), kSamplesPerBlock, waterfall_);
    }
    if (streams.Ended(ended)) EndCaptureStream(*m);
    // Another mode or centre: a new modem, once no transmission is under way.
    const ModemSetup chosen = SetupOf(*settings);
    if ((chosen.mode != built.mode || chosen.centre_hz != built.centre_hz) && SwapModemIfIdle(m, chosen))
      built = chosen;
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
    // A synchronous window call: it returns at once once the window's loop has ended.
    if (const char* text = sound_status.Poll(sound_, tx_, flags_.transmitting.load() != 0, *settings))
      window.SetStatusText(text);
    // A keying that failed is shown at once and stays for the rest of the transmission.
    if (const int32_t failures = sound_.ptt_failures.load(); failures != ptt_failures_shown) {
      ptt_failures_shown = failures;
      window.ShowTransmitProblem(PttFailureText(keying_->LatestFailure()).c_str());
    }
    platform::SleepMs(kPollMs);
  }

  // The playback thread runs the transmit path and the link thread calls Start: the
  // modem goes only when both are done.
  while (playback_control.running.load() != 0) platform::SleepMs(kStopPollMs);
  link.join();
  active_modem_.store(nullptr, std::memory_order_release);
  m.reset();
}
