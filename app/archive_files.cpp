#include "app/archive_files.h"

#include "link/archive_index.h"
#include "link/frame_report.h"
#include "modem/olivia_snr.h"
#include "platform/cp1251.h"
#include "station/station.h"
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

ArchiveWriter MakeStationArchiveWriter(const Station& st) {
  return [&st](const FrameReport& report) -> ArchiveWriteResult {
    const auto mode = static_cast<unsigned>(st.mode_number.load());
    ArchiveSignal signal;
    signal.mode = mode;
    signal.receiver = st.receiver_kind.load() == 1 ? ArchiveReceiver::Deep : ArchiveReceiver::Default;
    signal.snr_db = OliviaSnrDb(report.receiver.snr, mode);
    const std::string log = ArchivePath(st.data_folder);
    const platform::FileProblem problem =
        platform::AppendWithIndex(log, report.entry, ArchiveIndexPath(log), kIndexRecordSize,
                                  [&](std::uint64_t start) { return EncodeIndexRecord(IndexRecordOf(report, start, signal)); });
    if (!problem) return true;
    return ArchiveWriteResult(false, ArchiveProblemText(problem));
  };
}
