/*
 * Tracks two things on the clock values its caller passes in: messages awaiting a confirmation,
 * and confirmations owed to others. Started enters a message in waiting_, Ended restarts its
 * listening time, Hear adds to that time and marks a repeat due, and Confirmed or CancelWaiting
 * takes it out. Heard fills answers_. Next expires both lists and hands out one transmission at a
 * time, judging the channel by what the last Hear stored, so Hear has to run regularly. Nothing
 * here locks.
 */
#include "core/delivery_keeper.h"

#include <algorithm>
#include <cmath>

#include "frame/frame_format.h"

DeliveryTiming DeliveryTimingFor(double confirmation_air_s, double decision_delay_s) {
  DeliveryTiming t;
  t.wait_s = kAnswerS + kKeyingS + confirmation_air_s + decision_delay_s + kWaitMarginS;
  return t;
}

double ConfirmationAirSeconds(double marker_s, double block_s, int symbol_bits, double symbol_s) {
  const int codes = static_cast<int>(frame::kConfirmationMarker.size()) + frame::kConfirmationCodes;
  // At least 1, as it divides below. The division rounds up: 10 codes at 3 a block give (10 + 2) /
  // 3 = 4 blocks.
  const int bits = std::max(1, symbol_bits);
  // Its first block is whole (frame/frame_format.h).
  const int blocks = (codes + bits - 1) / bits;
  return 2 * marker_s + blocks * block_s + symbol_s / 2 + 0.064;
}

void DeliveryKeeper::Hear(double now_s, bool busy, bool transmitting) {
  // A clock that steps back adds nothing instead of taking listened time away.
  const double dt = std::max(0.0, now_s - last_heard_s_);
  // Moved on even while transmitting, so that time on the air is not added to the wait by the
  // first Hear after it.
  last_heard_s_ = now_s;
  busy_now_ = busy;
  if (busy) last_busy_s_ = now_s;
  // The wait for a confirmation counts only while this station listens.
  if (transmitting) return;
  for (Awaiting& a : waiting_) {
    if (a.on_air || a.repeat_due) continue;
    a.listened_s += dt;
    if (a.listened_s >= timing_.wait_s) {
      a.repeat_due = true;
      a.due_since_s = now_s;
    }
  }
}

bool DeliveryKeeper::ChannelFree(double now_s) const { return !busy_now_ && now_s - last_busy_s_ >= timing_.guard_s; }

// Numbers wrap at the mask and come round again, which is why matching elsewhere compares the
// check value as well.
std::uint16_t DeliveryKeeper::TakeNumber() {
  const std::uint16_t n = next_number_;
  next_number_ = static_cast<std::uint16_t>((next_number_ + 1) & frame::kMessageNumberMask);
  return n;
}

void DeliveryKeeper::Started(const OutgoingMessage& m, std::uint16_t crc, double now_s) {
  if (m.kind != OutgoingKind::Message || !m.confirm) return;
  // Done for repeats too, so the time for which Heard knows the message as its own runs from the
  // latest transmission.
  Remember(sent_, crc, m.number, now_s);
  for (Awaiting& a : waiting_) {
    if (a.message.id != m.id) continue;
    a.on_air = true;
    a.repeat_due = false;
    a.transmissions = m.transmission;
    return;
  }
  Awaiting a;
  a.message = m;
  a.crc = crc;
  a.transmissions = m.transmission;
  a.on_air = true;
  waiting_.push_back(std::move(a));
}

// Gives nothing for an id that is not on the air here, such as a message that asked for no
// confirmation or one confirmed during its repeat.
std::optional<DeliveryReport> DeliveryKeeper::Ended(std::uint64_t id, double now_s) {
  for (Awaiting& a : waiting_) {
    if (a.message.id != id || !a.on_air) continue;
    a.on_air = false;
    a.ended_s = now_s;
    a.listened_s = 0;
    return ReportOf(a, DeliveryState::Waiting);
  }
  return std::nullopt;
}

std::optional<DeliveryReport> DeliveryKeeper::Confirmed(const ConfirmationReport& c, double now_s) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->crc != c.crc || (it->message.number & frame::kMessageNumberMask) != c.number) continue;
    DeliveryReport r = ReportOf(*it, DeliveryState::Confirmed);
    r.far_snr_db = c.far_snr_db;
    r.far_snr_at_least = c.far_snr_at_least;
    // During a repeat ended_s still belongs to the transmission before, so no time is reported
    // then.
    if (!it->on_air) r.seconds_to_confirmation = now_s - it->ended_s;
    waiting_.erase(it);
    return r;
  }
  return std::nullopt;
}

std::vector<DeliveryReport> DeliveryKeeper::CancelWaiting() {
  std::vector<DeliveryReport> out;
  // A transmission still on the air is cut by the operator's stop; it ends unconfirmed too.
  for (const Awaiting& a : waiting_) out.push_back(ReportOf(a, DeliveryState::Unconfirmed, DeliveryEnd::Cancelled));
  waiting_.clear();
  return out;
}

bool DeliveryKeeper::Heard(const FrameReport& f, double now_s) {
  if (!f.match || !f.trailer) return false;
  // Looked up before it is remembered; the other way round every message would seem to have come
  // again.
  const bool again = Recent(passed_, f.crc, f.number, now_s);
  Remember(passed_, f.crc, f.number, now_s);
  // Its own message, heard back: never answered.
  if (Recent(sent_, f.crc, f.number, now_s)) return again;
  if (!f.confirm_asked || !settings_.confirm_received) return again;
  // Asked again before the first answer went out: one answer is enough.
  for (const Answer& a : answers_)
    if (a.confirmation.confirmed_crc == f.crc && a.confirmation.number == f.number) return again;
  Answer a;
  a.confirmation.kind = OutgoingKind::Confirmation;
  a.confirmation.confirmed_crc = f.crc;
  a.confirmation.number = f.number;
  a.confirmation.snr_known = std::isfinite(f.snr_db);
  // Rounds halves away from zero, so -12.5 dB goes out as -13; an SNR that is not finite is sent
  // as 0 with snr_known false.
  a.confirmation.snr_db = a.confirmation.snr_known ? static_cast<int>(std::lround(f.snr_db)) : 0;
  a.confirmation.snr_at_least = f.snr_at_least;
  a.queued_s = now_s;
  answers_.push_back(std::move(a));
  return again;
}

bool DeliveryKeeper::AutomaticDue() const {
  if (!answers_.empty()) return true;
  for (const Awaiting& a : waiting_)
    if (a.repeat_due) return true;
  return false;
}

std::optional<OutgoingMessage> DeliveryKeeper::Next(double now_s, bool may_send, DeliveryOutcome& outcome) {
  // What waited too long for the channel is given up.
  while (!answers_.empty() && now_s - answers_.front().queued_s > timing_.give_up_s) {
    answers_.pop_front();
    ++outcome.confirmations_given_up;
  }
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // With repeats = 2, a message due after its 1st or 2nd transmission goes again, and after the
    // 3rd (3 > 2) it is spent. The current setting is read, so a change also applies to messages
    // already waiting.
    const bool spent = it->transmissions > settings_.repeats;
    // Means something only together with repeat_due, since due_since_s is set when the repeat
    // falls due.
    const bool stuck = now_s - it->due_since_s > timing_.give_up_s;
    if (it->repeat_due && (spent || stuck)) {
      outcome.reports.push_back(
          ReportOf(*it, DeliveryState::Unconfirmed, spent ? DeliveryEnd::NoConfirmation : DeliveryEnd::ChannelBusy));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  // Comes after the expiry above, so old entries are given up even while the station may not send.
  if (!may_send || !ChannelFree(now_s)) return std::nullopt;
  if (!answers_.empty()) {
    OutgoingMessage m = std::move(answers_.front().confirmation);
    answers_.pop_front();
    return m;
  }
  for (Awaiting& a : waiting_) {
    if (!a.repeat_due) continue;
    OutgoingMessage m = a.message;
    m.transmission = a.transmissions + 1;
    // Cleared together with setting on_air; otherwise the next call would hand out the same repeat
    // again. The count in the entry itself moves only when Started reports the transmission.
    a.repeat_due = false;
    a.on_air = true;  // until its transmission starts (Started) and ends
    return m;
  }
  return std::nullopt;
}

bool DeliveryKeeper::Recent(std::deque<Remembered>& list, std::uint16_t crc, std::uint16_t number, double now_s) {
  while (!list.empty() && now_s - list.front().at_s > kRememberS) list.pop_front();
  for (const Remembered& r : list)
    if (r.crc == crc && r.number == (number & frame::kMessageNumberMask)) return true;
  return false;
}

// A message seen again gets a second entry, not a new time on the old one, which keeps the list in
// time order so that Recent can expire from the front.
void DeliveryKeeper::Remember(std::deque<Remembered>& list, std::uint16_t crc, std::uint16_t number, double now_s) {
  list.push_back(Remembered{crc, static_cast<std::uint16_t>(number & frame::kMessageNumberMask), now_s});
  while (list.size() > kRememberCount) list.pop_front();
}

DeliveryReport DeliveryKeeper::ReportOf(const Awaiting& a, DeliveryState state, DeliveryEnd end) {
  DeliveryReport r;
  r.message = a.message.id;
  r.number = a.message.number;
  r.crc = a.crc;
  r.state = state;
  r.end = end;
  r.transmissions = a.transmissions;
  return r;
}
