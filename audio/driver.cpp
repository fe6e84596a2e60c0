// Driver thread: owns the Olivia modem, starts the link thread, feeds every
// captured block to the receiver and the waterfall, re-opens a device after a
// change and rebuilds the modem when the operator picks another mode or centre.
#include <array>
#include <limits>
#include <memory>
#include <thread>

#include "audio/station_audio.h"
#include "audio/sound_status.h"
#include "audio/station_audio_internal.h"
#include "audio/waterfall.h"
#include "link/link_controller.h"
#include "modem/station_modem.h"
#include "platform/system.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStopPollMs = 10;
constexpr int kSwapWaitMs = 1;

OliviaSetup ChosenSetup(const Station& st) {
  OliviaSetup s;
  s.mode = static_cast<unsigned>(st.olivia_mode.load());
  s.centre_hz = st.centre_hz.load();
  // The receiver is switched at once when it changes (no new modem needed).
  s.receiver = st.receiver_kind.load() == 1 ? ReceiverKind::Deep : ReceiverKind::Classic;
  return s;
}
}  // namespace

// The link thread starts a transmission on the active modem, never on one being swapped.
// It raises PRD_R before it calls this, and the driver swaps only after raising
// modem_swap_ and then seeing PRD_R low (both sequentially consistent): of the two, at
// least one sees the other, so the link thread either waits here or the driver defers.
void StationAudio::StartTransmitter() {
  while (modem_swap_.load() != 0) platform::SleepMs(kSwapWaitMs);
  if (modem* m = st_.active_modem.load()) static_cast<olivia*>(m)->Start();
}

bool StationAudio::SwapModemIfIdle(std::unique_ptr<olivia>& m, const OliviaSetup& setup) {
  modem_swap_.store(1);
  // PRD_R stays up from before Start until the hold-off after start_prd fell; the
  // playback thread's last modem access comes before its release store of start_prd = 0.
  // A frame still arriving (PRM_R) keeps the receiver it started on.
  const bool idle = st_.PRD_R.load() == 0 && st_.start_prd.load() == 0 && st_.PRM_R.load() == 0;
  if (idle) {
    std::unique_ptr<olivia> next = MakeOliviaModem(st_, setup);
    st_.active_modem.store(next.get());
    m.swap(next);
    st_.rx_reading.Clear();
  }
  modem_swap_.store(0);
  return idle;
}

void StationAudio::Play(LinkWindow& window) {
  int32_t last_in = st_.InDECSW.load();
  int32_t last_out = st_.OutDECSW.load();

  OliviaSetup built = ChosenSetup(st_);
  std::unique_ptr<olivia> m = MakeOliviaModem(st_, built);
  st_.active_modem.store(m.get(), std::memory_order_release);

  // The link thread may start transmissions only now that the modem is built.
  std::thread link(
      [this, &window] { tim(st_, window, [this] { StartTransmitter(); }, frame_listener_, archive_writer_); });

  SoundStatus sound_status;
  int polls_without_input = 0;
  auto waterfall = std::make_unique<WaterfallAnalyser>();
  CaptureBlock captured{};
  std::array<double, kSamplesPerBlock> samples{};
  while (st_.STOP.load() == 0) {
    m->SelectReceiver(ChosenSetup(st_).receiver);
    // Every captured block goes to the receiver, during transmission too.
    while (st_.DTMFbuffer.Pop(captured)) {
      for (int i = 0; i < kSamplesPerBlock; ++i) samples[i] = CaptureSample(captured[i]);
      m->rx_process(samples.data(), kSamplesPerBlock);
      waterfall->Feed(samples.data(), kSamplesPerBlock, st_.waterfall_rows);
    }
    // Another mode or centre: a new modem, once no transmission is under way.
    const OliviaSetup chosen = ChosenSetup(st_);
    if ((chosen.mode != built.mode || chosen.centre_hz != built.centre_hz) && SwapModemIfIdle(m, chosen))
      built = chosen;
    const int32_t in = st_.InDECSW.load();
    if (in != last_in) {
      CloseWaveIn();
      InitWaveIn(in);
      last_in = in;
      st_.DTMFbuffer.Drain();  // drop what the old device and the switch left behind
    }
    const int32_t out = st_.OutDECSW.load();
    if (out != last_out) {
      CloseWaveOut();
      InitWaveOut(out);
      last_out = out;
    }
    // Without input the receiver decides nothing; a frame it was hearing is
    // closed as a failure once the link has waited its decisions without a
    // signal: one is published every five polls (about a block period).
    if (st_.sound_in.load() == kSoundDown) {
      const double unknown = std::numeric_limits<double>::quiet_NaN();
      if (++polls_without_input % 5 == 0) st_.rx_reading.Publish(unknown, unknown, false);
    } else {
      polls_without_input = 0;
    }
    // A synchronous window call: it returns at once once the window's loop has ended.
    if (const char* text = sound_status.Poll(st_)) window.SetStatusText(text);
    platform::SleepMs(kPollMs);
  }

  // The playback thread calls tx_process and the link thread calls Start: the
  // modem goes only when both are done.
  while (buf_sound_out.running.load() != 0) platform::SleepMs(kStopPollMs);
  link.join();
  st_.active_modem.store(nullptr, std::memory_order_release);
  m.reset();
}
