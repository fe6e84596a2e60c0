#pragma once
// What the link thread, the modem's transmit side (run on the playback thread) and
// the playback thread hand each other for a transmission, and the window's request
// to cut one short.
//
//   link  --codes-->  modem transmitter  --audio-->  playback  --> sound card
//
// The link queues a whole frame on `codes`, then raises `running`; the modem takes
// the codes and publishes 512-sample blocks on `audio` while `running` is up and
// lowers it at the end; the playback thread plays the blocks. Every word is an
// atomic, the rings follow the release/acquire discipline of Ring; a ring read
// reports "empty" by false and nothing here fails.
#include <atomic>
#include <cstdint>

#include "station/audio_format.h"
#include "station/ring.h"

// The end code after a frame on the transmit-code ring: the transmitter finishes
// its block, sends the closing marker and lowers `running`.
constexpr int32_t kEndOfTransmission = -3;

struct TransmitPath {
  // Transmit codes: link thread -> modem transmitter.
  Ring<int32_t, 10000> codes;
  // Transmit audio within +-0.95: modem transmitter -> playback thread.
  Ring<AudioBlock, 10000> audio;
  // 1 while the modem's transmitter runs: raised by the link thread once the frame
  // is queued, lowered (release) by the transmit path at its end or when playback
  // drops the transmission.
  std::atomic<int32_t> running{0};
  // The transmission's first block carries a whole block of codes (a confirmation frame,
  // which opens with whole blocks of its marker), not its first code alone as a
  // message's does: set by the link thread before it starts the modem, read by Start.
  std::atomic<int32_t> whole_first_block{0};
  // The operator asked to end the running transmission ("Стоп", Esc): set by the
  // window; the playback thread cuts the transmission and clears it; the link thread
  // clears a request that found no transmission running.
  std::atomic<int32_t> stop_requested{0};
  // Raised by the playback thread: transmissions ended for any reason (their end,
  // "Стоп", no output), and those ended for lack of output.
  std::atomic<int32_t> ends{0};
  std::atomic<int32_t> aborts{0};

  // The tune carrier ("Настройка передатчика"): raised by the window while no
  // transmission is under way; lowered by the window (Esc) or by the playback thread
  // when the carrier has had its longest time, has no output, or a transmission
  // starts. While it is up the playback thread keys the transceiver and plays a steady
  // tone at the centre instead of silence; nothing passes the link or the modem.
  std::atomic<int32_t> tune_requested{0};
  // 1 from the playback thread taking up the request until the carrier's last sample
  // has played out and the keying is released (playback thread).
  std::atomic<int32_t> tuning{0};
};
