// Playback thread: keeps the output device fed with 512-sample blocks, silence
// by default, transmit audio from the modem while a transmission runs. Without
// a working output it ends any transmission and retries the device after a
// growing pause. Around each transmission it keys the transceiver when a
// keying is set (audio/transmit_keying.h).
#include <array>
#include <span>
#include <utility>

#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
#include "modem/mode_catalogue.h"
#include "modem/modem.h"
#include "platform/sound.h"
#include "platform/system.h"

bool StationAudio::TakeTransmitBlock(int16_t* pcm) {
  if (tx_.audio.Empty()) return false;
  const AudioBlock& block = tx_.audio.ReadSlot();
  for (int i = 0; i < kSamplesPerBlock; ++i) pcm[i] = PlaybackSample(block[i]);
  tx_.audio.Consume();
  return true;
}

bool StationAudio::DropTransmission() {
  const bool running = tx_.running.load(std::memory_order_acquire) != 0;
  if (!running && tx_.audio.Empty()) return false;
  // The link controller queues a whole frame before it raises transmitter_running, so with
  // transmitter_running up nothing more is added to transmit_codes until the flag falls.
  if (running) {
    tx_.codes.Drain();
  }
  // The modem forgets the cut transmission: its end latch and a partial block.
  if (Modem* m = active_modem_.load(std::memory_order_acquire)) m->AbandonTransmission();
  tx_.audio.Drain();
  // The release store publishes the emptied rings and the modem's state to the
  // link thread, which starts the next transmission only after seeing it fall.
  tx_.running.store(0, std::memory_order_release);
  return true;
}

void StationAudio::EndTransmissionWithoutOutput() {
  keying_->Release();
  if (DropTransmission()) tx_.aborts.fetch_add(1);
  FollowTransmission();
}

void StationAudio::StopIfAsked() {
  if (tx_.stop_requested.load(std::memory_order_acquire) == 0) return;
  // Before transmitter_running rises the frame may still be being queued: the request
  // waits for it (or is cleared by the link thread when nothing runs).
  if (tx_.running.load(std::memory_order_acquire) == 0) return;
  DropTransmission();
  tx_.stop_requested.store(0);
}

void StationAudio::FollowTransmission() {
  const bool on_air = tx_.running.load(std::memory_order_acquire) != 0 || !tx_.audio.Empty();
  if (on_air_ && !on_air) TransmissionEnded();
  on_air_ = on_air;
}

// The one point where a transmission is over on the sending side, whatever ended
// it: its end code, "Стоп", or a lost output. Its last block has been handed to
// the sound server (which plays out what it holds, about two blocks).
void StationAudio::TransmissionEnded() { tx_.ends.fetch_add(1); }

bool StationAudio::PlayOn(platform::SoundStream& stream) {
  SoundControl& c = playback_control;
  std::array<int16_t, kSamplesPerBlock> pcm{};
  // Each pass makes the next block the device needs; the blocking write paces
  // the loop at the sound card's rate.
  while (c.run.load() == 1) {
    pcm.fill(0);
    StopIfAsked();
    keying_->Poll();
    if (tx_.running.load(std::memory_order_acquire) != 0) {
      Modem* m = active_modem_.load(std::memory_order_acquire);
      // Until the rig is keyed and the lead has passed, silence goes out.
      if (keying_->ReadyToSend() && m != nullptr) GenerateTransmitAudio(tx_, *m);
    }
    TakeTransmitBlock(pcm.data());  // at most one ring block per device block
    if (stream.Write(std::span<const int16_t>(pcm)) != 0) return false;
    FollowTransmission();
    if (TransmissionOver()) {
      // The last block is written: the rig stays keyed until the server has
      // played it out. This is where every keyed transmission ends, played
      // through or cut short (transmitter_running fallen and the ring emptied).
      if (stream.Drain() != 0) return false;
      keying_->Release();
    }
  }
  // Closing (shutdown or a device change): the tail of a transmission still
  // goes on the air. What waits on the ring is played without generating
  // more, then the server plays out what it holds.
  while (TakeTransmitBlock(pcm.data())) {
    if (stream.Write(std::span<const int16_t>(pcm)) != 0) return false;
  }
  FollowTransmission();
  const bool drained = stream.Drain() == 0;
  keying_->Release();
  return drained;
}

bool StationAudio::TransmissionOver() const {
  return keying_->Keying() && tx_.running.load(std::memory_order_acquire) == 0 && tx_.audio.Empty();
}

void StationAudio::SetPtt(std::unique_ptr<radio::Ptt> ptt, int lead_ms) { keying_->Offer(std::move(ptt), lead_ms); }

void StationAudio::PlaybackThread() {
  SoundControl& c = playback_control;
  platform::RaiseThreadPriority();  // a refusal changes nothing
  RetryDelay delay;
  while (c.run.load() == 1) {
    auto stream = OpenThreadStream(c, platform::SoundDirection::Output, sound_, sound_.output);
    if (stream) {
      delay.Reset();
      const bool played = PlayOn(*stream);
      stream.reset();
      if (played) break;  // told to stop, tail played out
      c.state.store(0);
      sound_.output.store(kSoundDown);
    }
    // No output: what was to be sent cannot go on the air, now or later.
    EndTransmissionWithoutOutput();
    if (c.run.load() != 1) break;
    PauseUnlessStopped(c, delay.NextMs(), [this] {
      keying_->Poll();
      EndTransmissionWithoutOutput();
    });
  }
  keying_->Release();
  c.state.store(0);
  c.running.store(0);
}
