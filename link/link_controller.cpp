#include "link/link_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "frame/frame_format.h"
#include "link/archive_index.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "link/second_choice.h"
#include "station/received_code.h"
#include "text/cp1251_literal.h"

namespace {

using namespace text::literals;
static_assert(LinkController::kFrameOverhead == frame::kFrameOverhead + 1);

// printf format of the transmit progress text.
constexpr const char* kProgress = "Осталось    %d"_cp1251;
constexpr unsigned char kEmpty[] = {0};

}  // namespace

int TransmitCodesWaiting(const TransmitPath& tx) { return tx.codes.Waiting(); }

void LinkWindow::ShowTransmitProgress(int characters_left) {
  char text[48];
  std::snprintf(text, sizeof text, kProgress, characters_left);
  SetStatusText(text);
}

LinkController::LinkController(const LinkPaths& paths, LinkWindow& window, std::function<void()> start_transmitter,
                               ArchiveWriter archive, ArchiveClock clock)
    : flags_(paths.flags),
      send_(paths.send),
      tx_(paths.tx),
      rx_(paths.rx),
      window_(window),
      start_transmitter_(std::move(start_transmitter)),
      archive_writer_(std::move(archive)),
      clock_(clock) {}

void LinkController::Tick() {
  // Hold-off after the end of a transmission.
  if (hold_off_ != 0 && ++hold_off_ > kHoldOffTicks) {
    flags_.transmitting.store(0);
    window_.UpdateIcon();
    hold_off_ = 0;
  }
  // The modem has finished: start the hold-off.
  const int32_t running = tx_.running.load();
  // A stop request that found no transmission running (it ended first) is void;
  // this thread alone raises transmitter_running, so none is about to start.
  if (running == 0 && tx_.stop_requested.load() != 0) tx_.stop_requested.store(0);
  if (running != running_seen_) {
    if (running == 0) hold_off_ = 1;
    running_seen_ = running;
  }
  // Progress only while the transmitter runs: after its end, or once a stop was
  // asked, the window's own text ("Передача остановлена") stays.
  if (running != 0 && tx_.stop_requested.load() == 0) window_.ShowTransmitProgress(CharactersLeft());
  if (flags_.send_requested.load() != 0) {
    QueueFrame();
    flags_.send_requested.store(0);
  }
  // The reading is looked at before the ring is drained: the receiver
  // publishes a decision before its characters, so every character of the
  // decisions counted here is taken before the frame may be ended.
  WatchSignal();
  ReceiveAll();
  if (FrameOpen() && quiet_decisions_ >= kLostSignalDecisions) AbandonFrame(FrameEnd::SignalLost);
}

void LinkController::Close() {
  ReceiveAll();
  if (FrameOpen()) AbandonFrame(FrameEnd::Closing);
}

// ---------------------------------------------------------------- transmit

void LinkController::Push(int32_t code) { tx_.codes.Push(code); }

// The ring holds at most kSlotCount - 1 waiting codes and the writer never
// checks for room, so a frame that would not fit would overwrite itself. Such
// a text is cut to its longest prefix whose whole frame fits.
int LinkController::FittingPrefix(int length) const {
  const int room = decltype(tx_.codes)::kSlotCount - 1 - TransmitCodesWaiting(tx_) - kFrameOverhead;
  int shift = kShiftLatin;
  int used = 0;
  for (int i = 0; i < length; ++i) {
    int codes[2] = {tx_text_[static_cast<std::size_t>(i)], 0};
    used += EncodeCharacter(codes, &shift);
    if (used > room) return i;
  }
  return length;
}

void LinkController::QueueFrame() {
  // The text handed over with the request: at most 9994 characters, up to a zero byte.
  const std::optional<std::string> text = send_.Take();
  const std::string_view asked = text ? std::string_view(*text) : std::string_view();
  int length = static_cast<int>(std::min<std::size_t>(asked.size(), kSendTextLimit - 1));
  std::copy_n(asked.begin(), length, tx_text_.begin());
  tx_text_[static_cast<std::size_t>(length)] = 0;
  length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(tx_text_.data())));
  length = FittingPrefix(length);
  if (length == 0) return;

  const uint16_t crc = Crc16X25(tx_text_.data(), static_cast<unsigned long>(length));

  for (const std::uint8_t code : frame::kStartMarker) Push(code);
  tx_shift_ = kShiftLatin;
  int body_codes = 0;
  for (int i = 0; i < length; ++i) {
    int codes[2] = {tx_text_[static_cast<std::size_t>(i)], 0};
    const int n = EncodeCharacter(codes, &tx_shift_);
    for (int k = 0; k < n; ++k) Push(codes[k] & 0xFF);
    body_codes += n;
    tx_body_ends_[static_cast<std::size_t>(i)] = body_codes;
  }
  tx_length_ = length;
  Push(frame::kEndMarker);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(crc));
  for (int i = 0; i < 4; ++i) Push(static_cast<unsigned char>(digits[i]));
  Push(kEndOfTransmission);
  flags_.transmitting.store(1);
  window_.UpdateIcon();
  if (start_transmitter_) start_transmitter_();
  tx_.running.store(1);
  // Count the rise as seen: should the modem finish before the next tick, its
  // fall is still noticed and the hold-off still ends transmitting.
  running_seen_ = 1;
}

// The codes after the body: end marker, four check digits, end code.
constexpr int kCodesAfterBody = 6;

int LinkController::CharactersLeft() const {
  if (tx_length_ == 0) return 0;
  const int body_codes = tx_body_ends_[static_cast<std::size_t>(tx_length_ - 1)];
  const int body_left = std::clamp(TransmitCodesWaiting(tx_) - kCodesAfterBody, 0, body_codes);
  const int taken = body_codes - body_left;
  // Characters whose codes the transmitter has all taken are on their way.
  const auto begin = tx_body_ends_.begin();
  const auto sent = std::upper_bound(begin, begin + tx_length_, taken) - begin;
  return tx_length_ - static_cast<int>(sent);
}

// ---------------------------------------------------------------- receive

void LinkController::ReceiveAll() {
  int32_t code = 0;
  while (rx_.codes.Pop(code)) ReceiveCode(code);
}

bool LinkController::WindowHoldsStartMarker() const {
  return frame::HoldsStartMarker(window_bytes_);
}

void LinkController::ReceiveCode(int32_t code) {
  if (code == kReceivedStreamBreak) {
    // Nothing after the break continues what came before it, a marker included.
    window_bytes_.fill(0);
    window_values_.fill(0);
    if (FrameOpen()) AbandonFrame(FrameEnd::CaptureLost);
    return;
  }
  for (std::size_t i = 0; i + 1 < window_bytes_.size(); ++i) window_bytes_[i] = window_bytes_[i + 1];
  window_bytes_[4] = static_cast<unsigned char>(code & 0xFF);
  for (std::size_t i = 0; i + 1 < window_values_.size(); ++i) window_values_[i] = window_values_[i + 1];
  window_values_[4] = code;

  if (WindowHoldsStartMarker()) {
    // The frame still open ends here, before the new one starts. The marker's
    // first codes reached it as an end marker and digits: none of them are its own.
    if (FrameOpen()) {
      check_count_ = 0;
      AbandonFrame(FrameEnd::NewStart);
    }
    // A receiver's decode of a transmission and its repeat together follows
    // the repeat's own frame: it is wanted only when that frame failed.
    if (ReceivedFromRepeat(code) && last_frame_passed_) return;
    frame_from_repeat_ = ReceivedFromRepeat(code);
    window_.SetReceivedText(kEmpty);
    body_count_ = 0;
    quiet_decisions_ = 0;
    state_ = kBody;
    flags_.receiving.store(1);
    rx_shift_ = kShiftLatin;
    window_.UpdateIcon();
  } else if (ReceivedCode(code) == frame::kEndMarker && state_ == kBody) {
    state_ = kCheckDigits;
    check_count_ = 0;
  } else if (state_ == kBody) {
    if (body_count_ < kBodyLimit) {
      body_[static_cast<std::size_t>(body_count_++)] = code;
      const int c = DecodeCharacter(code & 0xFF, &rx_shift_);
      if (c != 0) {
        const unsigned char typed[2] = {static_cast<unsigned char>(c), 0};
        window_.AppendReceivedText(typed);
      }
    }
  } else if (state_ == kCheckDigits) {
    ++check_count_;
    if (check_count_ >= 4 && window_bytes_[0] == frame::kEndMarker) CompleteFrame(&window_bytes_[1], FrameEnd::Checked);
  }
}

void LinkController::WatchSignal() {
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

void LinkController::AbandonFrame(FrameEnd why) {
  // The check digits that did arrive, in order; those that did not are zero
  // bytes in the report and '?' where they are shown.
  std::array<unsigned char, 4> received{};
  if (state_ == kCheckDigits) {
    const int got = std::min(check_count_, 4);
    for (int i = 0; i < got; ++i) received[static_cast<std::size_t>(i)] = window_bytes_[static_cast<std::size_t>(5 - got + i)];
  }
  CompleteFrame(received.data(), why);
}

void LinkController::CompleteFrame(const unsigned char received_digits[4], FrameEnd end) {
  const bool cut_off = end != FrameEnd::Checked;
  window_.SetReceivedText(kEmpty);
  unsigned char received[4];
  std::copy(received_digits, received_digits + 4, received);
  // A frame that fails its check may pass with some of the receiver's second
  // choices; plain codes (the default receiver's) carry none.
  int repaired = 0;
  if (!cut_off) {
    const std::string as_received = DecodeBody(body_.data(), body_count_);
    const uint16_t crc = Crc16X25(reinterpret_cast<const unsigned char*>(as_received.data()),
                                             static_cast<unsigned long>(as_received.size()));
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(crc));
    if (std::memcmp(expected, received, 4) != 0) {
      const std::array<int32_t, 4> digit_values = {window_values_[1], window_values_[2], window_values_[3],
                                                   window_values_[4]};
      const SecondChoiceRepair repair = RepairWithSecondChoices(body_.data(), body_count_, digit_values);
      if (repair.found) {
        std::copy(repair.body.begin(), repair.body.end(), body_.begin());
        std::copy(repair.digits.begin(), repair.digits.end(), received);
        repaired = repair.replaced;
      }
    }
  }

  int shift = kShiftLatin;
  std::size_t length = 0;
  for (int i = 0; i < body_count_; ++i) {
    const int c = DecodeCharacter(body_[static_cast<std::size_t>(i)] & 0xFF, &shift);
    if (c != 0) rx_text_[length++] = static_cast<unsigned char>(c);
  }
  rx_text_[length] = 0;
  window_.SetReceivedText(rx_text_.data());

  const uint16_t crc = Crc16X25(rx_text_.data(), static_cast<unsigned long>(length));
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(crc));
  bool match = !cut_off;
  for (int i = 0; i < 4; ++i) match = match && static_cast<unsigned char>(expected[i]) == received[i];
  flags_.last_frame_passed.store(match ? 1 : 0);

  unsigned char shown[4];
  ShowableCheckDigits(received, shown);
  char status[32];
  std::snprintf(status, sizeof status, match ? "CRC %04X = %c%c%c%c" : "CRC %04X != %c%c%c%c",
                static_cast<unsigned>(crc), shown[0], shown[1], shown[2], shown[3]);
  window_.SetStatusText(status);

  FrameReport report;
  report.text.assign(reinterpret_cast<const char*>(rx_text_.data()), length);
  report.crc = crc;
  std::copy(received, received + 4, report.digits.begin());
  report.match = match;
  report.repaired = repaired;
  report.from_repeat = frame_from_repeat_;
  report.end = end;
  last_frame_passed_ = match;
  report.time = clock_();
  report.entry = FormatArchiveEntry(crc, received, match, rx_text_.data(), report.time);
  report.receiver = rx_.reading.Load();
  const ArchiveWriteResult stored =
      archive_writer_ ? archive_writer_(report) : ArchiveWriteResult(false, "no archive");
  report.archived = stored.stored;
  if (!report.archived) window_.SetStatusText(ArchiveNotWrittenText(stored.problem).c_str());

  flags_.receiving.store(0);
  window_.UpdateIcon();
  check_count_ = 0;
  state_ = kWaitStart;
  body_count_ = 0;
  quiet_decisions_ = 0;
  if (listener_) listener_(report);
}

// ---------------------------------------------------------------- thread

int RunLinkThread(const LinkPaths& paths, LinkWindow& window, std::function<void()> start_transmitter,
                  FrameListener listener, ArchiveWriter archive, const std::atomic<bool>& stopping) {
  // The controller's buffers (about 60 KB) live on the heap, made once here.
  auto controller = std::make_unique<LinkController>(paths, window, std::move(start_transmitter), std::move(archive));
  controller->SetFrameListener(std::move(listener));
  while (!stopping.load()) {
    controller->Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  controller->Close();
  return 0;
}
