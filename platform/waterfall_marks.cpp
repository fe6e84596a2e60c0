#include "platform/waterfall_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/waterfall_geometry.h"

namespace platform::waterfall_marks {

void Marks::Add(const WaterfallSignalMark& mark, long long newest) {
  if (mark.key != 0) {
    // The open mark of that key: moved while it is open, ended by a verdict.
    for (auto it = marks_.rbegin(); it != marks_.rend(); ++it) {
      if (it->key != mark.key || it->kind != WaterfallMarkKind::Open) continue;
      it->hz = mark.hz;
      it->width_hz = mark.width_hz;
      it->kind = mark.kind;
      it->last_row = newest;
      return;
    }
  }
  if (marks_.size() >= kMost) marks_.pop_front();
  marks_.push_back(Mark{mark.key, mark.hz, mark.width_hz, mark.kind, newest, newest});
}

void Marks::Forget(long long newest, int kept) {
  // An open mark is never forgotten: its end is the newest row.
  std::erase_if(marks_, [&](const Mark& m) { return m.kind != WaterfallMarkKind::Open && newest - m.last_row >= kept; });
}

MarkRows Marks::RowsOf(const Mark& m, long long newest, int shown, int picture_h) const {
  MarkRows r;
  const long long end = m.kind == WaterfallMarkKind::Open ? newest : m.last_row;
  r.y_top = waterfall_geometry::YOfRowAge(newest - end, shown, picture_h);
  if (r.y_top < 0) return r;
  r.shown = true;
  const int begin = waterfall_geometry::YOfRowAge(newest - m.first_row, shown, picture_h);
  r.y_bottom = begin < 0 ? std::max(r.y_top, picture_h - 1) : begin;
  return r;
}

std::uint64_t Marks::Pick(double click_hz, int click_y, double hz_per_px, long long newest, int shown,
                          int picture_h) const {
  std::uint64_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Mark& m : marks_) {
    if (m.key == 0) continue;
    const MarkRows rows = RowsOf(m, newest, shown, picture_h);
    if (!rows.shown || click_y < rows.y_top - kWaterfallMarkSlackPx || click_y > rows.y_bottom + kWaterfallMarkSlackPx)
      continue;
    // Within its band; a narrow one (or none given) is as wide as the slack at least.
    const double half = std::max(m.width_hz / 2, kWaterfallMarkSlackPx * hz_per_px);
    const double distance = std::fabs(click_hz - m.hz);
    if (distance > half || distance >= best_distance) continue;
    best = m.key;
    best_distance = distance;
  }
  return best;
}

}  // namespace platform::waterfall_marks
