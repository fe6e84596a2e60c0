// archive: the entries of a station's data folder, received (log.txt) and sent
// (sent.txt), through their indexes, oldest first, one conversation.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include "link/archive_reader.h"
#include "link/sent_archive.h"
#include "modem/mode_catalogue.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/json_output.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

// A whole file; nothing when it is not there. `problem` says why one that is there
// could not be read.
std::optional<std::string> ReadWhole(const std::string& path, std::string& problem) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    problem = "не читается";
    return std::nullopt;
  }
  // A file that exists but is empty comes back as an empty string, not as nothing, so RunArchive
  // can tell an empty archive from a missing one.
  return bytes;
}

// "2026-01-01T07:05:07.123Z"; null when not known.
Json UtcText(std::int64_t utc_ms) {
  // Zero and negative times count as unknown. Past this check the remainder below stays within
  // 0..999, so the milliseconds always fill three digits: 1767251107123 splits into 1767251107 s
  // and 123 ms, giving 2026-01-01T07:05:07.123Z.
  if (utc_ms <= 0) return nullptr;
  const std::time_t secs = static_cast<std::time_t>(utc_ms / 1000);
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &secs);
#else
  gmtime_r(&secs, &tm);
#endif
  char s[64];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(utc_ms % 1000));
  return s;
}

const char* DeliveryWord(SentDelivery d) {
  switch (d) {
    case SentDelivery::NotRequested:
      return "not_requested";
    case SentDelivery::Waiting:
      return "waiting";
    case SentDelivery::Confirmed:
      return "confirmed";
    case SentDelivery::Unconfirmed:
      return "unconfirmed";
  }
  // Reached only by a value outside the four enumerators above.
  return "waiting";
}

// A mode number that is not in the table gives an empty name, so the entry is still printed.
std::string ModeNameOf(unsigned mode) {
  const ModeInfo* m = FindMode(mode);
  return m != nullptr ? m->Name() : std::string();
}

// One received entry; `check` as the header shows it ("CRC 1DFA = 1DFA").
Json ReceivedJson(const ArchiveEntry& e) {
  Json j;
  j["direction"] = "received";
  j["time_utc"] = e.index ? UtcText(e.index->time_utc_ms) : Json(nullptr);
  j["time"] = e.record.time;
  j["text"] = Cp1251ToUtf8(e.record.text);
  j["verdict"] = Cp1251ToUtf8(e.record.success ? kVerdictSuccess : kVerdictFailure);
  j["match"] = e.record.success;
  // The four characters after "CRC " are the first of the two sums: "CRC 1DFA = 1DFA" gives
  // "1DFA". The length test comes first because substr throws when the start lies past the end of
  // a shorter text.
  j["crc"] = e.record.check.size() >= 8 ? e.record.check.substr(4, 4) : std::string();
  j["snr"] = e.index ? JsonNumber(e.index->snr_db) : Json(nullptr);
  j["frequency_offset_hz"] = e.index ? JsonNumber(e.index->frequency_offset_hz) : Json(nullptr);
  j["indexed"] = e.index.has_value();
  // Without an index entry these keys are left out altogether, while the time, SNR and offset
  // above are present as null. The number and the confirmation request also need a trailer.
  if (e.index) {
    j["mode"] = ModeNameOf(e.index->mode);
    if (e.index->trailer) {
      j["number"] = e.index->number;
      j["confirm_asked"] = e.index->confirm_asked;
    }
    j["came_again"] = e.index->came_again;
  }
  return j;
}

// What was fixed at sending (time, CRC, number, mode, centre) is taken from m.record; the delivery
// state and the count of transmissions come from latest().
Json SentJson(const SentMessage& m) {
  const SentRecord& latest = m.latest();
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(m.record.crc));
  Json j;
  j["direction"] = "sent";
  j["time_utc"] = UtcText(m.record.time_utc_ms);
  j["time"] = m.time;
  j["text"] = Cp1251ToUtf8(m.text);
  j["delivery"] = DeliveryWord(latest.delivery);
  j["transmissions"] = latest.transmissions;
  j["crc"] = crc;
  j["number"] = m.record.number;
  j["mode"] = ModeNameOf(m.record.mode);
  j["centre_hz"] = JsonNumber(m.record.centre_hz);
  if (latest.delivery == SentDelivery::Confirmed) {
    j["far_snr"] = JsonNumber(latest.far_snr_db);
    j["far_snr_at_least"] = latest.far_snr_at_least;
  }
  // Starts as an array, so a message with no changes gets an empty list.
  Json changes = Json::array();
  for (const SentRecord& c : m.changes)
    changes.push_back(Json{{"time_utc", UtcText(c.time_utc_ms)}, {"delivery", DeliveryWord(c.delivery)},
                           {"transmissions", c.transmissions}});
  j["changes"] = changes;
  return j;
}

// Replaces byte for byte, so a CR LF pair becomes two spaces. This is safe on UTF-8, where bytes
// of multibyte characters never equal CR or LF.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int RunArchive(const CliOptions& o) {
  const std::string folder = o.operands.empty() ? "." : o.operands.front();
  std::string problem;
  const std::string log_path = ArchivePath(folder);
  const std::string sent_path = SentArchivePath(folder);
  const std::optional<std::string> log = ReadWhole(log_path, problem);
  const std::optional<std::string> log_index = ReadWhole(ArchiveIndexPath(log_path), problem);
  const std::optional<std::string> sent = ReadWhole(sent_path, problem);
  const std::optional<std::string> sent_index = ReadWhole(ArchiveIndexPath(sent_path), problem);
  // Tested before the check for absence: ReadWhole returns nothing in both cases, and only this
  // text tells a failed read from a missing file.
  if (!problem.empty()) {
    Complain(folder, "архив " + problem);
    return kExitBadInput;
  }
  // Either archive alone is enough, and a missing index is no error: its reader gets an empty
  // string instead.
  if (!log && !sent) {
    Complain(folder, "архива нет (ни log.txt, ни sent.txt)");
    return kExitNoMessage;
  }
  const std::vector<ArchiveEntry> received =
      log ? ReadWholeArchive(*log, log_index.value_or(std::string())) : std::vector<ArchiveEntry>();
  const std::vector<SentMessage> sent_messages =
      sent ? ReadSentArchive(*sent, sent_index.value_or(std::string())) : std::vector<SentMessage>();

  // The two in the order of their times; a received entry without a time keeps its
  // place among the received ones.
  std::size_t r = 0, s = 0;
  // The lowest possible value puts untimed entries at the head of the log before every sent
  // message.
  std::int64_t last_received_ms = std::numeric_limits<std::int64_t>::min();
  // A merge of two lists that are each taken in the order their reader gave; nothing is sorted
  // here. Received times 1000, unknown, 3000 and one sent at 2000 print as 1000, unknown, 2000,
  // 3000, since the unknown one borrows 1000.
  while (r < received.size() || s < sent_messages.size()) {
    // With no sent messages left, the loop condition guarantees a received one; with no received
    // left, this stays false and a sent one is taken.
    bool take_received = s == sent_messages.size();
    if (!take_received && r < received.size()) {
      const std::int64_t at = received[r].index && received[r].index->time_utc_ms > 0 ? received[r].index->time_utc_ms
                                                                                      : last_received_ms;
      // On equal times the received entry goes first.
      take_received = at <= sent_messages[s].record.time_utc_ms;
    }
    if (take_received) {
      const ArchiveEntry& e = received[r++];
      // Only a known time moves this forward, so several untimed entries in a row all share the
      // time of the last timed one.
      if (e.index && e.index->time_utc_ms > 0) last_received_ms = e.index->time_utc_ms;
      if (o.json) {
        std::printf("%s\n", JsonLine(ReceivedJson(e)).c_str());
      } else {
        std::string mark = e.record.success ? "Успешно" : "Ошибка";
        // The question mark shows that the entry has no index data behind it.
        if (!e.index) mark += "?";
        if (e.index && e.index->came_again > 0) mark += ", пришло ещё " + std::to_string(e.index->came_again);
        std::printf("<- %s  %s  %s  %s\n", e.record.time.c_str(), Cp1251ToUtf8(e.record.check).c_str(), mark.c_str(),
                    OneLine(Cp1251ToUtf8(e.record.text)).c_str());
      }
    } else {
      const SentMessage& m = sent_messages[s++];
      if (o.json) {
        std::printf("%s\n", JsonLine(SentJson(m)).c_str());
      } else {
        const SentRecord& latest = m.latest();
        const std::string state =
            Cp1251ToUtf8(DeliveryText(latest.delivery, latest.transmissions, latest.far_snr_db, latest.far_snr_at_least));
        std::printf("-> %s  CRC %04X  %s  %s\n", m.time.c_str(), static_cast<unsigned>(m.record.crc), state.c_str(),
                    OneLine(Cp1251ToUtf8(m.text)).c_str());
      }
    }
  }
  return kExitOk;
}

}  // namespace cli
