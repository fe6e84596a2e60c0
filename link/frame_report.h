#pragma once
// What the link controller knows about a received frame when it completes it:
// handed to whoever listens (the command-line tool, the window's status, the
// tests) besides the controller's window calls, so nobody reads results back
// out of status texts or the archive file.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/archive.h"
#include "station/receiver_reading.h"

// How a received frame ended. Every frame ends exactly once, in one of these ways,
// and each gets its own archive entry; only a checked frame can pass.
enum class FrameEnd {
  Checked,      // end marker and four check digits arrived
  NewStart,     // a start marker arrived while it was open
  SignalLost,   // the receiver heard no signal for a while
  CaptureLost,  // the captured audio broke off (server gone, device switched, stream error)
  Closing,      // the program was closing
};

struct FrameReport {
  std::string text;                  // the received text, Windows-1251 bytes
  uint16_t crc = 0;                  // check value computed over `text`
  std::array<unsigned char, 4> digits{};  // the four check bytes as they arrived, whatever they are
  bool match = false;                // the digits are the hex form of `crc`: the verdict
  int repaired = 0;                  // characters taken from the receiver's second choices to pass the check
  bool from_repeat = false;          // decided from a failed transmission and its repeat together
  std::string entry;                 // the archive entry exactly as written (Windows-1251, CR LF)
  bool archived = false;             // the entry reached the archive file
  ArchiveTime time;                  // the entry's time stamp
  ReceiverState receiver;            // frequency offset and SNR at the latest decision, when known
  FrameEnd end = FrameEnd::Checked;  // how the frame ended

  // The frame was cut off before its check digits: its offset and SNR say nothing of it.
  bool cut() const { return end != FrameEnd::Checked; }

  // The verdict word of the archive and the window, Windows-1251.
  const char* verdict() const { return match ? kVerdictSuccess : kVerdictFailure; }
  std::string digits_text() const { return std::string(digits.begin(), digits.end()); }
};

using FrameListener = std::function<void(const FrameReport&)>;
