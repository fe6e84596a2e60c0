#include "link/frame_sender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "frame/frame_format.h"
#include "link/character_code.h"
#include "link/check_value.h"

static_assert(FrameSender::kFrameOverhead == frame::kFrameOverhead + 1);

namespace {
// The codes after the body: end marker, four check digits, end code.
constexpr int kCodesAfterBody = 6;
}  // namespace

int TransmitCodesWaiting(const TransmitPath& tx) { return tx.codes.Waiting(); }

FrameSender::FrameSender(TransmitPath& tx, SendQueue& queue, std::atomic<int32_t>& transmitting, SendSink& sink,
                         std::function<void()> start_transmitter)
    : tx_(tx), queue_(queue), transmitting_(transmitting), sink_(sink), start_transmitter_(std::move(start_transmitter)) {}

// A tune carrier on the air holds a message back as a transmission does.
bool FrameSender::Idle() const {
  return transmitting_.load() == 0 && sending_id_ == 0 && tx_.tune_requested.load() == 0 && tx_.tuning.load() == 0;
}

void FrameSender::Tick() {
  // Hold-off after the end of a transmission.
  if (hold_off_ != 0 && ++hold_off_ > kHoldOffTicks) {
    transmitting_.store(0);
    hold_off_ = 0;
    const std::uint64_t ended = std::exchange(sending_id_, 0);
    sink_.TransmitEnded(ended);
  }
  // The modem has finished: start the hold-off.
  const int32_t running = tx_.running.load();
  // A stop request that found no transmission running (it ended first) is void; this
  // thread alone raises running, so none is about to start.
  if (running == 0 && tx_.stop_requested.load() != 0) tx_.stop_requested.store(0);
  if (running != running_seen_) {
    if (running == 0) hold_off_ = 1;
    running_seen_ = running;
  }
  // Progress only while the transmitter runs and no stop was asked.
  if (running != 0 && tx_.stop_requested.load() == 0) {
    const int left = CharactersLeft();
    if (left != last_left_) {
      last_left_ = left;
      sink_.TransmitProgress(sending_id_, left);
    }
  }
  if (Idle()) {
    if (std::optional<OutgoingMessage> next = queue_.Take()) QueueFrame(*next);
  }
}

// The ring holds at most kSlotCount - 1 waiting codes and the writer never checks for
// room, so a frame that would not fit would overwrite itself. Such a text is cut to its
// longest prefix whose whole frame fits.
int FrameSender::FittingPrefix(int length) const {
  const int room = decltype(tx_.codes)::kSlotCount - 1 - TransmitCodesWaiting(tx_) - kFrameOverhead;
  int shift = kShiftLatin;
  int used = 0;
  for (int i = 0; i < length; ++i) {
    int codes[2] = {text_[static_cast<std::size_t>(i)], 0};
    used += EncodeCharacter(codes, &shift);
    if (used > room) return i;
  }
  return length;
}

void FrameSender::QueueFrame(const OutgoingMessage& message) {
  // At most kSendTextLimit - 1 characters, up to a zero byte.
  const std::string_view asked(message.text);
  int length = static_cast<int>(std::min<std::size_t>(asked.size(), kSendTextLimit - 1));
  std::copy_n(asked.begin(), length, text_.begin());
  text_[static_cast<std::size_t>(length)] = 0;
  length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(text_.data())));
  length = FittingPrefix(length);
  if (length == 0) return;

  const uint16_t crc = Crc16X25(text_.data(), static_cast<unsigned long>(length));
  for (const std::uint8_t code : frame::kStartMarker) tx_.codes.Push(code);
  int shift = kShiftLatin;
  int body_codes = 0;
  for (int i = 0; i < length; ++i) {
    int codes[2] = {text_[static_cast<std::size_t>(i)], 0};
    const int n = EncodeCharacter(codes, &shift);
    for (int k = 0; k < n; ++k) tx_.codes.Push(codes[k] & 0xFF);
    body_codes += n;
    body_ends_[static_cast<std::size_t>(i)] = body_codes;
  }
  length_ = length;
  tx_.codes.Push(frame::kEndMarker);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(crc));
  for (int i = 0; i < frame::kCheckDigitCount; ++i) tx_.codes.Push(static_cast<unsigned char>(digits[i]));
  tx_.codes.Push(kEndOfTransmission);
  transmitting_.store(1);
  sending_id_ = message.id;
  last_left_ = -1;
  if (start_transmitter_) start_transmitter_();
  tx_.running.store(1);
  // Count the rise as seen: should the modem finish before the next tick, its fall is
  // still noticed and the hold-off still ends transmitting.
  running_seen_ = 1;
  sink_.TransmitStarted(message, length);
}

int FrameSender::CharactersLeft() const {
  if (length_ == 0) return 0;
  const int body_codes = body_ends_[static_cast<std::size_t>(length_ - 1)];
  const int body_left = std::clamp(TransmitCodesWaiting(tx_) - kCodesAfterBody, 0, body_codes);
  const int taken = body_codes - body_left;
  // Characters whose codes the transmitter has all taken are on their way.
  const auto begin = body_ends_.begin();
  const auto sent = std::upper_bound(begin, begin + length_, taken) - begin;
  return length_ - static_cast<int>(sent);
}
