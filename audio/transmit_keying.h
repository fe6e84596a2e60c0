#pragma once
// Keying the transceiver around each transmission, for the playback thread.
//
// The playback thread asks ReadyToSend before it makes transmit audio: the first
// call of a transmission asks the rig to key, and it says yes only once the rig
// has confirmed and the lead time has passed (the thread writes silence
// meanwhile). A rig that has not answered within kKeyWaitMs, or refused, does
// not hold the transmission back: it goes out unkeyed and SoundLines::ptt_failures
// says so. Release is the one place a transmission's keying ends: after the
// tail has played out, when a transmission ends early (no output, stopped) and
// when the thread ends. Nothing here waits on the rig.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "rig/ptt.h"
#include "station/rig_dial.h"
#include "station/sound_lines.h"

class TransmitKeying {
 public:
  // The longest a transmission waits for the rig's confirmation before it goes out unkeyed.
  static constexpr int kKeyWaitMs = 1000;

  // `dial` (may be null) gets the rig's dial readings (radio::Ptt::Dial) and hands
  // its requests for a fresh one to the rig.
  explicit TransmitKeying(SoundLines& lines, RigDial* dial = nullptr) : lines_(lines), dial_(dial) {}
  ~TransmitKeying();  // the Ptt it holds releases the line (bounded) as it goes
  TransmitKeying(const TransmitKeying&) = delete;
  TransmitKeying& operator=(const TransmitKeying&) = delete;

  // Any thread: the keying to use from the next transmission on (nullptr: none,
  // as with VOX), keyed `lead_ms` before the first sample.
  void Offer(std::unique_ptr<radio::Ptt> ptt, int lead_ms);

  // Playback thread only, from here on.
  // Call once per block: takes an offered keying between transmissions and
  // follows the rig's answers (SoundLines::ptt_keyed, ptt_failures) and its dial.
  void Poll();
  // While the transmit path's running is up: true when transmit audio may be played now.
  bool ReadyToSend();
  // True from the first ReadyToSend of a transmission until Release, when
  // there is a keying at all (without one, the end of a transmission needs no
  // waiting for the server).
  bool Keying() const { return ptt_ != nullptr && phase_ != Phase::Idle; }
  // Ends the keying of the current transmission (no-op when there is none).
  void Release();

  // Any thread: why the latest keying failed (UTF-8, the rig's reason; empty
  // when the rig did not answer at all). SoundLines::ptt_failures counts failures.
  std::string LatestFailure() const;

 private:
  enum class Phase { Idle, Asked, Lead, Sending };
  using Clock = std::chrono::steady_clock;

  SoundLines& lines_;
  RigDial* const dial_;
  std::uint64_t dial_seen_ = 0;      // the Ptt's reading last handed on
  std::uint32_t dial_asked_ = 0;     // the dial's requests last handed on
  void FollowDial();
  std::unique_ptr<radio::Ptt> ptt_;
  int lead_ms_ = 0;
  Phase phase_ = Phase::Idle;
  Clock::time_point since_;   // when the key was asked (Asked) or confirmed (Lead)
  int32_t failures_seen_ = 0;  // of ptt_

  std::mutex offer_lock_;  // guards the offer; the playback thread only tries it
  std::unique_ptr<radio::Ptt> offered_;
  int offered_lead_ms_ = 0;
  std::atomic<bool> has_offer_{false};

  // Written by the playback thread before it counts a failure.
  mutable std::mutex failure_lock_;
  std::string failure_;
  void NoteFailure(std::string why);
};

// The status text of a failed keying, Windows-1251: "Ошибка PTT: " and the
// reason (the rig's own in brackets), or "рация не отвечает" without one.
std::string PttFailureText(const std::string& reason_utf8);
