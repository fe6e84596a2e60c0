// libFuzzer target: arbitrary samples through the station's receive chain as
// veskor-cli runs it (tools/receive_chain.cpp): the Olivia modem's receive
// path on every 512-sample block, then a tick of the link controller, in one
// of a few modes. The paths are built once, since their rings are large, and
// so is the modem of each mode, since setting one up decodes a few blocks of
// silence: each input starts with the receiver's stream ended (it starts
// afresh, as a new modem's does) and a fresh link controller, so that runs
// stay reproducible.
//
// Input: the first byte picks the sample form (bits 0..1) and the mode
// (bits 2..3); the rest are samples at 8000 per second:
//   0  one signed byte each, times 256, scaled as captured; the byte -128
//      escapes: the next byte picks a value that is not audio (NaN,
//      infinities, huge or tiny numbers), so that a recorded transmission
//      fits in a small input and such values can be spliced into it;
//   1  16-bit little-endian, scaled as captured;
//   2  32-bit float, any bit pattern;
//   3  64-bit float, any bit pattern.
// Checked: nothing crashes or hangs, and every reported frame is sane.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "link/link_controller.h"
#include "modem/mode_catalogue.h"
#include "station/audio_format.h"
#include "tools/capture_window.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tools_receive_chain_fuzz: %s\n", what);
    std::abort();
  }
}

constexpr double kSpecial[] = {NAN, INFINITY, -INFINITY, 1e100, -1e300, DBL_MAX, -DBL_MAX, 1e6,
                               -1e6, 2.0, -2.0, DBL_MIN, 4.9e-324, -0.0, 1.0, -1.0};

constexpr ModemSetup kModes[] = {{102, 1500.0, ReceiverKind::Classic},
                                 {98, 1500.0, ReceiverKind::Classic},
                                 {104, 1000.0, ReceiverKind::Classic},
                                 {108, 2000.0, ReceiverKind::Classic}};

std::vector<double> Samples(int form, const uint8_t* data, size_t size) {
  std::vector<double> out;
  switch (form) {
    case 0:
      for (size_t i = 0; i < size; ++i) {
        const auto v = static_cast<int8_t>(data[i]);
        if (v == -128 && i + 1 < size) {
          out.push_back(kSpecial[data[++i] % (sizeof kSpecial / sizeof kSpecial[0])]);
        } else {
          out.push_back(CaptureSample(static_cast<int16_t>(v * 256)));
        }
      }
      break;
    case 1:
      for (size_t i = 0; i + 2 <= size; i += 2)
        out.push_back(CaptureSample(static_cast<int16_t>(data[i] | (data[i + 1] << 8))));
      break;
    case 2:
      for (size_t i = 0; i + 4 <= size; i += 4) {
        float v;
        std::memcpy(&v, data + i, sizeof v);
        out.push_back(v);
      }
      break;
    default:
      for (size_t i = 0; i + 8 <= size; i += 8) {
        double v;
        std::memcpy(&v, data + i, sizeof v);
        out.push_back(v);
      }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* tx = new TransmitPath();
  static auto* rx = new ReceivePath();
  if (size == 0) return 0;
  const int form = data[0] & 3;
  const size_t mode_index = (data[0] >> 2) & 3;
  std::vector<double> samples = Samples(form, data + 1, size - 1);
  samples.resize((samples.size() + kSamplesPerBlock - 1) / kSamplesPerBlock * kSamplesPerBlock, 0.0);

  static ModemParameters parameters[std::size(kModes)];
  static std::unique_ptr<Modem> modems[std::size(kModes)];
  std::unique_ptr<Modem>& modem = modems[mode_index];
  if (!modem) modem = MakeModem(kModes[mode_index], *tx, *rx, parameters[mode_index]);
  modem->EndReceiverStream();
  rx->codes.Drain();
  LinkFlags flags;
  SendSlot send;
  cli::CaptureWindow window;
  LinkController link(LinkPaths{flags, send, *tx, *rx}, window, [&] { modem->Start(0.0); },
                      [](const FrameReport&) { return false; });
  link.SetFrameListener([&](const FrameReport& frame) {
    Check(frame.text.size() <= static_cast<size_t>(LinkController::kBodyLimit), "frame text too long");
    Check(!(frame.receiver.snr < 0), "negative SNR");
  });
  for (size_t pos = 0; pos < samples.size(); pos += kSamplesPerBlock) {
    modem->Receive(samples.data() + pos, kSamplesPerBlock);
    link.Tick();
    Check(link.body_count() >= 0 && link.body_count() <= LinkController::kBodyLimit, "body count out of range");
  }
  Check(rx->codes.Empty(), "receive ring not drained");
  return 0;
}
