#pragma once
// The station's receive side without sound card or window: kStationRate audio goes in
// kSamplesPerBlock blocks to a station core (every receiver of the set-up), the core
// ticks after every block, and each frame it delivers is reported with its frame record
// and where in the audio it was completed.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/station_core.h"
#include "link/frame_report.h"
#include "tools/cli_options.h"

namespace cli {

struct ReceivedMessage {
  FrameReport frame;        // the station core's frame record
  double position_s = 0;    // audio time at which the frame was delivered
};

class MessageReceiver {
 public:
  using Sink = std::function<void(const ReceivedMessage&)>;

  // `archive` stores each entry (the --archive file); without one, entries are
  // reported but stored nowhere. `clock` stamps the frames (the wall clock by default).
  MessageReceiver(const ModemSettings& settings, ArchiveWriter archive, Sink sink,
                  StationClock clock = StationTimeNow);
  ~MessageReceiver();
  MessageReceiver(const MessageReceiver&) = delete;
  MessageReceiver& operator=(const MessageReceiver&) = delete;

  // Audio at kStationRate samples per second, scaled as the driver scales
  // captured blocks (CaptureSample).
  void Feed(const double* samples, size_t count);
  // Silence after the end of the audio.
  void FeedSilence(double seconds);
  // How long after the end of a transmission the slowest receiver has delivered its
  // last characters (about 3.6 s for mode 102 with the classic receiver, up to 80 s for
  // the slowest modes).
  double DecisionDelaySeconds() const;
  // Pads a partial last block with silence and runs it; every frame still held for
  // another receiver's version is delivered.
  void Finish();

  // The audio time fed so far, whole blocks: where a frame completed now was completed.
  double position_s() const { return static_cast<double>(blocks_run_ * kSamplesPerBlock) / kStationRate; }

  int completed() const { return completed_; }
  int passed() const { return passed_; }
  // Frames that two receivers both completed, kept once.
  std::uint64_t duplicates() const { return core_->duplicate_frames(); }
  // Failing frames replaced by a better version of the same transmission, or dropped as
  // a signal read in a wrong mode.
  std::uint64_t replaced() const { return core_->replaced_frames(); }

 private:
  void RunBlock();
  void TakeEvents();

  Sink sink_;
  ArchiveWriter archive_;
  std::unique_ptr<StationCore> core_;
  std::shared_ptr<ListenerQueue> events_;
  std::array<double, kSamplesPerBlock> block_{};
  size_t fill_ = 0;
  size_t blocks_run_ = 0;
  int completed_ = 0;
  int passed_ = 0;
};

}  // namespace cli
