// Driver thread: owns the Olivia modem, starts the link thread, feeds every
// captured block to the receiver and re-opens a device after a change.
#include <array>
#include <memory>
#include <thread>

#include "audio/station_audio.h"
#include "audio/sound_status.h"
#include "audio/station_audio_internal.h"
#include "link/link_controller.h"
#include "modem/station_modem.h"
#include "platform/system.h"

namespace {
constexpr int kPollMs = 100;
constexpr int kStopPollMs = 10;
}  // namespace

void StationAudio::Play(LinkWindow& window) {
  int32_t last_in = st_.InDECSW.load();
  int32_t last_out = st_.OutDECSW.load();

  // The receiver is the operator's choice (Station::receiver_kind), taken at
  // once when it changes.
  const auto chosen_receiver = [this] {
    return st_.receiver_kind.load() == 1 ? ReceiverKind::Deep : ReceiverKind::Default;
  };
  OliviaSetup setup;
  setup.receiver = chosen_receiver();
  std::unique_ptr<olivia> m = MakeOliviaModem(st_, setup);
  st_.active_modem.store(m.get(), std::memory_order_release);

  // The link thread may start transmissions only now that the modem is built.
  olivia* tx = m.get();
  std::thread link(
      [this, &window, tx] { tim(st_, window, [tx] { tx->Start(); }, frame_listener_, archive_writer_); });

  SoundStatus sound_status;
  CaptureBlock captured{};
  std::array<double, kSamplesPerBlock> samples{};
  while (st_.STOP.load() == 0) {
    m->SelectReceiver(chosen_receiver());
    // Every captured block goes to the receiver, during transmission too.
    while (st_.DTMFbuffer.Pop(captured)) {
      for (int i = 0; i < kSamplesPerBlock; ++i) samples[i] = CaptureSample(captured[i]);
      m->rx_process(samples.data(), kSamplesPerBlock);
    }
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
