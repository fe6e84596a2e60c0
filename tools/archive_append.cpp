/*
 * Passes a frame's entry and a callback for its index record to the platform layer, and words the
 * refusal that layer reports as one line of Russian.
 */
#include "tools/archive_append.h"

namespace cli {

platform::FileProblem AppendToArchive(const std::string& log_path, const FrameReport& report) {
  // start comes from AppendWithIndex, so the index record is built in a callback; report is
  // captured by reference and must outlive the call.
  return platform::AppendWithIndex(log_path, report.entry, ArchiveIndexPath(log_path), kIndexRecordUnit,
                                   [&](std::uint64_t start) { return EncodeIndexRecord(IndexRecordOf(report, start)); });
}

std::string DescribeArchiveProblem(const platform::FileProblem& problem) {
  switch (problem.what) {
    case platform::FileRefusal::None:
      return std::string();
    case platform::FileRefusal::NotRegular:
      return problem.path + " — не обычный файл (" + problem.detail + ")";
    case platform::FileRefusal::CannotOpen:
      return problem.path + ": не открывается (" + problem.detail + ")";
    case platform::FileRefusal::Busy:
      return problem.path + ": занят другой программой дольше " +
             std::to_string(platform::kArchiveLockWaitMs / 1000) + " с";
    case platform::FileRefusal::WriteFailed:
      return problem.path + ": не записывается (" + problem.detail + ")";
  }
  return problem.path;
}

}  // namespace cli
