#include "tools/transmit.h"

#include <memory>

#include "core/station_core.h"
#include "modem/modem.h"

namespace cli {

Transmission TransmitText(const std::string& cp1251, const ModemSettings& settings) {
  // A station of its own, at the station's default transmit level (-3 dB).
  auto core = std::make_unique<StationCore>(settings);
  TransmitPath& tx = core->transmit_path();

  // The operator presses the transmit button; the next tick queues the frame.
  core->send_queue().Put(cp1251);
  core->Tick();

  // The playback thread: make audio whenever the ring is empty, for as long as the
  // transmission runs, and play every block.
  Transmission out;
  for (;;) {
    core->GenerateTransmitAudio();
    AudioBlock block;
    if (!tx.audio.Pop(block)) break;
    for (double x : block) out.samples.push_back(PlaybackSample(x));
  }
  // The transmission opens with the marker tones and closes with them and 512 samples
  // of silence; the part of that silence short of a whole block stays in the staging
  // block, as it does in the station.
  const size_t made = out.samples.size() + static_cast<size_t>(core->StagedSamples());
  const size_t markers = core->MarkerSamples();
  const size_t tail = markers + kSamplesPerBlock;
  if (made > markers + tail) {
    out.data_begin = markers;
    out.data_end = made - tail;
  }
  return out;
}

}  // namespace cli
