#pragma once
// What is known of a received frame when it completes: the frame machine's findings
// and the context of the receiver that heard it, handed to every listener (the window,
// the archive writer, the command-line tool, the tests), so nobody reads results back
// out of status texts or the archive file.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "link/archive.h"
#include "station/receiver_reading.h"
#include "station/rig_dial.h"

// How a received frame ended. Every frame ends exactly once, in one of these ways,
// and each gets its own archive entry; only a checked frame can pass.
enum class FrameEnd {
  Checked,      // end marker and four check digits arrived
  NewStart,     // a start marker arrived while it was open
  SignalLost,   // the receiver heard no signal for a while
  CaptureLost,  // the captured audio broke off (server gone, device switched, stream error)
  Closing,      // the program was closing
};

// Which receivers completed a frame (FrameReport::receivers): one bit each.
inline constexpr std::uint8_t kHeardByClassic = 1;
inline constexpr std::uint8_t kHeardByDeep = 2;

// The record of one received frame: what the frame machine found, and the context of
// the receiver that heard it (set by the station core from that receiver's own modem,
// never from the latest settings). Everything that shows, stores or prints a frame
// reads this record alone.
struct FrameReport {
  std::string text;                  // the received text, Windows-1251 bytes
  uint16_t crc = 0;                  // check value computed over `text`
  std::array<unsigned char, 4> digits{};  // the four check bytes as they arrived, whatever they are
  bool match = false;                // the digits are the hex form of `crc`: the verdict
  int repaired = 0;                  // characters taken from the receiver's second choices to pass the check
  bool from_repeat = false;          // decided from a failed transmission and its repeat together
  std::string entry;                 // the archive entry exactly as written (Windows-1251, CR LF)
  bool archived = false;             // the entry reached the archive file (set by the archive writer)
  ArchiveTime time;                  // the entry's time stamp: local time at the frame's end
  std::int64_t time_utc_ms = 0;      // the same moment, milliseconds since 1970 UTC
  ArchiveTime started;               // local time at its start marker
  std::int64_t started_utc_ms = 0;   // the same, UTC
  ReceiverState receiver;            // the receiver's raw reading at the frame's end
  FrameEnd end = FrameEnd::Checked;  // how the frame ended

  // Context, from the receiver that completed it.
  unsigned mode = 0;                 // mode number of the catalogue; 0 not known
  double centre_hz = std::numeric_limits<double>::quiet_NaN();  // the centre that receiver was tuned to, Hz
  std::uint8_t receivers = 0;        // kHeardByClassic | kHeardByDeep: which receivers completed it
  // Where the tones were, Hz from the centre, and the SNR in dB in 2500 Hz: NaN for a cut
  // frame (its reading says nothing of it) and when the receiver had none.
  double frequency_offset_hz = std::numeric_limits<double>::quiet_NaN();
  double snr_db = std::numeric_limits<double>::quiet_NaN();
  bool snr_at_least = false;         // the SNR is only a lower limit
  DialState dial;                    // the rig's dial and mode when the frame ended (CAT); 0 Hz not known
  // Which signal it was heard in: the station core's number of that transmission (the
  // same in the frame's FrameStarted and FrameText events; 0 not known), and whether it
  // was at the station's own centre and mode (what the lower pane shows).
  std::uint64_t signal = 0;
  bool at_centre = true;

  // Delivery (frame/frame_format.h): the trailer after its check digits, when one came.
  bool trailer = false;              // a trailer came: `number` and `confirm_asked` hold
  std::uint16_t number = 0;          // the sender's message number
  bool confirm_asked = false;        // the sender asks for a confirmation
  // Set by the station: the same message (check value and number) passed here before,
  // lately; it is not archived again, its first entry is marked instead.
  bool came_again = false;

  // The frame was cut off before its check digits: its offset and SNR say nothing of it.
  bool cut() const { return end != FrameEnd::Checked; }
  // Whether it goes to the station's archive: every frame heard at the station's centre
  // and mode, and every message that passed elsewhere in the band. A failing frame
  // elsewhere (noise read as a frame start, another mode's reading of a signal, a
  // station that is not this one's partner) is listed in the band view alone: the
  // whole band's search meets some nine of those an hour in noise.
  bool archived_here() const { return at_centre || match; }
  // Where it was heard: the centre and the offset (the centre alone when no offset is known).
  double heard_hz() const { return centre_hz + (std::isfinite(frequency_offset_hz) ? frequency_offset_hz : 0.0); }
  // The message's frequency on the air: the dial and the audio centre (0: the dial not known).
  double rf_hz() const { return std::isfinite(centre_hz) ? RadioFrequencyHz(dial, centre_hz) : 0.0; }

  // The verdict word of the archive and the window, Windows-1251.
  const char* verdict() const { return match ? kVerdictSuccess : kVerdictFailure; }
  std::string digits_text() const { return std::string(digits.begin(), digits.end()); }
};

using FrameListener = std::function<void(const FrameReport&)>;

// A confirmation frame heard (frame/frame_format.h): the message it confirms and how the
// far station heard that, and how it was heard here.
struct ConfirmationReport {
  std::uint16_t crc = 0;      // check value of the message confirmed
  std::uint16_t number = 0;   // its message number
  // The SNR the far station heard the message at, dB in 2500 Hz (whole dB); NaN when it
  // did not measure one; a lower limit when far_snr_at_least.
  double far_snr_db = std::numeric_limits<double>::quiet_NaN();
  bool far_snr_at_least = false;
  ReceiverState receiver;     // this receiver's reading at its end
  std::uint8_t receivers = 0; // kHeardByClassic | kHeardByDeep (set by the station)
  ArchiveTime time;           // local time at its end
  std::int64_t time_utc_ms = 0;
};
