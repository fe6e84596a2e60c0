#pragma once
// What a station tells its listeners: one typed event for each thing that happened,
// in the order it happened. Every listener (the window, the archive writer, the
// command-line printer, a local client) reads the same events from a queue of its own
// (core/event_hub.h).
#include <cstdint>
#include <string>

#include "link/frame_report.h"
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
};
