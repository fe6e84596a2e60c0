// Playback thread: keeps the output device fed with 512-sample blocks, silence
// by default, transmit audio from the modem while a transmission runs.
#include <array>
#include <span>

#include "audio/station_audio.h"
#include "audio/station_audio_internal.h"
#include "modem/station_modem.h"
#include "platform/sound.h"
#include "platform/system.h"

bool StationAudio::TakeTransmitBlock(int16_t* pcm) {
  if (st_.PBuferG.Empty()) return false;
  const AudioBlock& block = st_.PBuferG.ReadSlot();
  for (int i = 0; i < kSamplesPerBlock; ++i) pcm[i] = PlaybackSample(block[i]);
  st_.PBuferG.Consume();
  return true;
}

void StationAudio::GoOutWave() {
  SoundControl& c = buf_sound_out;
  auto stream = OpenThreadStream(c, platform::SoundDirection::Output);
  if (!stream) return;
  std::array<int16_t, kSamplesPerBlock> pcm{};
  bool alive = true;
  // Each pass makes the next block the device needs; the blocking write paces
  // the loop at the sound card's rate.
  while (c.run.load() == 1) {
    pcm.fill(0);
    if (st_.start_prd.load(std::memory_order_acquire) != 0) {
      modem* m = st_.active_modem.load(std::memory_order_acquire);
      if (m != nullptr) GenerateTransmitAudio(st_, *m);
    }
    TakeTransmitBlock(pcm.data());  // at most one ring block per device block
    if (stream->Write(std::span<const int16_t>(pcm)) != 0) {
      alive = false;  // the server is gone: the stream has ended
      break;
    }
  }
  // Closing (shutdown or a device change): the tail of a transmission still
  // goes on the air. What waits on the ring is played without generating
  // more, then the server plays out what it holds.
  if (alive) {
    while (alive && TakeTransmitBlock(pcm.data())) alive = stream->Write(std::span<const int16_t>(pcm)) == 0;
    if (alive) stream->Drain();
  }
  stream.reset();
  c.state.store(0);
}
