#pragma once
// Several receivers hear the same audio, so a frame may come out of each of them. The
// merger keeps one record per frame on the air:
//  - a frame that passed its check is delivered at once; the same text with the same
//    check value from another receiver, begun at the same start marker, is a
//    duplicate and dropped (its receiver is added to the kept frame's when that has
//    not gone out yet);
//  - a frame that failed waits until the slowest other receiver has had time to
//    deliver its own version (`hold_s`): a passing frame that began at the same start
//    marker, or before it and still ran on (the failing one was a piece of it),
//    replaces it; of two failing versions of one frame the better report is kept
//    (its check digits arrived; then the higher SNR; then the longer text);
//  - frames go out in the order their audio ended, so a passing frame waits behind an
//    earlier failing one still held at the same place (frames heard elsewhere in the
//    band, or in another mode, do not wait on each other);
//  - a failing version that comes after its frame went out is dropped (a passing one is
//    delivered: it says more than the failure that went before it).
//  - with receivers all over the band, versions of one frame are heard at about the
//    same centre in the same mode (two receivers at the station's centre always hear
//    the same place, and a frame at the centre is at theirs); a failing frame in another mode whose band and audio overlap a
//    passing one is that signal read in a wrong mode, and dropped; of two failing
//    frames in different modes whose band and audio overlap the better is kept.
// Taking the first passing frame of two receivers adds their chances of a false pass:
// at most that of either receiver alone plus the other's (see README).
//
// Times are seconds of audio, each frame's as its receiver heard it less that
// receiver's latency, so that one frame's versions from different receivers begin
// within `slack_s` of each other, and two frames of one transmission, back to back,
// lie apart. Pure logic, no threads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/frame_report.h"

// Where a receiver heard a frame.
struct FramePlace {
  std::uint64_t channel = 0;  // the receiver, one bit (0: the frame's receivers bits)
  bool centre_receiver = true;  // a receiver at the station's own centre and mode
  bool at_centre = true;        // the frame is at that centre and mode (within its search)
  double heard_hz = 0;        // the frame's centre as heard
  double near_hz = 0;         // how far apart two versions of it may be heard
  double bandwidth_hz = 0;    // its band
  double block_s = 0;         // its mode's block (0: the merger's)
};

class FrameMerger {
 public:
  // `hold_s`: how long a failing frame waits for another receiver's version (0: one
  // receiver, nothing waits). `block_s`: the longest block of the receivers' modes,
  // which sets how far apart two receivers' times of one frame may lie.
  explicit FrameMerger(double hold_s = 0.0, double block_s = 0.512) : hold_s_(hold_s), block_s_(block_s) {}

  void SetHold(double hold_s, double block_s) {
    hold_s_ = hold_s;
    block_s_ = block_s;
  }

  // A frame one receiver completed: its audio from `start_s` to `end_s`; `now_s` is the
  // audio heard so far.
  void Add(const FrameReport& frame, double start_s, double end_s, double now_s, const FramePlace& place = {});
  // The next frame whose fate is settled at `now_s`, in order; false when none is.
  bool Next(FrameReport& out, double now_s);
  // Every frame still waiting is settled now (the audio ended, the station closes).
  void Settle();
  bool Holding() const { return !held_.empty(); }

  // Frames dropped as duplicates of a kept one, and failing frames replaced.
  std::uint64_t duplicates() const { return duplicates_; }
  std::uint64_t replaced() const { return replaced_; }

 private:
  struct Span {  // a frame's audio, and the receivers that heard it
    double start_s, end_s;
    std::uint64_t receivers;
    unsigned mode;
    FramePlace place;
    double ended_at_s;  // the audio heard when it ended
    bool cut_by_station;  // ended by the station (its audio broke off, or it closed), not by the air
  };
  struct Held {
    FrameReport frame;
    Span span;
    double due_s;  // when it goes out unless something replaces it
  };
  struct Kept {  // a frame that went out, remembered for its other versions
    std::string text;
    std::uint16_t crc;
    bool match;
    Span span;
  };
  // Two receivers' versions of one frame: they end together (its check digits, or its
  // signal gone), or began with the same start marker, or the station cut both at once
  // (its audio broke off) where their audio overlaps. The receivers decide a frame's
  // last block alike, to a quarter of a block; its first one the deep receiver tells
  // once it has acquired the transmission, up to two blocks later than the classic one.
  bool SameFrame(const Span& a, const Span& b) const;
  // Another receiver's frame `f` is the passing frame `p` or a piece of it: it ends
  // with it, or begins within it (not where the next frame of the same transmission
  // begins, at its end).
  bool PieceOf(const Span& f, const Span& p) const;
  // Heard at about the same centre in the same mode.
  static bool SamePlace(const Span& a, const Span& b);
  // A frame in another mode whose band and audio overlap.
  static bool OtherModeOver(const Span& a, const Span& b);
  double EndSlack() const { return std::max(0.5, block_s_ / 2); }
  // The same for two frames, from the longer of their blocks.
  double Block(const Span& a, const Span& b) const {
    return std::max({block_s_, a.place.block_s, b.place.block_s});
  }
  double EndSlack(const Span& a, const Span& b) const { return std::max(0.5, Block(a, b) / 2); }
  double StartSlack(const Span& a, const Span& b) const { return 0.5 + 2 * Block(a, b); }
  // How long a failing frame waits: longer by as much as its block is.
  double HoldFor(const Span& s) const { return hold_s_ + std::max(0.0, s.place.block_s - block_s_); }

 public:
  // How far apart two receivers may tell one frame's start, seconds of audio.
  double StartSlack() const { return 0.5 + 2 * block_s_; }
  double StartSlack(double block_s) const { return 0.5 + 2 * std::max(block_s_, block_s); }

 private:
  static bool Better(const FrameReport& a, const FrameReport& b);

  double hold_s_;
  double block_s_;
  std::deque<Held> held_;       // in the order their audio ended
  std::deque<Kept> delivered_;  // frames gone out lately
  std::uint64_t duplicates_ = 0;
  std::uint64_t replaced_ = 0;
};
