#pragma once
// The receive frame machine: one per receiver. It drains the receiver's codes through
// a five-code sliding window, finds frames (frame/frame_format.h), collects the text as
// it arrives and checks it at the end, with the receiver's second choices when the
// plain text fails (link/second_choice.h).
//
// Every frame it opens ends here exactly once, with its own FrameReport, in the order
// the frames ended (FrameEnd): its end marker and check digits; a new start marker
// while it is open; its signal gone (the receiver heard only noise at
// kLostSignalDecisions decisions in a row); the captured audio broken off
// (kReceivedStreamBreak on the ring); the program closing (Close). All but the first
// end it at once as a failure with what had arrived, so a cut-off transmission neither
// stays open, nor swallows what follows, nor is lost.
//
// It knows nothing of windows, archives or threads: what it finds goes to its sink, on
// the thread that drains it. Failure: it never throws and never stops on bad input;
// any code from the air is taken (lengths are bounded by its buffers).
#include <array>
#include <cstdint>
#include <string_view>

#include "link/archive.h"
#include "link/frame_report.h"
#include "station/receive_path.h"

// What a frame machine tells about the frames it finds.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A start marker opened a frame (decided from a transmission and its repeat together
  // when `from_repeat`).
  virtual void FrameStarted(bool from_repeat) = 0;
  // Characters of the open frame's text, Windows-1251, as they were decoded: at most
  // once per Drain, with everything decoded since the last call.
  virtual void FrameText(std::string_view text) = 0;
  // The frame ended, however; its record without the receiver's context (which the
  // owner adds). `report.entry` is the archive entry as it will be written.
  virtual void FrameEnded(FrameReport& report) = 0;
};

class FrameMachine {
 public:
  static constexpr int kBodyLimit = 9995;  // body codes kept per received frame
  // Decisions in a row without a signal that end an open frame: about 4 s in the
  // station's mode (two decisions a second), more than the receiver's smoothed ratio
  // of a fading signal stays low, and little of the noise a receiver without squelch
  // turns into characters meanwhile.
  static constexpr int kLostSignalDecisions = 8;

  // Receive states.
  static constexpr int kWaitStart = 0;
  static constexpr int kBody = 1;
  static constexpr int kCheckDigits = 2;

  // `clock` stamps each frame's start and end (the end is the archive entry's time).
  FrameMachine(ReceivePath& rx, FrameSink& sink, StationClock clock = StationTimeNow);
  FrameMachine(const FrameMachine&) = delete;
  FrameMachine& operator=(const FrameMachine&) = delete;

  // One pass: the receiver's new decisions (for a lost signal), every code waiting on
  // the ring, the text decoded meanwhile to the sink, then an open frame whose signal
  // is gone is ended.
  void Drain();
  // The program is closing: takes what waits on the ring and ends a frame still open
  // (FrameEnd::Closing).
  void Close();
  // Feeds one received code to the machine (the text goes to the sink at the next
  // Drain, or before the frame ends).
  void ReceiveCode(int32_t code);

  bool open() const { return state_ != kWaitStart; }
  int state() const { return state_; }
  int body_count() const { return body_count_; }

 private:
  bool WindowHoldsStartMarker() const;
  void WatchSignal();
  void FlushText();
  void StartFrame(bool from_repeat);
  // Ends the open frame, cut off for `why`, as a failure with what has arrived.
  void AbandonFrame(FrameEnd why);
  void CompleteFrame(const unsigned char received[4], FrameEnd end);

  ReceivePath& rx_;
  FrameSink& sink_;
  StationClock clock_;

  int state_ = kWaitStart;
  std::array<unsigned char, 5> window_bytes_{};  // last five codes' low bytes, oldest first
  std::array<int32_t, 5> window_values_{};       // the same codes as received (second choices included)
  bool frame_from_repeat_ = false;  // the open frame was decided from a transmission and its repeat
  bool last_frame_passed_ = false;  // the last completed frame matched its check
  StationTime started_{};
  int check_count_ = 0;
  int rx_shift_ = 0;
  int body_count_ = 0;
  uint32_t seen_decisions_ = 0;  // the receiver's decision count at the last look
  int quiet_decisions_ = 0;      // decisions in a row without a signal while a frame is open
  std::array<int32_t, kBodyLimit> body_{};
  // Text decoded since the sink last heard of it.
  std::array<char, 256> pending_text_{};
  std::size_t pending_count_ = 0;
};
