#pragma once
// Helpers for the message link's tests: a fixed clock, a scratch directory, and frames
// built by hand from the shift code and the check value.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "link/archive.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "link/archive_index.h"
#include "station/link_flags.h"
#include "station/transmit_path.h"

namespace linktest {

using testsupport::CountOf;
using testsupport::ReadFile;
using testsupport::ScratchDir;

// Windows-1251 texts used by the tests.
inline const std::string kSuccess = "\xD3\xF1\xEF\xE5\xF8\xED\xEE";  // "Успешно"
inline const std::string kFailure = "\xCE\xF8\xE8\xE1\xEA\xE0";      // "Ошибка"
inline const std::string kLeft = "\xCE\xF1\xF2\xE0\xEB\xEE\xF1\xFC";  // "Осталось"

inline ArchiveTime FixedTime() { return ArchiveTime{2024, 3, 5, 14, 3, 7, 45}; }

inline std::string Hex4(uint16_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "%04X", static_cast<unsigned>(v));
  return s;
}

inline uint16_t Crc(const std::string& text) {
  return Crc16X25(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Body codes of a text, starting in the Latin state.
inline std::vector<int32_t> Body(const std::string& text) {
  std::vector<int32_t> out;
  int shift = kShiftLatin;
  for (unsigned char b : text) {
    int codes[2] = {b, 0};
    const int n = EncodeCharacter(codes, &shift);
    out.insert(out.end(), codes, codes + n);
  }
  return out;
}

// The on-air frame of a text: start marker, body, end marker, check digits
// (`digits` overrides the right ones).
inline std::vector<int32_t> Frame(const std::string& text, std::string digits = "") {
  if (digits.empty()) digits = Hex4(Crc(text));
  std::vector<int32_t> out = {22, 15, 15, 15, 15};
  const auto body = Body(text);
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(22);
  for (unsigned char d : digits) out.push_back(d);
  return out;
}

inline std::vector<int32_t> Concat(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<int32_t> DrainTransmitRing(TransmitPath& tx) {
  std::vector<int32_t> out;
  int32_t c = 0;
  while (tx.codes.Pop(c)) out.push_back(c);
  return out;
}

// The link's archive in a folder: log.txt and its index, as the program keeps them.
inline ArchiveWriter ArchiveIn(const std::string& folder) {
  return [folder](const FrameReport& report) { return StoreArchiveEntry(ArchivePath(folder), report); };
}

}  // namespace linktest
