#pragma once
// veskor-cli's archive: each received frame's entry appended to the --archive file
// and its index record to the index beside it, under the archive's lock and flushed
// to the disk, so a station appending to the same log meanwhile keeps every entry
// whole (platform::AppendWithIndex).
#include <string>

#include "link/archive_index.h"
#include "link/frame_report.h"
#include "platform/system.h"

namespace cli {

platform::FileProblem AppendToArchive(const std::string& log_path, const FrameReport& report);

// "LOG — не обычный файл (a FIFO)", "LOG: занят другой программой дольше 2 с", ...: the
// file and what stopped it, in the window's words (the system's in brackets), for a
// complaint.
std::string DescribeArchiveProblem(const platform::FileProblem& problem);

}  // namespace cli
