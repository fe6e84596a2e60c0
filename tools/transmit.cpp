#include "tools/transmit.h"

#include <memory>

#include "link/link_controller.h"
#include "modem/station_modem.h"
#include "tools/capture_window.h"

namespace cli {

Transmission TransmitText(const std::string& cp1251, const ModemSettings& settings) {
  auto station = std::make_unique<Station>();
  ModemParameters config;
  std::unique_ptr<olivia> modem = MakeOliviaModem(*station, settings, config);
  CaptureWindow window;
  auto link = std::make_unique<LinkController>(*station, window, [&modem] { modem->Start(); });

  // The operator presses the transmit button; the next tick queues the frame.
  window.upper = cp1251;
  station->send_requested = 1;
  link->Tick();

  // The playback thread: make audio whenever the ring is empty, for as long as
  // the transmission runs, and play every block.
  Transmission out;
  for (;;) {
    GenerateTransmitAudio(*station, *modem);
    AudioBlock block;
    if (!station->transmit_audio.Pop(block)) break;
    for (double x : block) out.samples.push_back(PlaybackSample(x));
  }
  // The transmission opens with the marker tones and closes with them and
  // 512 samples of silence; the part of that silence short of a whole block
  // stays in the staging block, as it does in the station.
  const size_t made = out.samples.size() + static_cast<size_t>(station->staging_count);
  const size_t tail = olivia::kToneBufferLen + kSamplesPerBlock;
  if (made > olivia::kToneBufferLen + tail) {
    out.data_begin = olivia::kToneBufferLen;
    out.data_end = made - tail;
  }
  return out;
}

}  // namespace cli
