#pragma once
// Reading the archive back: the entries of a log.txt file (Windows-1251, CR LF,
// as FormatArchiveEntry writes them), for the window's archive view.
#include <string>
#include <string_view>
#include <vector>

struct ArchiveRecord {
  std::string check;    // "CRC 1DFA = 1DFA" (Windows-1251, as in the header line)
  bool success = false; // the verdict: "Успешно" or "Ошибка"
  std::string time;     // "2026-12-14 13:05:07", empty when the stamp is unreadable
  std::string text;     // the message, line breaks as LF
};

// The entries in file order (oldest first). Lines before the first header and a
// damaged tail are read as well as they go; nothing is refused.
std::vector<ArchiveRecord> ParseArchive(std::string_view file);
