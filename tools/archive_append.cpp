#include "tools/archive_append.h"

namespace cli {

platform::FileProblem AppendToArchive(const std::string& log_path, const FrameReport& report) {
  return platform::AppendWithIndex(log_path, report.entry, ArchiveIndexPath(log_path), kIndexRecordSize,
                                   [&](std::uint64_t start) { return EncodeIndexRecord(IndexRecordOf(report, start)); });
}

std::string DescribeArchiveProblem(const platform::FileProblem& problem) {
  switch (problem.what) {
    case platform::FileRefusal::None:
      return std::string();
    case platform::FileRefusal::NotRegular:
      return problem.path + ": " + problem.detail + ", not a regular file";
    case platform::FileRefusal::CannotOpen:
      return problem.path + ": cannot be opened (" + problem.detail + ")";
    case platform::FileRefusal::Busy:
      return problem.path + ": locked by another process for more than " +
             std::to_string(platform::kArchiveLockWaitMs / 1000) + " s";
    case platform::FileRefusal::WriteFailed:
      return problem.path + ": cannot be written (" + problem.detail + ")";
  }
  return problem.path;
}

}  // namespace cli
