#include "app/archive_files.h"

#include "app/archive_writer.h"
#include "link/archive_index.h"
#include "app/station_menus.h"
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

namespace {

ArchiveWriteResult ResultOf(const platform::FileProblem& problem, std::uint64_t start) {
  if (!problem) {
    ArchiveWriteResult stored(true);
    stored.start = start;
    return stored;
  }
  return ArchiveWriteResult(false, ArchiveProblemText(problem), problem.what == platform::FileRefusal::Busy);
}

// How far back in the index a message that came again is looked for: some hundreds of
// records, far more than come in the time a station remembers its messages.
constexpr std::size_t kCameAgainReach = 64 * 1024;

}  // namespace

ArchiveWriter MakeStationArchiveWriter(const std::string& folder) {
  return [folder](const FrameReport& report) -> ArchiveWriteResult {
    const std::string log = ArchivePath(folder);
    std::uint64_t at = UINT64_MAX;
    const platform::FileProblem problem =
        platform::AppendWithIndex(log, report.entry, ArchiveIndexPath(log), kIndexRecordUnit, [&](std::uint64_t start) {
          at = start;
          return EncodeIndexRecord(IndexRecordOf(report, start));
        });
    return ResultOf(problem, at);
  };
}

DeliveryStores MakeStationDeliveryStores(const std::string& folder, std::function<SentKeying()> keying) {
  DeliveryStores stores;
  stores.came_again = [folder](std::uint64_t start, std::uint32_t hash, std::int64_t when) -> ArchiveWriteResult {
    const std::string log = ArchivePath(folder);
    const platform::FileProblem problem = platform::RewriteIndexRecord(
        log, ArchiveIndexPath(log), kCameAgainReach,
        [&](std::string_view tail, std::uint64_t first, std::uint64_t& at, std::string& bytes) {
          return MarkCameAgain(tail, first, start, hash, when, at, bytes);
        });
    return ResultOf(problem, start);
  };
  stores.sent = [folder](const std::string& entry, const SentRecord& record) -> ArchiveWriteResult {
    const std::string sent = SentArchivePath(folder);
    std::uint64_t at = UINT64_MAX;
    const platform::FileProblem problem =
        platform::AppendWithIndex(sent, entry, ArchiveIndexPath(sent), kIndexRecordUnit, [&](std::uint64_t start) {
          at = start;
          SentRecord r = record;
          r.start = start;
          if (!r.change) r.message_start = start;
          return EncodeSentRecord(r);
        });
    return ResultOf(problem, at);
  };
  stores.mode_name = [](unsigned mode) { return ModeName(mode); };
  stores.keying = std::move(keying);
  return stores;
}

SentKeying SentKeyingOf(const std::string& ptt_method) {
  if (ptt_method == "none") return SentKeying::None;
  if (ptt_method == "cat") return SentKeying::Cat;
  if (ptt_method == "rts") return SentKeying::Rts;
  if (ptt_method == "dtr") return SentKeying::Dtr;
  return SentKeying::Unknown;
}
