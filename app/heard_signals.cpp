/*
 * Folds a stream of frame events into a bounded vector of rows and a separate bounded queue of
 * marks. Take is the way in: it finds the event's row or begins one, updates it, then copies its
 * mode and place into the mark queue. The end of a frame also removes open rows that overlap it.
 * Rows are held by value, so a pointer from Take or FindRow holds only until the next Take, which
 * may insert, erase or shift them.
 */
#include "app/heard_signals.h"

#include <algorithm>
#include <cmath>

#include "app/station_menus.h"

// Bandwidth over tone count gives the step, and half of that the reach: 500 Hz with 16 tones gives
// 15.625 Hz. Mode 0 returns early, before the catalogue is asked.
double HeardRowReachHz(unsigned mode) {
  if (mode == 0) return 0.0;
  return static_cast<double>(ModeBandwidthHz(mode)) / ModeTones(mode) / 2.0;
}

const HeardSignal* HeardSignals::FindRow(std::uint64_t row) const {
  for (const HeardSignal& r : rows_)
    if (r.row == row) return &r;
  return nullptr;
}

const HeardMark* HeardSignals::FindMark(std::uint64_t mark) const {
  for (const HeardMark& m : marks_)
    if (m.mark == mark) return &m;
  return nullptr;
}

// The row of the frame an event belongs to: the row whose latest frame it is (by the
// core's number; without one, the newest open row without one either).
HeardSignal* HeardSignals::RowOfFrame(const FrameReport& frame) {
  for (HeardSignal& r : rows_) {
    // A numbered frame matches its row in any state, so a caller that needs an open one must
    // check.
    if (frame.signal != 0 && r.signal == frame.signal) return &r;
    if (frame.signal == 0 && r.signal == 0 && r.state == HeardState::Open) return &r;
  }
  return nullptr;
}

// Where the frame is heard, as far as its event tells: a measured place is kept over the
// bare centre of a later event of the same row.
void HeardSignals::Place(HeardSignal& row, const FrameReport& frame) {
  if (frame.mode != 0) row.mode = frame.mode;
  row.at_centre = frame.at_centre;
  const bool measured = std::isfinite(frame.frequency_offset_hz);
  const double hz = frame.heard_hz();
  // A bare centre fills in only where nothing measured is held: after a measured 1503.2, a later
  // plain 1500 changes nothing.
  if (std::isfinite(hz) && (measured || !row.hz_measured || !std::isfinite(row.hz))) {
    row.hz = hz;
    row.hz_measured = measured;
  }
}

// A new frame: the row it takes over, or a row of its own, at the top.
HeardSignal* HeardSignals::Begin(const FrameReport& frame, std::int64_t now_utc_ms) {
  const double hz = frame.heard_hz();
  const double reach = HeardRowReachHz(frame.mode);
  auto taken = rows_.end();
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    if (it->state == HeardState::Open || frame.mode == 0 || it->mode != frame.mode || !std::isfinite(hz) ||
        !std::isfinite(it->hz))
      continue;
    const double distance = std::fabs(it->hz - hz);
    // The nearest ended row wins; the strict comparison leaves a tie to the newer one.
    if (distance <= reach && (taken == rows_.end() || distance < std::fabs(taken->hz - hz))) taken = it;
  }
  HeardSignal row;
  if (taken != rows_.end()) {
    // Copied before the erase invalidates the iterator. The old place comes along too, so Place
    // still prefers it if it was measured and the new frame's is not.
    row = *taken;
    rows_.erase(taken);
  } else {
    row.row = ++rows_made_;
  }
  row.mark = ++marks_made_;
  row.signal = frame.signal;
  row.state = HeardState::Open;
  row.snr_db = std::numeric_limits<double>::quiet_NaN();
  row.snr_at_least = false;
  row.started_utc_ms = frame.started_utc_ms != 0 ? frame.started_utc_ms : now_utc_ms;
  row.text.clear();
  Place(row, frame);
  rows_.insert(rows_.begin(), std::move(row));
  if (rows_.size() > kMostHeardRows) rows_.pop_back();
  return &rows_.front();
}

void HeardSignals::NoteMark(const HeardSignal& row) {
  for (HeardMark& m : marks_) {
    // Later events of a frame update its mark in place, so a long text does not push older marks
    // out.
    if (m.mark != row.mark) continue;
    m.mode = row.mode;
    m.hz = row.hz;
    return;
  }
  if (marks_.size() >= kHeardMarksKept) marks_.pop_front();
  marks_.push_back(HeardMark{row.mark, row.mode, row.hz});
}

void HeardSignals::MergeOpenPieces(const HeardSignal& ended) {
  // Copied out first: `ended` lies inside rows_, whose elements shift during the erase.
  const std::uint64_t row = ended.row;
  const unsigned mode = ended.mode;
  const double hz = ended.hz;
  const double reach = HeardRowReachHz(mode);
  if (mode == 0 || !std::isfinite(hz)) return;
  std::erase_if(rows_, [&](const HeardSignal& r) {
    const bool piece = r.row != row && r.state == HeardState::Open && r.mode == mode && std::isfinite(r.hz) &&
                       std::fabs(r.hz - hz) <= reach;
    if (piece) merged_marks_.push_back(r.mark);
    return piece;
  });
}

const HeardSignal* HeardSignals::Take(const StationEvent& e, std::int64_t now_utc_ms) {
  merged_marks_.clear();
  const FrameReport& frame = e.frame;
  HeardSignal* row = nullptr;
  switch (e.kind) {
    case StationEventKind::FrameStarted:
      row = Begin(frame, now_utc_ms);
      break;
    case StationEventKind::FrameText: {
      row = RowOfFrame(frame);
      if (row == nullptr) row = Begin(frame, now_utc_ms);  // its start was not seen
      Place(*row, frame);
      // With 4090 bytes held, 6 more fit; the inner min keeps the unsigned subtraction from
      // wrapping.
      const std::size_t room = kHeardTextBytes - std::min(kHeardTextBytes, row->text.size());
      row->text.append(e.text, 0, std::min(room, e.text.size()));
      break;
    }
    case StationEventKind::Frame: {
      row = RowOfFrame(frame);
      // A row already ended is not overwritten by a second ending; that frame begins anew.
      if (row == nullptr || row->state != HeardState::Open) row = Begin(frame, now_utc_ms);
      Place(*row, frame);
      row->state = frame.match ? HeardState::Passed : HeardState::Failed;
      row->snr_db = frame.snr_db;
      row->snr_at_least = frame.snr_at_least;
      if (frame.started_utc_ms != 0) row->started_utc_ms = frame.started_utc_ms;
      row->text = frame.text.substr(0, kHeardTextBytes);
      // Merging may move the rows, so the row is found again by its number, which the merge never
      // erases.
      const std::uint64_t ended = row->row;
      MergeOpenPieces(*row);
      row = nullptr;
      for (HeardSignal& r : rows_)
        if (r.row == ended) row = &r;
      break;
    }
    default:
      return nullptr;
  }
  NoteMark(*row);
  return row;
}
