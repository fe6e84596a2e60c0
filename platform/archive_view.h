// The archive view: a window beside the main window listing archive entries, with a
// search field and a button that opens the archive file itself. Texts are Windows-1251.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {

struct ArchiveViewRow {
  std::string time;     // as shown
  std::string verdict;  // "Успешно" / "Ошибка"
  std::string check;    // "CRC 1DFA = 1DFA"
  std::string text;     // the message; line breaks as LF
  bool success = false; // shown in green, else red
};

struct ArchiveViewContent {
  std::string title;
  std::vector<std::string> columns;  // headings of time, verdict, check, text
  std::string search_hint;
  std::string open_file_label;
  std::vector<ArchiveViewRow> rows;  // in the order shown
  std::function<void()> open_file;   // the open button, on the GUI thread
};

// Shows the view (owned by the main window `owner`, closed with it); a view already open
// is refilled and raised. The search field hides the rows whose time, verdict, check and
// text all lack what is typed (letter case not mattering). Synchronous from any thread.
bool ShowArchiveView(HWND owner, const ArchiveViewContent& content);

}  // namespace platform
