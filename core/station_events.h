#pragma once
// What a station tells its listeners: one typed event for each thing that happened,
// in the order it happened. Every listener (the window, the archive writer, the
// command-line printer, a local client) reads the same events from a queue of its own
// (core/event_hub.h).
#include <cstdint>
#include <limits>
#include <string>

#include "link/frame_report.h"
#include "station/send_queue.h"
#include "station/rig_dial.h"
#include "station/station_settings.h"

enum class StationEventKind {
  FrameStarted,      // a receiver opened a frame (the first of a transmission to do so)
  FrameText,         // characters of that frame's text, as they were decoded
  Frame,             // a frame is complete, kept once however many receivers heard it
  TransmitStarted,   // a message went on the air
  TransmitProgress,  // characters of it still to go
  TransmitEnded,     // it is over (played through or cut short)
  StateChanged,      // mode, centre, receivers, transmitting, receiving or the rig's dial changed
  Notice,            // a text for the operator from the station's threads (sound, keying, archive)
  Delivery,          // a message sent asking for a confirmation: waiting, confirmed or not (`delivery`)
  Confirmation,      // a confirmation frame was heard, whoever's message it confirms (`confirmation`)
};

// Where a message sent stands. A message that asks for a confirmation waits for it
// after each transmission; it is confirmed when the far station's confirmation of its
// check value and number comes, unconfirmed once its repeats are spent (or the
// operator ends the waiting, or the channel stayed busy for a repeat).
enum class DeliveryState { NotRequested, Waiting, Confirmed, Unconfirmed };

// Why a message ended unconfirmed.
enum class DeliveryEnd { None, NoConfirmation, Cancelled, ChannelBusy };

// A Delivery event: one message's state after a change.
struct DeliveryReport {
  std::uint64_t message = 0;     // its id in the send queue
  std::uint16_t number = 0;      // the message number its trailer carries
  std::uint16_t crc = 0;         // its check value
  DeliveryState state = DeliveryState::Waiting;
  DeliveryEnd end = DeliveryEnd::None;  // Unconfirmed: why
  int transmissions = 0;         // transmissions made so far
  // Confirmed: the SNR the far station heard it at (dB in 2500 Hz; NaN not measured),
  // and seconds from the end of its last transmission to the confirmation.
  double far_snr_db = std::numeric_limits<double>::quiet_NaN();
  bool far_snr_at_least = false;
  double seconds_to_confirmation = std::numeric_limits<double>::quiet_NaN();
};

// What the station is doing, as a StateChanged event carries it.
struct StationState {
  unsigned mode = 0;
  double centre_hz = 0;
  ReceiverChoice receivers = ReceiverChoice::Both;
  bool transmitting = false;
  bool receiving = false;
  DialState dial;  // the rig's dial and mode (CAT); 0 Hz not known
  bool operator==(const StationState&) const = default;
};

// How long a notice stays in view.
enum class NoticeKind {
  Plain,            // shown until the next text
  TransmitProblem,  // a problem of the running transmission: kept in view until it is over
};

// What went on the air, as TransmitStarted and TransmitEnded carry it.
struct TransmitReport {
  OutgoingKind kind = OutgoingKind::Message;  // a message, or a confirmation of one heard
  bool confirm = false;      // a message that asks for a confirmation
  std::uint16_t number = 0;  // its message number (or the one confirmed)
  std::uint16_t crc = 0;     // its check value (or the one confirmed)
  int transmission = 1;      // 1 the first, 2... a repeat
  unsigned mode = 0;         // the mode and centre it went out in
  double centre_hz = 0;
  std::int64_t time_utc_ms = 0;  // when it started
  ArchiveTime time;              // the same, local
};

struct StationEvent {
  StationEventKind kind = StationEventKind::Notice;
  std::string text;          // FrameText: the new characters; TransmitStarted: the message; Notice: the text (Windows-1251)
  // Frame: the record. FrameStarted and FrameText: what is known of that frame so far
  // (signal, at_centre, mode, centre_hz, receivers).
  FrameReport frame;
  std::uint64_t message = 0; // Transmit*: the message's number in the send queue
  int count = 0;             // TransmitStarted: characters sent; TransmitProgress: characters left
  StationState state;        // StateChanged
  NoticeKind notice = NoticeKind::Plain;
  bool from_repeat = false;  // FrameStarted: decided from a transmission and its repeat together
  TransmitReport transmit;   // TransmitStarted, TransmitEnded
  DeliveryReport delivery;   // Delivery
  ConfirmationReport confirmation;  // Confirmation
};
