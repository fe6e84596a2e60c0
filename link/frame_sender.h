#pragma once
// The transmit side of the link: it takes the next waiting message (station/send_queue.h)
// when the station is free, frames it
//   start marker, body in the shift code, end marker, four hex check digits, -3
// on the transmit codes, raises `transmitting` and starts the modem's transmitter, then
// follows the transmission: how many characters are left, and its end. `transmitting`
// falls kHoldOffTicks ticks after the transmit path's `running` fell.
//
// Failure: it never throws. A text too long for the transmit ring is cut to a fitting
// prefix (the sender refuses such texts before they get here).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "station/send_queue.h"
#include "station/transmit_path.h"

// What a frame sender tells about its transmissions.
class SendSink {
 public:
  virtual ~SendSink() = default;
  // The message's frame is queued and the transmitter started; `characters` of its text go out.
  virtual void TransmitStarted(const OutgoingMessage& message, int characters) = 0;
  // Characters of the text whose codes the transmitter has not all taken yet (only when
  // it changed, while the transmitter runs and no stop was asked).
  virtual void TransmitProgress(std::uint64_t id, int characters_left) = 0;
  // The transmission is over (played through, or cut short) and its hold-off has passed.
  virtual void TransmitEnded(std::uint64_t id) = 0;
};

class FrameSender {
 public:
  static constexpr int kTextBufferSize = 10000;
  static constexpr int kSendTextLimit = 9995;  // text bytes taken, a terminating zero included
  static constexpr int kHoldOffTicks = 12;     // ticks from running falling to transmitting falling
  static constexpr int kFrameOverhead = 11;    // the frame's markers and digits, the end code

  // `start_transmitter` starts the modem's transmitter; it is called after the whole
  // frame is queued and `transmitting` is set, and before the path's running is set.
  FrameSender(TransmitPath& tx, SendQueue& queue, std::atomic<int32_t>& transmitting, SendSink& sink,
              std::function<void()> start_transmitter);
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  // One pass: hold-off, end of transmission, progress, then the next waiting message
  // when the station is free.
  void Tick();
  // Nothing is being sent or finishing: a message taken now would start at once.
  bool Idle() const;

 private:
  void QueueFrame(const OutgoingMessage& message);
  int CharactersLeft() const;
  int FittingPrefix(int length) const;

  TransmitPath& tx_;
  SendQueue& queue_;
  std::atomic<int32_t>& transmitting_;
  SendSink& sink_;
  std::function<void()> start_transmitter_;

  int32_t running_seen_ = 0;
  int hold_off_ = 0;
  std::uint64_t sending_id_ = 0;  // the message on the air (or finishing), 0 none
  int last_left_ = -1;            // the progress last told
  std::array<unsigned char, kTextBufferSize> text_{};
  // Of the frame last queued: its text's length, and for each character the count of
  // body codes up to and including its own.
  int length_ = 0;
  std::array<int, kTextBufferSize> body_ends_{};
};

// Codes waiting on the transmit ring.
int TransmitCodesWaiting(const TransmitPath& tx);
