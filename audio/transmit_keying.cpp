#include "audio/transmit_keying.h"

#include <utility>

#include "text/cp1251.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

std::string PttFailureText(const std::string& reason_utf8) {
  return "Ошибка PTT: "_cp1251 +
         (reason_utf8.empty() ? std::string("рация не отвечает"_cp1251) : text::Utf8ToCp1251Lossy(reason_utf8));
}

std::string TransmitKeying::LatestFailure() const {
  std::lock_guard<std::mutex> guard(failure_lock_);
  return failure_;
}

void TransmitKeying::NoteFailure(std::string why) {
  {
    std::lock_guard<std::mutex> guard(failure_lock_);
    failure_ = std::move(why);
  }
  lines_.ptt_failures.fetch_add(1);
}

TransmitKeying::~TransmitKeying() { Release(); }

void TransmitKeying::Offer(std::unique_ptr<radio::Ptt> ptt, int lead_ms) {
  std::unique_ptr<radio::Ptt> replaced;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> guard(offer_lock_);
    replaced = std::move(offered_);
    offered_ = std::move(ptt);
    offered_lead_ms_ = lead_ms;
    has_offer_.store(true);
  }
}

void TransmitKeying::Poll() {
  if (phase_ == Phase::Idle && has_offer_.load()) {
    std::unique_lock<std::mutex> guard(offer_lock_, std::try_to_lock);
    if (guard.owns_lock()) {
      std::unique_ptr<radio::Ptt> old = std::move(ptt_);
      ptt_ = std::move(offered_);
      lead_ms_ = offered_lead_ms_;
      has_offer_.store(false);
      failures_seen_ = ptt_ ? ptt_->Failures() : 0;
      guard.unlock();
      lines_.ptt_keyed.store(0);
      // The old rig's dial says nothing of the new one.
      dial_seen_ = 0;
      if (dial_ != nullptr) dial_->Set(DialState{});
      // `old` releases its line as it goes (a bounded wait, between transmissions).
    }
  }
  if (ptt_ == nullptr) return;
  lines_.ptt_keyed.store(ptt_->Keyed() ? 1 : 0);
  FollowDial();
  const int32_t failures = ptt_->Failures();
  if (failures != failures_seen_) {
    failures_seen_ = failures;
    NoteFailure(ptt_->LastError());
  }
}

void TransmitKeying::FollowDial() {
  if (dial_ == nullptr) return;
  if (const std::uint32_t asked = dial_->Requests(); asked != dial_asked_) {
    dial_asked_ = asked;
    ptt_->RequestDialReading();
  }
  radio::DialReading reading;
  const std::uint64_t seen = ptt_->Dial(reading);
  if (seen == dial_seen_) return;
  dial_seen_ = seen;
  dial_->Set(DialState{reading.hz, reading.mode});
}

bool TransmitKeying::ReadyToSend() {
  if (ptt_ == nullptr) return true;
  const auto now = Clock::now();
  auto elapsed_ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count(); };
  switch (phase_) {
    case Phase::Idle:
      ptt_->Request(true);
      since_ = now;
      phase_ = Phase::Asked;
      break;
    case Phase::Asked:
      if (ptt_->Settled() && ptt_->Keyed()) {
        lines_.ptt_keyed.store(1);
        since_ = now;
        phase_ = Phase::Lead;
      } else if (ptt_->Settled() || elapsed_ms() >= kKeyWaitMs) {
        // Refused or no answer: the transmission goes out without keying. A
        // refusal is counted by Poll; a rig still silent is counted here.
        if (!ptt_->Settled()) NoteFailure(std::string());
        phase_ = Phase::Sending;
      }
      break;
    case Phase::Lead:
      if (elapsed_ms() >= lead_ms_) phase_ = Phase::Sending;
      break;
    case Phase::Sending:
      break;
  }
  // Confirmed keying in the same pass leaves the lead to the following passes,
  // so the lead counts from a moment after the confirmation.
  if (phase_ == Phase::Lead && lead_ms_ == 0) phase_ = Phase::Sending;
  return phase_ == Phase::Sending;
}

void TransmitKeying::Release() {
  if (ptt_ == nullptr || phase_ == Phase::Idle) return;
  ptt_->Request(false);
  phase_ = Phase::Idle;
}
