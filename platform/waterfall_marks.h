// The waterfall's marks of the signals heard, shared by the window-system backends: which
// rows each mark spans (a signal under way reaches the newest row), which marks are still
// in view, and which one a click picks. The backends draw them where
// waterfall_geometry.h puts their rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/waterfall.h"

namespace platform::waterfall_marks {

struct Mark {
  std::uint64_t key = 0;    // the caller's; 0 for a mark of MarkWaterfall
  double hz = 0;
  double width_hz = 0;      // its band, for clicks; 0: the mark's own size
  WaterfallMarkKind kind = WaterfallMarkKind::Passed;
  long long first_row = 0;  // the row it began on (a row number: rows added less one then)
  long long last_row = 0;   // the row it ended on; an open mark's follows the newest row
};

// Where a mark is drawn in a picture `picture_h` pixel rows high that shows `shown` rows,
// the newest row being `newest`: from y_top (its end, or the newest row) down to y_bottom
// (its beginning, or the picture's bottom when that has scrolled out).
struct MarkRows {
  bool shown = false;  // its end is still in the picture
  int y_top = 0;
  int y_bottom = 0;
};

class Marks {
 public:
  static constexpr std::size_t kMost = 256;

  // A mark of MarkWaterfallSignal (or of MarkWaterfall: key 0) on the newest row.
  void Add(const WaterfallSignalMark& mark, long long newest);
  // Rows were added up to `newest`: marks whose end is more than `kept` rows old go.
  void Forget(long long newest, int kept);
  void Clear() { marks_.clear(); }

  const std::deque<Mark>& all() const { return marks_; }

  MarkRows RowsOf(const Mark& m, long long newest, int shown, int picture_h) const;

  // The key of the mark a click at `click_hz`, pixel row `click_y` of the picture picks
  // (WaterfallClickMark), `hz_per_px` the picture's Hz a pixel column; 0 when none.
  std::uint64_t Pick(double click_hz, int click_y, double hz_per_px, long long newest, int shown,
                     int picture_h) const;

 private:
  std::deque<Mark> marks_;
};

}  // namespace platform::waterfall_marks
