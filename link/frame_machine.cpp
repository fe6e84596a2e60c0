#include "link/frame_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/frame_format.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "link/second_choice.h"
#include "station/received_code.h"

namespace {

// The four check digits of a text's check value.
std::array<unsigned char, 4> CheckDigitsOf(uint16_t crc) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(crc));
  return {static_cast<unsigned char>(hex[0]), static_cast<unsigned char>(hex[1]), static_cast<unsigned char>(hex[2]),
          static_cast<unsigned char>(hex[3])};
}

uint16_t CrcOf(const std::string& text) {
  return Crc16X25(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
}

}  // namespace

FrameMachine::FrameMachine(ReceivePath& rx, FrameSink& sink, StationClock clock)
    : rx_(rx), sink_(sink), clock_(std::move(clock)) {}

void FrameMachine::Drain() {
  // The reading is looked at before the ring is drained: the receiver publishes a
  // decision before its characters, so every character of the decisions counted here
  // is taken before the frame may be ended.
  WatchSignal();
  int32_t code = 0;
  while (rx_.codes.Pop(code)) ReceiveCode(code);
  FlushText();
  if (open() && quiet_decisions_ >= kLostSignalDecisions) AbandonFrame(FrameEnd::SignalLost);
}

void FrameMachine::Close() {
  int32_t code = 0;
  while (rx_.codes.Pop(code)) ReceiveCode(code);
  FlushText();
  if (open()) AbandonFrame(FrameEnd::Closing);
}

bool FrameMachine::WindowHoldsStartMarker() const { return frame::HoldsStartMarker(window_bytes_); }

void FrameMachine::FlushText() {
  if (pending_count_ == 0) return;
  sink_.FrameText(std::string_view(pending_text_.data(), pending_count_));
  pending_count_ = 0;
}

void FrameMachine::StartFrame(bool from_repeat) {
  frame_from_repeat_ = from_repeat;
  started_ = clock_();
  body_count_ = 0;
  quiet_decisions_ = 0;
  state_ = kBody;
  rx_shift_ = kShiftLatin;
  sink_.FrameStarted(from_repeat);
}

void FrameMachine::ReceiveCode(int32_t code) {
  if (code == kReceivedStreamBreak) {
    // Nothing after the break continues what came before it, a marker included.
    window_bytes_.fill(0);
    window_values_.fill(0);
    if (open()) AbandonFrame(FrameEnd::CaptureLost);
    return;
  }
  std::copy(window_bytes_.begin() + 1, window_bytes_.end(), window_bytes_.begin());
  window_bytes_[4] = static_cast<unsigned char>(code & 0xFF);
  std::copy(window_values_.begin() + 1, window_values_.end(), window_values_.begin());
  window_values_[4] = code;

  if (WindowHoldsStartMarker()) {
    // The frame still open ends here, before the new one starts. The marker's first
    // codes reached it as an end marker and digits: none of them are its own.
    if (open()) {
      check_count_ = 0;
      AbandonFrame(FrameEnd::NewStart);
    }
    // A receiver's decode of a transmission and its repeat together follows the
    // repeat's own frame: it is wanted only when that frame failed.
    if (ReceivedFromRepeat(code) && last_frame_passed_) return;
    StartFrame(ReceivedFromRepeat(code));
  } else if (ReceivedCode(code) == frame::kEndMarker && state_ == kBody) {
    state_ = kCheckDigits;
    check_count_ = 0;
  } else if (state_ == kBody) {
    if (body_count_ < kBodyLimit) {
      body_[static_cast<std::size_t>(body_count_++)] = code;
      const int c = DecodeCharacter(code & 0xFF, &rx_shift_);
      if (c != 0) {
        if (pending_count_ == pending_text_.size()) FlushText();
        pending_text_[pending_count_++] = static_cast<char>(c);
      }
    }
  } else if (state_ == kCheckDigits) {
    ++check_count_;
    if (check_count_ >= frame::kCheckDigitCount && window_bytes_[0] == frame::kEndMarker)
      CompleteFrame(&window_bytes_[1], FrameEnd::Checked);
  }
}

void FrameMachine::WatchSignal() {
  const ReceiverState r = rx_.reading.Load();
  if (r.decisions == seen_decisions_) return;
  const uint32_t fresh = r.decisions - seen_decisions_;
  seen_decisions_ = r.decisions;
  if (state_ == kWaitStart) return;
  if (r.signal)
    quiet_decisions_ = 0;
  else
    quiet_decisions_ += static_cast<int>(std::min<uint32_t>(fresh, kLostSignalDecisions));
}

void FrameMachine::AbandonFrame(FrameEnd why) {
  // The check digits that did arrive, in order; those that did not are zero bytes in
  // the report and '?' where they are shown.
  std::array<unsigned char, 4> received{};
  if (state_ == kCheckDigits) {
    const int got = std::min(check_count_, frame::kCheckDigitCount);
    for (int i = 0; i < got; ++i)
      received[static_cast<std::size_t>(i)] = window_bytes_[static_cast<std::size_t>(5 - got + i)];
  }
  CompleteFrame(received.data(), why);
}

void FrameMachine::CompleteFrame(const unsigned char received_digits[4], FrameEnd end) {
  FlushText();
  const bool cut_off = end != FrameEnd::Checked;
  FrameReport report;
  std::copy(received_digits, received_digits + 4, report.digits.begin());
  report.text = DecodeBody(body_.data(), body_count_);
  report.crc = CrcOf(report.text);
  report.match = !cut_off && CheckDigitsOf(report.crc) == report.digits;
  // A frame that fails its check may pass with some of the receiver's second choices;
  // plain codes (the classic receiver's) carry none.
  if (!cut_off && !report.match) {
    const std::array<int32_t, 4> digit_values = {window_values_[1], window_values_[2], window_values_[3],
                                                 window_values_[4]};
    const SecondChoiceRepair repair = RepairWithSecondChoices(body_.data(), body_count_, digit_values);
    if (repair.found) {
      report.text = DecodeBody(repair.body.data(), static_cast<int>(repair.body.size()));
      report.crc = CrcOf(report.text);
      report.digits = repair.digits;
      report.match = CheckDigitsOf(report.crc) == report.digits;
      report.repaired = repair.replaced;
    }
  }
  report.from_repeat = frame_from_repeat_;
  report.end = end;
  const StationTime now = clock_();
  report.time = now.local;
  report.time_utc_ms = now.utc_ms;
  report.started = started_.local;
  report.started_utc_ms = started_.utc_ms;
  report.entry = FormatArchiveEntry(report.crc, report.digits.data(), report.match,
                                    reinterpret_cast<const unsigned char*>(report.text.c_str()), report.time);
  report.receiver = rx_.reading.Load();
  last_frame_passed_ = report.match;

  check_count_ = 0;
  state_ = kWaitStart;
  body_count_ = 0;
  quiet_decisions_ = 0;
  sink_.FrameEnded(report);
}
