#include "link/archive_reader.h"

#include <cstdio>
#include <cstring>

#include "link/archive.h"

namespace {

constexpr std::string_view kHeaderStart = "------------   ";

// The file's lines without their line ends (CR LF, or a lone LF).
std::vector<std::string_view> Lines(std::string_view file) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool IsHeader(std::string_view line) { return line.substr(0, kHeaderStart.size()) == kHeaderStart; }

void ReadHeader(std::string_view line, ArchiveRecord& r) {
  line.remove_prefix(kHeaderStart.size());
  const std::string_view success = kVerdictSuccess;
  const std::string_view failure = kVerdictFailure;
  std::size_t verdict = line.find(success);
  r.success = verdict != std::string_view::npos;
  if (!r.success) verdict = line.find(failure);
  if (verdict == std::string_view::npos) {
    r.check = std::string(line);
    return;
  }
  std::string_view check = line.substr(0, verdict);
  while (!check.empty() && check.back() == ' ') check.remove_suffix(1);
  r.check = std::string(check);
  const std::string stamp(line.substr(verdict + (r.success ? success : failure).size()));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(stamp.c_str(), " %d / %d / %d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
    char t[64];
    std::snprintf(t, sizeof t, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    r.time = t;
  }
}

}  // namespace

std::vector<ArchiveRecord> ParseArchive(std::string_view file) {
  std::vector<ArchiveRecord> out;
  const std::vector<std::string_view> lines = Lines(file);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!IsHeader(lines[i])) {
      ++i;
      continue;
    }
    ArchiveRecord r;
    ReadHeader(lines[i], r);
    std::size_t end = i + 1;
    while (end < lines.size() && !IsHeader(lines[end])) ++end;
    // Header, empty line, the text's lines, empty line.
    std::size_t first = i + 1;
    if (first < end && lines[first].empty()) ++first;
    std::size_t last = end;
    if (last > first && lines[last - 1].empty()) --last;
    for (std::size_t k = first; k < last; ++k) {
      if (k > first) r.text += '\n';
      r.text += lines[k];
    }
    out.push_back(std::move(r));
    i = end;
  }
  return out;
}
