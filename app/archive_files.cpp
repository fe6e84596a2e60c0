/*
 * Connects the frame archive to log.txt on disk. MakeStationArchiveWriter returns a function that
 * appends a frame's entry together with its index record and reports how that went. When the
 * append is refused, ArchiveProblemText turns the platform's file problem into a sentence for the
 * operator, which travels back inside the write result.
 */
#include "app/archive_files.h"

#include "link/archive_index.h"
#include "link/frame_report.h"
#include "platform/cp1251.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

// The name of the file without its folder.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ArchiveProblemText(const platform::FileProblem& problem) {
  // The path and the system's words are converted from UTF-8 before they are joined to the
  // Windows-1251 literals, so the sentence has one encoding throughout.
  const std::string name = platform::Utf8ToCp1251(FileName(problem.path));
  const std::string detail = platform::Utf8ToCp1251(problem.detail);
  switch (problem.what) {
    case platform::FileRefusal::None:
      return std::string();
    case platform::FileRefusal::NotRegular:
      return name + " — не обычный файл ("_cp1251 + detail + ")";
    case platform::FileRefusal::CannotOpen:
      return name + " не открывается ("_cp1251 + detail + ")";
    case platform::FileRefusal::Busy:
      return name + " занят другой программой"_cp1251;
    case platform::FileRefusal::WriteFailed:
      return name + ": запись не удалась ("_cp1251 + detail + ")";
  }
  return name;
}

ArchiveWriter MakeStationArchiveWriter(const std::string& folder) {
  // The folder is captured by value, so the returned function does not depend on the caller's
  // string staying alive.
  return [folder](const FrameReport& report) -> ArchiveWriteResult {
    const std::string log = ArchivePath(folder);
    // The index record is built in a callback because it holds the entry's start, which is known
    // only during the append.
    const platform::FileProblem problem =
        platform::AppendWithIndex(log, report.entry, ArchiveIndexPath(log), kIndexRecordUnit,
                                  [&](std::uint64_t start) { return EncodeIndexRecord(IndexRecordOf(report, start)); });
    if (!problem) return true;
    // Busy is passed on apart from the text, because the writer thread's closing retries depend on
    // it.
    return ArchiveWriteResult(false, ArchiveProblemText(problem), problem.what == platform::FileRefusal::Busy);
  };
}
