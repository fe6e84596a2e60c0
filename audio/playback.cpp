// Playback thread: keeps the output device fed with 512-sample blocks, silence
// by default, transmit audio from the modem while a transmission runs, the tune
// carrier's tone while the operator asks for it. Without a working output it ends
// any transmission and retries the device after a growing pause. Around each
// transmission and tune carrier it keys the transceiver when a keying is set
// (audio/transmit_keying.h).
#include <algorithm>
#include <cmath>
#include <array>
#include <span>
#include <utility>

#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "audio/transmit_keying.h"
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
  // The frame sender queues a whole frame before it raises running, so with running up
  // nothing more is added to the transmit codes until it falls.
  if (running) {
    tx_.codes.Drain();
  }
  // The modem forgets the cut transmission: its end latch and a partial block.
  core_.AbandonTransmission();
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
  // Nor can a tune carrier go out.
  tune_phase_ = TunePhase::Idle;
  tx_.tune_requested.store(0);
  tx_.tuning.store(0);
}

void StationAudio::StartTuneIfAsked() {
  if (tune_phase_ != TunePhase::Idle || tx_.tune_requested.load() == 0) return;
  // Never over a transmission, nor before the keying of the last one is released.
  if (tx_.running.load(std::memory_order_acquire) != 0 || !tx_.audio.Empty() || keying_->Keying()) return;
  const std::shared_ptr<const StationSettings> s = settings_.Latest();
  // The level of a transmission: the modem's full output scaled by the chosen level.
  const double amplitude = std::min(std::pow(10.0, s->tx_level_db / 20.0), Modem::kMaxLevel);
  tune_tone_.Start(s->centre_hz, amplitude);
  tune_phase_ = TunePhase::Keying;
  tx_.tuning.store(1);
}

void StationAudio::PlayTune(int16_t* pcm) {
  const bool asked = tx_.tune_requested.load() != 0;
  if (tune_phase_ == TunePhase::Keying) {
    if (!asked) {
      EndTune();
      return;
    }
    // Until the rig is keyed and the lead has passed, silence goes out.
    if (!keying_->ReadyToSend()) return;
    tune_phase_ = TunePhase::Playing;
  }
  if (tune_phase_ != TunePhase::Playing) return;
  tune_tone_.Fill(tune_block_.data(), kSamplesPerBlock, !asked);
  for (int i = 0; i < kSamplesPerBlock; ++i) pcm[i] = PlaybackSample(tune_block_[static_cast<std::size_t>(i)]);
  if (tune_tone_.Ended()) {
    tx_.tune_requested.store(0);  // its time is up, or it was asked to stop
    EndTune();
  }
}

// The tone has ended: a keyed carrier is released once played out (PlayOn), an unkeyed
// one is over now.
void StationAudio::EndTune() {
  tune_phase_ = TunePhase::Idle;
  if (!keying_->Keying()) tx_.tuning.store(0);
}

void StationAudio::StopIfAsked() {
  if (tx_.stop_requested.load(std::memory_order_acquire) == 0) return;
  // Before running rises the frame may still be being queued: the request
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
      // A transmission takes over from a tune carrier at once, keyed as it is.
      if (tune_phase_ != TunePhase::Idle) {
        tx_.tune_requested.store(0);
        EndTune();
        tx_.tuning.store(0);
      }
      // Until the rig is keyed and the lead has passed, silence goes out.
      if (keying_->ReadyToSend()) core_.GenerateTransmitAudio();
    }
    TakeTransmitBlock(pcm.data());  // at most one ring block per device block
    StartTuneIfAsked();
    if (tune_phase_ != TunePhase::Idle) PlayTune(pcm.data());
    if (stream.Write(std::span<const int16_t>(pcm)) != 0) return false;
    FollowTransmission();
    if (TransmissionOver()) {
      // The last block is written: the rig stays keyed until the server has
      // played it out. This is where every keyed transmission and tune carrier
      // ends, played through or cut short (running fallen and the
      // ring emptied, or the tone ended).
      if (stream.Drain() != 0) return false;
      keying_->Release();
      tx_.tuning.store(0);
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
  tune_phase_ = TunePhase::Idle;
  tx_.tune_requested.store(0);
  tx_.tuning.store(0);
  return drained;
}

bool StationAudio::TransmissionOver() const {
  return keying_->Keying() && tx_.running.load(std::memory_order_acquire) == 0 && tx_.audio.Empty() &&
         tune_phase_ == TunePhase::Idle;
}

void StationAudio::SetPtt(std::unique_ptr<radio::Ptt> ptt, int lead_ms) { keying_->Offer(std::move(ptt), lead_ms); }

void StationAudio::PlaybackThread() {
  SoundControl& c = playback_control;
  platform::RaiseThreadPriority();  // a refusal changes nothing
  RetryDelay delay;
  while (c.run.load() == 1) {
    auto stream = OpenThreadStream(c, platform::SoundDirection::Output, sound_.output);
    bool ended = false;
    if (stream) {
      delay.Reset();
      const bool played = PlayOn(*stream);
      stream.reset();
      if (played) break;  // told to stop, tail played out
      c.state.store(0);
      ended = true;
    }
    // No output: what was to be sent cannot go on the air, now or later.
    EndTransmissionWithoutOutput();
    // Then why: the server gone, or the device removed (which asks the server).
    if (ended) sound_.output.store(LineAfterStreamEnded(c, platform::SoundDirection::Output));
    if (c.run.load() != 1) break;
    PauseUnlessStopped(c, delay.NextMs(), [this] {
      keying_->Poll();
      EndTransmissionWithoutOutput();
    });
  }
  keying_->Release();
  tx_.tuning.store(0);
  c.state.store(0);
  c.running.store(0);
}
