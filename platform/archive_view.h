// The archive view: a window beside the main window listing archive entries newest
// first, with a search field (and a filter's choices, when given), a button that opens
// the archive file itself, and below the
// list the selected entry's whole text and signal report with a button that copies the
// text (Ctrl+C in the list does the same). The rows come from a source that finds them a
// piece at a time while the window is idle, so the view opens at once whatever the size
// of the archive and keeps only the rows on screen. Texts are Windows-1251.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {

struct ArchiveViewRow {
  std::string time;     // as shown
  std::string verdict;  // "Успешно" / "Ошибка"
  std::string check;    // "CRC 1DFA = 1DFA"
  std::string text;     // the start of the message, on one line
  bool success = false; // shown in green, else red
  bool neutral = false; // shown in the list's own colour (neither green nor red)
};

// The selected entry in full.
struct ArchiveViewDetails {
  std::string text;    // the message, line breaks as LF
  std::string report;  // its signal report and how it was read; line breaks as LF
};

// Where the view's rows come from; called on the GUI thread only.
class ArchiveViewSource {
 public:
  virtual ~ArchiveViewSource() = default;
  // Rows now, newest first; the count grows while Advance has work.
  virtual std::size_t RowCount() = 0;
  virtual ArchiveViewRow Row(std::size_t row) = 0;
  virtual ArchiveViewDetails Details(std::size_t row) = 0;
  // What the search field holds: the rows start again from none.
  virtual void Search(const std::string& text) = 0;
  // The filter chosen (an index of ArchiveViewContent::filters): the rows start again.
  virtual void Filter(std::size_t choice) { (void)choice; }
  // A short slice of the work left (reading further back, searching), short enough for
  // the window to stay responsive; true while work is left.
  virtual bool Advance() = 0;
  // A line under the list: how much was found and how the archive was read.
  virtual std::string Note() = 0;
};

struct ArchiveViewContent {
  std::string title;
  std::vector<std::string> columns;  // headings of time, verdict, check, text
  std::string search_hint;
  // Choices of a filter beside the search field (the first is chosen at first); none: no
  // filter is shown.
  std::vector<std::string> filters;
  std::string open_file_label;
  std::string copy_text_label;       // the button under the selected entry's text
  std::string copy_path_label;       // the button beside a problem's path
  std::shared_ptr<ArchiveViewSource> source;
  std::function<void()> open_file;   // the open button, on the GUI thread
};

// Shows the view (owned by the main window `owner`, closed with it); a view already open
// is refilled and raised. The newest row is selected once there is one. Synchronous from
// any thread.
bool ShowArchiveView(HWND owner, const ArchiveViewContent& content);

// Shows a problem inside the open view, above its list: `text` (Windows-1251), and
// `path_utf8` in a field that can be selected, with a button that copies the path.
// False when no view of `owner` is open. Synchronous from any thread.
bool ShowArchiveViewProblem(HWND owner, const std::string& text, const std::string& path_utf8);

// What the open view shows (tests and measuring tools).
struct ArchiveViewState {
  bool open = false;
  std::size_t rows = 0;      // in the list
  bool loading = false;      // the source still has work
  int selected = -1;         // the selected row
  std::string note;          // the line under the list
  std::string problem;       // the problem shown, empty when none
  std::string problem_path;  // its path, UTF-8
  std::string details_text;  // the selected entry's text as shown
  std::string details_report;
  int filter = -1;           // the filter's choice, -1 without a filter
};
ArchiveViewState GetArchiveViewState(HWND owner);

// Selects row `row` of the open view, as a click does (tests).
bool SelectArchiveViewRow(HWND owner, std::size_t row);

// Types into the view's search field, as the keyboard does (tests).
bool SetArchiveViewSearch(HWND owner, const std::string& text);

// Chooses the filter's choice `choice`, as a click in its list does (tests).
bool SetArchiveViewFilter(HWND owner, std::size_t choice);

}  // namespace platform
