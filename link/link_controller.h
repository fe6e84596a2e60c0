#pragma once
// The link controller: the thread between the two text panes and the modem.
//
// Transmit: on a request (send_requested) it wraps the upper pane's text into a frame
//   22 15 15 15 15 <body in the shift code> 22 <four hex check digits> -3
// on the transmit ring transmit_codes, raises transmitting and starts the modem's
// transmitter. transmitting falls twelve ticks after the modem clears transmitter_running.
// Receive: it drains received_codes through a five-code sliding window, finds
// frames, shows the text as it arrives, checks it at the end, reports the
// verdict and appends the message to the archive.
//
// Failure: the link layer never throws and never stops on bad input. Any
// code from the air is taken (lengths are bounded by the buffers), a text too
// long for the transmit ring is cut to a fitting prefix, and an archive that
// cannot be written costs only the entry: FrameReport::archived says so, and
// so does the status bar ("Архив не записан" after the verdict, with the
// writer's reason).
//
// Every received frame ends here exactly once, with its own archive entry and
// its own FrameReport (handed to the frame listener when there is one), in the
// order the frames ended (FrameEnd): its end marker and check digits; a new
// start marker while it is open; its signal gone (the receiver heard only
// noise at kLostSignalDecisions decisions in a row); the captured audio broken
// off (kReceivedStreamBreak on the ring); the program closing (Close). All but
// the first end it at once as a failure with what had arrived, so a cut-off
// transmission neither stays open, nor swallows what follows, nor is lost.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "link/archive.h"
#include "link/frame_report.h"
#include "link/link_window.h"

#include "station/link_flags.h"
#include "station/receive_path.h"
#include "station/transmit_path.h"

// What the link thread is handed: the flags and the send slot it shares with the
// window, the transmit path to the modem and the receive path from it.
struct LinkPaths {
  LinkFlags& flags;
  SendSlot& send;
  TransmitPath& tx;
  ReceivePath& rx;
};


// Codes waiting on the transmit ring: (transmit_codes.save - transmit_codes.load) modulo the ring size.
int TransmitCodesWaiting(const TransmitPath& tx);

class LinkController {
 public:
  static constexpr int kTextBufferSize = 10000;  // both text buffers and the body store
  static constexpr int kSendTextLimit = 9995;    // upper pane read, terminating zero included
  static constexpr int kBodyLimit = 9995;        // body codes kept per received frame
  static constexpr int kHoldOffTicks = 12;       // ticks from transmitter_running falling to transmitting falling
  static constexpr int kFrameOverhead = 11;  // the frame's markers and digits (frame/frame_format.h), the end code
  static constexpr int32_t kEndOfTransmission = ::kEndOfTransmission;
  // Decisions in a row without a signal that end an open frame: about 4 s in
  // the station's mode (two decisions a second), more than the receiver's
  // smoothed ratio of a fading signal stays low, and little of the noise a
  // receiver without squelch turns into characters meanwhile.
  static constexpr int kLostSignalDecisions = 8;

  // Receive states.
  static constexpr int kWaitStart = 0;
  static constexpr int kBody = 1;
  static constexpr int kCheckDigits = 2;

  // `start_transmitter` restarts the modem's transmitter (the driver thread
  // wires it to Modem::Start); it is called after the whole frame is queued
  // and transmitting is set, and before the transmit path's running is set.
  // `archive` stores every entry (log.txt and its index through StoreArchiveEntry,
  // link/archive_index.h); without one no entry is stored and each report says so.
  // `clock` stamps archive entries.
  LinkController(const LinkPaths& paths, LinkWindow& window, std::function<void()> start_transmitter,
                 ArchiveWriter archive, ArchiveClock clock = LocalTimeNow);
  LinkController(const LinkController&) = delete;
  LinkController& operator=(const LinkController&) = delete;

  // Set before the controller runs. The listener gets every completed frame
  // after the window calls.
  void SetFrameListener(FrameListener listener) { listener_ = std::move(listener); }
  void SetArchiveWriter(ArchiveWriter writer) { archive_writer_ = std::move(writer); }

  // One pass of the thread: hold-off, end of transmission, progress text,
  // transmit request, then every code waiting on the receive ring, then an
  // open frame whose signal is gone is ended.
  void Tick();

  // Receive processing alone: takes codes from received_codes until it is empty.
  void ReceiveAll();
  // The program is closing: takes what waits on the ring and ends a frame still
  // open (FrameEnd::Closing).
  void Close();
  // Feeds one received code to the frame machine.
  void ReceiveCode(int32_t code);

  int receive_state() const { return state_; }
  int body_count() const { return body_count_; }

 private:
  void QueueFrame();
  // Characters of the text being sent whose codes the transmitter has not all taken.
  int CharactersLeft() const;
  int FittingPrefix(int length) const;
  void Push(int32_t code);
  bool WindowHoldsStartMarker() const;
  // Counts the receiver's new decisions without a signal while a frame is open.
  void WatchSignal();
  // Ends the open frame, cut off for `why`, as a failure with what has arrived.
  void AbandonFrame(FrameEnd why);
  void CompleteFrame(const unsigned char received[4], FrameEnd end);
  bool FrameOpen() const { return state_ != kWaitStart; }

  LinkFlags& flags_;
  SendSlot& send_;
  TransmitPath& tx_;
  ReceivePath& rx_;
  LinkWindow& window_;
  std::function<void()> start_transmitter_;
  ArchiveWriter archive_writer_;
  ArchiveClock clock_;
  FrameListener listener_;

  // Transmit side.
  int tx_shift_ = 0;
  int32_t running_seen_ = 0;
  int hold_off_ = 0;
  std::array<unsigned char, kTextBufferSize> tx_text_{};
  // Of the frame last queued: its text's length, and for each character the count of
  // body codes up to and including its own.
  int tx_length_ = 0;
  std::array<int, kTextBufferSize> tx_body_ends_{};

  // Receive side.
  int state_ = kWaitStart;
  std::array<unsigned char, 5> window_bytes_{};  // last five codes' low bytes, oldest first
  std::array<int32_t, 5> window_values_{};       // the same codes as received (second choices included)
  bool frame_from_repeat_ = false;  // the open frame was decided from a transmission and its repeat
  bool last_frame_passed_ = false;  // the last completed frame matched its check
  int check_count_ = 0;
  int rx_shift_ = 0;
  int body_count_ = 0;
  uint32_t seen_decisions_ = 0;  // the receiver's decision count at the last look
  int quiet_decisions_ = 0;      // decisions in a row without a signal while a frame is open
  std::array<int32_t, kTextBufferSize> body_{};
  std::array<unsigned char, kTextBufferSize> rx_text_{};
};

// Thread entry: ticks every 100 ms until `stopping`, then closes the controller
// (a frame still open gets its entry) and returns 0. `listener` (may be empty)
// gets every completed frame; `archive` stores every entry.
int RunLinkThread(const LinkPaths& paths, LinkWindow& window, std::function<void()> start_transmitter,
                  FrameListener listener, ArchiveWriter archive, const std::atomic<bool>& stopping);
