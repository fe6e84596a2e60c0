#pragma once
// The station's receive side without sound card or window: kStationRate audio
// goes in kSamplesPerBlock blocks to the Olivia modem's receive path, the link
// controller ticks after every block, and each frame it completes is reported
// with its frame record and where in the audio it was completed.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "link/frame_report.h"
#include "link/link_controller.h"
#include "modem/modem.h"
#include "modem/modem_parameters.h"
#include "station/link_flags.h"
#include "station/receive_path.h"
#include "station/transmit_path.h"
#include "tools/capture_window.h"
#include "tools/cli_options.h"


namespace cli {

struct ReceivedMessage {
  FrameReport frame;        // what the link controller reported
  double position_s = 0;    // audio time at which the frame was completed
};

class MessageReceiver {
 public:
  using Sink = std::function<void(const ReceivedMessage&)>;

  // `archive` stores each entry (the --archive file); without one, entries
  // are reported but stored nowhere.
  MessageReceiver(const ModemSettings& settings, ArchiveWriter archive, Sink sink);
  ~MessageReceiver();
  MessageReceiver(const MessageReceiver&) = delete;
  MessageReceiver& operator=(const MessageReceiver&) = delete;

  // Audio at kStationRate samples per second, scaled as the driver scales
  // captured blocks (CaptureSample).
  void Feed(const double* samples, size_t count);
  // Silence after the end of the audio.
  void FeedSilence(double seconds);
  // How long after the end of a transmission the receiver has delivered its
  // last characters: it decides a block some IntegrationDepth block periods
  // after the block was on the air (about 2 s for mode 102, up to 80 s for
  // the slowest modes).
  double DecisionDelaySeconds() const;
  // Pads a partial last block with silence and runs it.
  void Finish();

  // The audio time fed so far, whole blocks: where a frame completed now was completed.
  double position_s() const { return static_cast<double>(blocks_run_ * kSamplesPerBlock) / kStationRate; }

  int completed() const { return completed_; }
  int passed() const { return passed_; }

 private:
  void RunBlock();
  void OnFrame(const FrameReport& frame);

  Sink sink_;
  // The station's paths without its threads (the rings are large: on the heap).
  std::unique_ptr<TransmitPath> tx_ = std::make_unique<TransmitPath>();
  std::unique_ptr<ReceivePath> rx_ = std::make_unique<ReceivePath>();
  LinkFlags flags_;
  SendSlot send_;
  ModemParameters parameters_;
  CaptureWindow window_;
  std::unique_ptr<Modem> modem_;
  std::unique_ptr<LinkController> link_;
  std::array<double, kSamplesPerBlock> block_{};
  size_t fill_ = 0;
  size_t blocks_run_ = 0;
  int completed_ = 0;
  int passed_ = 0;
};

}  // namespace cli
