// The main window's archive view: log.txt read back, newest entry first, with the
// file itself one button away in the desktop's editor.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/main_window.h"
#include "app/resources/resources.h"
#include "link/archive.h"
#include "link/archive_reader.h"
#include "platform/archive_view.h"
#include "platform/system.h"
#include "station/station.h"

void MainWindow::ShowArchiveView() {
  std::ifstream in(st_.HomeDirect + platform::kPathSeparator + kArchiveFileName, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ArchiveRecord> records = ParseArchive(file);
  std::reverse(records.begin(), records.end());

  platform::ArchiveViewContent content;
  content.title = res::kArchiveViewTitle;
  content.columns = {res::kArchiveColumnTime, res::kArchiveColumnVerdict, res::kArchiveColumnCheck,
                  res::kArchiveColumnText};
  content.search_hint = res::kArchiveSearch;
  content.open_file_label = res::kArchiveOpenFile;
  content.open_file = [this] { OpenArchive(); };
  for (ArchiveRecord& r : records) {
    content.rows.push_back({std::move(r.time), r.success ? kVerdictSuccess : kVerdictFailure, std::move(r.check),
                         std::move(r.text), r.success});
  }
  platform::ShowArchiveView(Glhwnd, content);
}
