#pragma once
// A value on a receiver's receive codes (ReceivePath::codes). Bits 0..7
// are the received code. A receiver that weighs its decisions may add its
// second choice for the character (bits 8..15) and how much less likely that
// choice is (bits 16..26, in steps of 1/64 of a natural-log unit, capped at
// 32: a runner-up that much less likely is never taken); a zero margin means
// no second choice. Bits 27..29 are the receiver's stream the character
// belongs to (0..7): a receiver that follows several transmissions at once
// gives each its own stream, and delivers one stream's characters at a time.
// Bit 30 marks a character decided from a transmission and its repeat
// together. The classic receiver's values are plain codes, 0..255 (stream 0).
#include <cstdint>

// Not a character: the captured audio broke off here (the sound server went away, the
// input device was switched, the stream failed), so what comes after it is not the
// continuation of what came before. The driver puts it on the ring after the
// receiver's last characters of the old stream.
constexpr int32_t kReceivedStreamBreak = -4;

constexpr double kMarginStep = 1.0 / 64.0;
constexpr int32_t kMaxMarginSteps = 0x7FF;
constexpr int kStreamShift = 27;
constexpr int32_t kStreamMask = 7;
constexpr int32_t kFromRepeat = 1 << 30;

inline int32_t PackReceivedCode(int code, int alternative, double margin) {
  const double steps = margin / kMarginStep;
  const int32_t m = steps >= kMaxMarginSteps ? kMaxMarginSteps : steps > 1.0 ? static_cast<int32_t>(steps) : 1;
  if (!(margin > 0) || alternative == code) return code & 0xFF;
  return (code & 0xFF) | ((alternative & 0xFF) << 8) | (m << 16);
}

// The value marked as belonging to stream (0..7).
inline int32_t WithReceivedStream(int32_t value, int stream) {
  return (value & ~(kStreamMask << kStreamShift)) | ((stream & kStreamMask) << kStreamShift);
}
inline int ReceivedStream(int32_t value) { return value < 0 ? 0 : (value >> kStreamShift) & kStreamMask; }
inline bool ReceivedFromRepeat(int32_t value) { return (value & kFromRepeat) != 0; }
inline int ReceivedCode(int32_t value) { return value & 0xFF; }
inline int ReceivedAlternative(int32_t value) { return (value >> 8) & 0xFF; }
// Margin of the second choice in natural-log units; 0 when there is none.
inline double ReceivedMargin(int32_t value) { return ((value >> 16) & kMaxMarginSteps) * kMarginStep; }
