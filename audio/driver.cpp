// Driver thread: owns the Olivia modem, starts the link thread, feeds every
// captured block to the receiver and the waterfall, re-opens a device after a
// change and rebuilds the modem when the operator picks another mode or centre.
#include <array>
#include <memory>
#include <thread>

#include "audio/station_audio.h"
#include "audio/sound_status.h"
#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "audio/waterfall.h"
#include "link/link_controller.h"
#include "modem/station_modem.h"
#include "platform/system.h"
#include "station/received_code.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStopPollMs = 10;
constexpr int kSwapWaitMs = 1;

OliviaSetup ChosenSetup(const Station& st) {
  OliviaSetup s;
  s.mode = static_cast<unsigned>(st.mode_number.load());
  s.centre_hz = st.centre_hz.load();
  // The receiver is switched at once when it changes (no new modem needed).
  s.receiver = st.receiver_kind.load() == 1 ? ReceiverKind::Deep : ReceiverKind::Default;
  return s;
}
}  // namespace

// The link thread starts a transmission on the active modem, never on one being swapped.
// It raises transmitting before it calls this, and the driver swaps only after raising
// modem_swap_ and then seeing transmitting low (both sequentially consistent): of the two, at
// least one sees the other, so the link thread either waits here or the driver defers.
void StationAudio::StartTransmitter() {
  while (modem_swap_.load() != 0) platform::SleepMs(kSwapWaitMs);
  if (modem* m = st_.active_modem.load()) static_cast<olivia*>(m)->Start();
}

bool StationAudio::SwapModemIfIdle(std::unique_ptr<olivia>& m, const OliviaSetup& setup) {
  modem_swap_.store(1);
  // transmitting stays up from before Start until the hold-off after transmitter_running fell; the
  // playback thread's last modem access comes before its release store of transmitter_running = 0.
  // A frame still arriving (receiving) keeps the receiver it started on.
  const bool idle = st_.transmitting.load() == 0 && st_.transmitter_running.load() == 0 && st_.receiving.load() == 0;
  if (idle) {
    std::unique_ptr<olivia> next = MakeOliviaModem(st_, setup);
    st_.active_modem.store(next.get());
    m.swap(next);
    st_.rx_reading.Clear();
  }
  modem_swap_.store(0);
  return idle;
}

// The receiver's last characters of a capture stream that broke off, then the
// break itself, so the link ends a frame that was open and never joins it to
// what the next stream brings; the receiver starts afresh on that.
void StationAudio::EndCaptureStream(olivia& m) {
  m.rx_flush();
  m.rx_init();
  st_.received_codes.Push(kReceivedStreamBreak);
  st_.rx_reading.Clear();
}

void StationAudio::Play(LinkWindow& window) {
  int32_t last_in = st_.input_device.load();
  int32_t last_out = st_.output_device.load();

  OliviaSetup built = ChosenSetup(st_);
  std::unique_ptr<olivia> m = MakeOliviaModem(st_, built);
  st_.active_modem.store(m.get(), std::memory_order_release);

  // The link thread may start transmissions only now that the modem is built.
  std::thread link(
      [this, &window] { RunLinkThread(st_, window, [this] { StartTransmitter(); }, frame_listener_, archive_writer_); });

  SoundStatus sound_status;
  auto waterfall = std::make_unique<WaterfallAnalyser>();
  CapturedBlock captured{};
  std::array<double, kSamplesPerBlock> samples{};
  CaptureStreams streams;
  int32_t ptt_failures_shown = st_.ptt_failures.load();
  while (st_.stopping.load() == 0) {
    m->SelectReceiver(ChosenSetup(st_).receiver);
    // Read before the ring: every block of a stream that had ended by now is on it.
    const uint32_t ended = st_.capture_stream_ended.load(std::memory_order_acquire);
    // Every captured block goes to the receiver, during transmission too.
    while (st_.captured_audio.Pop(captured)) {
      if (streams.NewStream(captured.stream)) EndCaptureStream(*m);
      for (int i = 0; i < kSamplesPerBlock; ++i) samples[i] = CaptureSample(captured.samples[i]);
      m->rx_process(samples.data(), kSamplesPerBlock);
      waterfall->Feed(samples.data(), kSamplesPerBlock, st_.waterfall_rows);
    }
    if (streams.Ended(ended)) EndCaptureStream(*m);
    // Another mode or centre: a new modem, once no transmission is under way.
    const OliviaSetup chosen = ChosenSetup(st_);
    if ((chosen.mode != built.mode || chosen.centre_hz != built.centre_hz) && SwapModemIfIdle(m, chosen))
      built = chosen;
    const int32_t in = st_.input_device.load();
    if (in != last_in) {
      StopCapture();
      StartCapture(in);
      last_in = in;
    }
    const int32_t out = st_.output_device.load();
    if (out != last_out) {
      StopPlayback();
      StartPlayback(out);
      last_out = out;
    }
    // A synchronous window call: it returns at once once the window's loop has ended.
    if (const char* text = sound_status.Poll(st_)) window.SetStatusText(text);
    // A keying that failed is shown at once and stays for the rest of the transmission.
    if (const int32_t failures = st_.ptt_failures.load(); failures != ptt_failures_shown) {
      ptt_failures_shown = failures;
      window.ShowTransmitProblem(PttFailureText(keying_->LatestFailure()).c_str());
    }
    platform::SleepMs(kPollMs);
  }

  // The playback thread calls tx_process and the link thread calls Start: the
  // modem goes only when both are done.
  while (playback_control.running.load() != 0) platform::SleepMs(kStopPollMs);
  link.join();
  st_.active_modem.store(nullptr, std::memory_order_release);
  m.reset();
}
