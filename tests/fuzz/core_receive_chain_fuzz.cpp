// libFuzzer target: arbitrary samples through the station's receive chain as
// the station and veskor-cli run it: a station core with both receivers hears every
// 512-sample block and ticks after it, in one of a few modes. The core of each mode is
// built once, since its rings are large: each input starts with its captured stream
// ended (the receivers start afresh, every frame still open or held goes out), so
// that runs stay reproducible.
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

#include "core/station_core.h"
#include "link/frame_machine.h"
#include "station/audio_format.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tools_receive_chain_fuzz: %s\n", what);
    std::abort();
  }
}

constexpr double kSpecial[] = {NAN, INFINITY, -INFINITY, 1e100, -1e300, DBL_MAX, -DBL_MAX, 1e6,
                               -1e6, 2.0, -2.0, DBL_MIN, 4.9e-324, -0.0, 1.0, -1.0};

// The first hears the whole band (in two modes, to keep runs quick); the others their
// centre alone, as "только мой центр" does.
CoreSetup Setup(unsigned mode, double centre_hz, bool whole_band) {
  CoreSetup s{mode, centre_hz, ReceiverChoice::Both};
  s.hearing.only_my_centre = !whole_band;
  if (whole_band) s.hearing.modes = {102, 104};
  return s;
}
const CoreSetup kModes[] = {Setup(102, 1500.0, true), Setup(98, 1500.0, false), Setup(104, 1000.0, false),
                            Setup(108, 2000.0, false)};

void CheckFrames(ListenerQueue& events) {
  StationEvent e;
  while (events.Pop(e)) {
    if (e.kind != StationEventKind::Frame) continue;
    const FrameReport& frame = e.frame;
    Check(frame.text.size() <= static_cast<size_t>(FrameMachine::kBodyLimit), "frame text too long");
    Check(!(frame.receiver.snr < 0), "negative SNR");
    Check(frame.receivers != 0, "a frame without its receiver");
    Check(!frame.cut() || std::isnan(frame.snr_db), "a cut frame with an SNR");
  }
}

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
  if (size == 0) return 0;
  const int form = data[0] & 3;
  const size_t mode_index = (data[0] >> 2) & 3;
  std::vector<double> samples = Samples(form, data + 1, size - 1);
  samples.resize((samples.size() + kSamplesPerBlock - 1) / kSamplesPerBlock * kSamplesPerBlock, 0.0);

  static std::unique_ptr<StationCore> cores[std::size(kModes)];
  static std::shared_ptr<ListenerQueue> events[std::size(kModes)];
  std::unique_ptr<StationCore>& core = cores[mode_index];
  if (!core) {
    core = std::make_unique<StationCore>(kModes[mode_index]);
    events[mode_index] = core->events().Listen("fuzz", 1 << 16);
  }
  core->EndCaptureStream();
  core->Tick();
  core->Finish();
  events[mode_index]->Drain();
  for (size_t pos = 0; pos < samples.size(); pos += kSamplesPerBlock) {
    core->Receive(samples.data() + pos, kSamplesPerBlock);
    core->Tick();
    CheckFrames(*events[mode_index]);
  }
  core->Finish();
  CheckFrames(*events[mode_index]);
  return 0;
}
