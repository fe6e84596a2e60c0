#include "tools/transmit.h"

#include <memory>

#include "link/link_controller.h"
#include "modem/mode_catalogue.h"
#include "station/link_flags.h"
#include "tools/capture_window.h"

namespace cli {

Transmission TransmitText(const std::string& cp1251, const ModemSettings& settings) {
  auto tx = std::make_unique<TransmitPath>();
  auto rx = std::make_unique<ReceivePath>();
  LinkFlags flags;
  SendSlot send;
  ModemParameters parameters;
  std::unique_ptr<Modem> modem = MakeModem(settings, *tx, *rx, parameters);
  CaptureWindow window;
  // At the station's default transmit level, -3 dB.
  auto link = std::make_unique<LinkController>(
      LinkPaths{flags, send, *tx, *rx}, window, [&modem] { modem->Start(StationSettings().tx_level_db); },
      ArchiveWriter());

  // The operator presses the transmit button; the next tick queues the frame.
  send.Put(cp1251);
  flags.send_requested = 1;
  link->Tick();

  // The playback thread: make audio whenever the ring is empty, for as long as
  // the transmission runs, and play every block.
  Transmission out;
  for (;;) {
    GenerateTransmitAudio(*tx, *modem);
    AudioBlock block;
    if (!tx->audio.Pop(block)) break;
    for (double x : block) out.samples.push_back(PlaybackSample(x));
  }
  // The transmission opens with the marker tones and closes with them and
  // 512 samples of silence; the part of that silence short of a whole block
  // stays in the staging block, as it does in the station.
  const size_t made = out.samples.size() + static_cast<size_t>(modem->staged_samples());
  const size_t markers = modem->MarkerSamples();
  const size_t tail = markers + kSamplesPerBlock;
  if (made > markers + tail) {
    out.data_begin = markers;
    out.data_end = made - tail;
  }
  return out;
}

}  // namespace cli
