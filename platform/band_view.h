// The band view: a window of its own beside the main window listing the signals the
// station hears, one row each, as the caller gives them (newest first), with a line under
// the list. A click on a row, or Enter on the selected one, picks it: the caller is told
// which. The arrow keys move the selection without picking; Ctrl+C copies the selected
// row (its cells, tab-separated); Esc closes the view. Rows given again keep the
// selection on the row of the same key wherever it has moved. Texts are Windows-1251.
//
// Same rules as platform/ui.h: any thread, run on the GUI thread; failure values
// without a window system or once the owner is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace platform {

// How a row's verdict cell (the one at BandViewContent::verdict_column) is coloured.
enum class BandViewTone { Plain, Open, Passed, Failed };

struct BandViewRow {
  std::uint64_t key = 0;           // the caller's, told back when the row is picked
  std::vector<std::string> cells;  // one per column, as shown
  BandViewTone tone = BandViewTone::Plain;
  bool operator==(const BandViewRow&) const = default;
};

struct BandViewContent {
  std::string title;
  std::vector<std::string> columns;  // headings; the last column takes the room left
  // The widest text each column but the last shows (its width is fitted to it and to its
  // heading).
  std::vector<std::string> samples;
  std::size_t verdict_column = 0;
  std::string note;                  // the line under the list
  std::string_view icon_svg;         // the window's icon, as SetWindowIconSvg takes it
  std::vector<BandViewRow> rows;
  std::function<void(std::uint64_t key)> pick;  // on the GUI thread
};

// Shows the view of the main window `owner` (made the first time: 720 x 480 at 96 DPI,
// at most nine tenths of the work area, beside the main window where the screen has room
// for it, else over it, inside the work area; closed with its owner) with `content`, and
// raises it. A view closed and shown again comes back where it was. False when `owner`
// is not a live main window.
bool ShowBandView(HWND owner, const BandViewContent& content);

// The rows (and the note) of the open view; false when it is not open.
bool SetBandViewRows(HWND owner, const std::vector<BandViewRow>& rows, const std::string& note);

// What the view shows (tests and measuring tools).
struct BandViewState {
  bool open = false;
  std::vector<BandViewRow> rows;  // in the list, top first
  int selected = -1;
  std::string note;
  RECT frame;                     // the window's outer frame on the screen
};
BandViewState GetBandViewState(HWND owner);

// Selects row `row` as the arrow keys do (tests): nothing is picked.
bool SelectBandViewRow(HWND owner, std::size_t row);

}  // namespace platform
