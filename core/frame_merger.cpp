#include "core/frame_merger.h"

#include <algorithm>
#include <cmath>

namespace {
// How long a delivered frame is remembered for its duplicates, seconds of audio.
constexpr double kRememberS = 120.0;
// Frames the station cut within this much audio of each other were cut by one event.
constexpr double kSameMomentS = 0.2;
}  // namespace

bool FrameMerger::SamePlace(const Span& a, const Span& b) {
  const FramePlace &p = a.place, &q = b.place;
  if ((p.centre_receiver && q.at_centre) || (q.centre_receiver && p.at_centre)) return true;
  return a.mode == b.mode &&
         std::abs(a.place.heard_hz - b.place.heard_hz) <= std::max(a.place.near_hz, b.place.near_hz);
}

bool FrameMerger::OtherModeOver(const Span& a, const Span& b) {
  return a.mode != b.mode && a.start_s <= b.end_s && b.start_s <= a.end_s &&
         std::abs(a.place.heard_hz - b.place.heard_hz) < (a.place.bandwidth_hz + b.place.bandwidth_hz) / 2;
}

bool FrameMerger::SameFrame(const Span& a, const Span& b) const {
  if ((a.receivers & b.receivers) != 0) return false;  // one receiver's frames are frames of their own
  if (!SamePlace(a, b)) return false;
  if (a.cut_by_station && b.cut_by_station && std::abs(a.ended_at_s - b.ended_at_s) <= kSameMomentS &&
      a.start_s <= b.ended_at_s && b.start_s <= a.ended_at_s)
    return true;
  return std::abs(a.end_s - b.end_s) <= EndSlack(a, b) || std::abs(a.start_s - b.start_s) <= StartSlack(a, b);
}

bool FrameMerger::PieceOf(const Span& f, const Span& p) const {
  if ((f.receivers & p.receivers) != 0 || !SamePlace(f, p)) return false;
  return std::abs(f.end_s - p.end_s) <= EndSlack(f, p) ||
         (f.start_s >= p.start_s - StartSlack(f, p) && f.start_s < p.end_s - EndSlack(f, p));
}

bool FrameMerger::Better(const FrameReport& a, const FrameReport& b) {
  // Of one signal's versions in two modes, the one in the station's own mode at its centre.
  if (a.mode != b.mode && a.at_centre != b.at_centre) return a.at_centre;
  if (a.cut() != b.cut()) return !a.cut();
  const double sa = std::isfinite(a.snr_db) ? a.snr_db : -1e9;
  const double sb = std::isfinite(b.snr_db) ? b.snr_db : -1e9;
  if (sa != sb) return sa > sb;
  return a.text.size() > b.text.size();
}

void FrameMerger::Add(const FrameReport& frame, double start_s, double end_s, double now_s, const FramePlace& place) {
  while (!delivered_.empty() && delivered_.front().span.end_s < now_s - kRememberS) delivered_.pop_front();
  const bool by_station = frame.end == FrameEnd::CaptureLost || frame.end == FrameEnd::Closing;
  const std::uint64_t receivers = place.channel != 0 ? place.channel : frame.receivers;
  const Span span{start_s, end_s, receivers, frame.mode, place, now_s, by_station};
  if (frame.match) {
    const auto same = [&](const std::string& text, std::uint16_t crc, const Span& other) {
      return text == frame.text && crc == frame.crc && SameFrame(other, span);
    };
    for (Kept& k : delivered_)
      if (k.match && same(k.text, k.crc, k.span)) {
        k.span.receivers |= span.receivers;
        ++duplicates_;
        return;
      }
    for (Held& h : held_)
      if (h.frame.match && same(h.frame.text, h.frame.crc, h.span)) {
        h.frame.receivers |= frame.receivers;
        h.span.receivers |= span.receivers;
        ++duplicates_;
        return;
      }
    // A passing frame beats the failing versions of itself, and the pieces of it.
    const auto before = held_.size();
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [&](const Held& h) {
                                 return !h.frame.match && (PieceOf(h.span, span) || OtherModeOver(h.span, span));
                               }),
                held_.end());
    replaced_ += before - held_.size();
  } else {
    // A failing frame over another mode's frame is that signal read in a wrong mode, or
    // the other is: either way one version of one frame.
    for (const Kept& k : delivered_)
      if (k.match ? PieceOf(span, k.span) || OtherModeOver(span, k.span)
                  : SameFrame(span, k.span) || OtherModeOver(span, k.span)) {
        ++replaced_;
        return;
      }
    for (Held& h : held_) {
      if (h.frame.match && OtherModeOver(span, h.span)) {
        ++replaced_;
        return;
      }
      if (h.frame.match ? !PieceOf(span, h.span) : !SameFrame(span, h.span) && !OtherModeOver(span, h.span)) continue;
      ++replaced_;
      if (h.frame.match) return;
      // Two receivers' failing versions of one frame: the better report is kept.
      if (Better(frame, h.frame)) {
        h.frame = frame;
        h.span.start_s = start_s;
        h.span.end_s = end_s;
        h.span.mode = span.mode;
        h.span.place = span.place;
      }
      h.span.receivers |= span.receivers;
      h.due_s = std::max(h.due_s, now_s + HoldFor(h.span));
      return;
    }
  }
  Held h{frame, span, frame.match ? now_s : now_s + HoldFor(span)};
  const auto at = std::find_if(held_.begin(), held_.end(), [&](const Held& o) { return o.span.end_s > end_s; });
  held_.insert(at, std::move(h));
}

bool FrameMerger::Next(FrameReport& out, double now_s) {
  // The first frame due that no frame still held at its place ended before.
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->due_s > now_s) continue;
    const bool waits = std::any_of(held_.begin(), it, [&](const Held& o) { return SamePlace(o.span, it->span); });
    if (waits) continue;
    delivered_.push_back(Kept{it->frame.text, it->frame.crc, it->frame.match, it->span});
    out = std::move(it->frame);
    held_.erase(it);
    return true;
  }
  return false;
}

void FrameMerger::Settle() {
  for (Held& h : held_) h.due_s = -1e300;
}
