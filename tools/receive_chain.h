#pragma once
// The station's receive side without sound card or window: 8000 Hz audio goes
// in 512-sample blocks to the Olivia modem's receive path, the link controller
// ticks after every block, and each frame it completes is reported with its
// verdict, its archive entry and the receiver's state at the decision.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "modem/progdefaults.h"
#include "station/station.h"
#include "tools/capture_window.h"
#include "tools/cli_options.h"

class LinkController;
class olivia;

namespace cli {

struct ReceivedMessage {
  bool match = false;              // the check digits matched
  std::string crc;                 // check value computed by the receiver, four hex digits
  std::string digits;              // the four check bytes as they arrived (Windows-1251)
  std::string text;                // the received text (Windows-1251)
  std::string entry;               // the archive entry as written (Windows-1251, CR LF)
  double frequency_offset_hz = 0;  // the receiver's frequency offset at the decision
  double snr = 0;                  // the receiver's signal-to-noise estimate at the decision
  double position_s = 0;           // audio time at which the frame was completed
};

// A private start directory for receiving stations: the link controller
// appends its archive entries to log.txt there, and they are taken back one by
// one, so every entry reported is the one the archive code wrote.
class ArchiveScratch {
 public:
  ArchiveScratch();
  ~ArchiveScratch();
  ArchiveScratch(const ArchiveScratch&) = delete;
  ArchiveScratch& operator=(const ArchiveScratch&) = delete;

  bool ready() const { return !home_.empty(); }
  const std::string& home() const { return home_; }
  // The bytes appended since the last call.
  std::string TakeNew();

 private:
  std::string home_;
  long offset_ = 0;
};

class MessageReceiver {
 public:
  using Sink = std::function<void(const ReceivedMessage&)>;

  MessageReceiver(const ModemSettings& settings, ArchiveScratch& scratch, Sink sink);
  ~MessageReceiver();
  MessageReceiver(const MessageReceiver&) = delete;
  MessageReceiver& operator=(const MessageReceiver&) = delete;

  // Audio at 8000 samples per second, scaled as the driver scales captured
  // blocks (a 16-bit sample divided by 32767).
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

  int completed() const { return completed_; }
  int passed() const { return passed_; }

 private:
  void RunBlock();
  void OnFrame();

  ArchiveScratch& scratch_;
  Sink sink_;
  std::unique_ptr<Station> station_;
  configuration config_;
  CaptureWindow window_;
  std::unique_ptr<olivia> modem_;
  std::unique_ptr<LinkController> link_;
  std::array<double, kSamplesPerBlock> block_{};
  size_t fill_ = 0;
  size_t blocks_run_ = 0;
  int completed_ = 0;
  int passed_ = 0;
};

}  // namespace cli
