/*
 * Turns sent messages and their delivery changes into the text entries of sent.txt and the binary
 * records of its index, and reads the two back together. An entry is formatted as text; the
 * matching record holds its place, length and hash. Reading goes by the index: each record that
 * decodes is checked against the text it points to, and a change then joins its message through
 * the message's start offset. Everything works on strings in memory, with no state kept between
 * calls.
 */
#include "link/sent_archive.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "link/archive_index.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

constexpr char kMark[4] = {'V', 'X', 'S', '1'};
constexpr char kEndMark[2] = {'S', '1'};
// Stands for "not known" in the hundredths fields; no value that Hundredths accepts can reach it.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
// Every entry's header line begins so (log.txt's begin with hyphens).
constexpr const char* kHeaderStart = "============   ";

// Lowest byte first: 80 in two bytes becomes 50 00 (hex). The string is not grown, so it must
// already hold at + bytes characters.
void Put(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Undoes Put, from the highest byte down. The cast to unsigned char keeps bytes above 7F from
// spreading their sign over the sum. The caller checks that the bytes are there.
std::uint64_t Get(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  return v;
}
std::int32_t Hundredths(double v) {
  // 2e7 times 100 is 2,000,000,000, still inside 32 signed bits (2,147,483,647); NaN, infinities
  // and anything larger become kNone.
  if (!std::isfinite(v) || std::abs(v) > 2e7) return kNone;
  return static_cast<std::int32_t>(std::lround(v * 100.0));
}
double FromHundredths(std::uint64_t field) {
  // Going through 32 bits brings the sign back: FFFFFB50 is -1200, so -12.0.
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(field));
  return v == kNone ? std::numeric_limits<double>::quiet_NaN() : v / 100.0;
}

// CR LF for every LF, as log.txt's entries are written.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Expects bare LFs: a CR already standing before one would be doubled.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Stamp(const ArchiveTime& t, std::int64_t utc_ms) {
  const std::time_t secs = static_cast<std::time_t>(utc_ms / 1000);
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &secs);
#else
  gmtime_r(&secs, &tm);
#endif
  char s[128];
  // ShownTime cuts the local time out of this by fixed columns, so the spacing up to the seconds
  // must change in both places together.
  std::snprintf(s, sizeof s, "   %04d / %02d / %02d     %02d:%02d:%02d.%03d   UTC %04d-%02d-%02d %02d:%02d:%02d.%03d",
                t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond, tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(utc_ms % 1000));
  return s;
}

std::string NumberAndCheck(const SentRecord& r) {
  char s[48];
  std::snprintf(s, sizeof s, "\xB9 %u   CRC %04X", static_cast<unsigned>(r.number), static_cast<unsigned>(r.crc));
  return s;
}

const char* KeyingWords(SentKeying k) {
  switch (k) {
    case SentKeying::None:
      return "PTT нет"_cp1251;
    case SentKeying::Cat:
      return "PTT CAT";
    case SentKeying::Rts:
      return "PTT RTS";
    case SentKeying::Dtr:
      return "PTT DTR";
    case SentKeying::Unknown:
      break;
  }
  // Reached for Unknown and for a value outside the enum.
  return "PTT ?";
}

// The local time of a header line ("...   2026 / 01 / 01     10:05:07.123   UTC ..."), as
// the archive view shows times.
std::string ShownTime(std::string_view header) {
  // The first " / " follows the year, so the date begins four characters before it; a mode name
  // such as "8/1000" has no spaces and does not match. Counted from the year, the month is at 7,
  // the day at 12 and the time at 19: "2026 / 01 / 01     10:05:07.123" gives "2026-01-01
  // 10:05:07".
  const std::size_t at = header.find(" / ");
  if (at == std::string_view::npos || at < 4 || header.size() < at + 27) return std::string();
  const std::string_view d = header.substr(at - 4);
  if (d.size() < 31) return std::string();
  return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(7, 2)) + "-" + std::string(d.substr(12, 2)) + " " +
         std::string(d.substr(19, 8));
}

// The text of a message entry: between the empty line after its header and the closing
// empty line, CR LF back to LF.
std::string TextOf(std::string_view entry) {
  const std::size_t head = entry.find("\r\n\r\n");
  if (head == std::string_view::npos) return std::string();
  std::string_view body = entry.substr(head + 4);
  // Only the last four bytes go, so empty lines inside the message survive. An empty message
  // leaves just these four, and gives an empty text.
  if (body.size() >= 4 && body.substr(body.size() - 4) == "\r\n\r\n") body.remove_suffix(4);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) out += body[i];
  return out;
}

}  // namespace

std::string SentArchivePath(const std::string& home) { return home + "/" + kSentArchiveFileName; }

// The offsets must agree with DecodeSentRecord. Bytes 58 to 71 are not written and stay zero.
std::string EncodeSentRecord(const SentRecord& r) {
  std::string out(kSentRecordSize, '\0');
  for (std::size_t i = 0; i < 4; ++i) out[i] = kMark[i];
  Put(out, 4, kSentRecordSize, 2);
  out[6] = static_cast<char>(r.change ? 2 : 1);
  out[7] = static_cast<char>(static_cast<std::uint8_t>(r.delivery));
  Put(out, 8, r.start, 8);
  Put(out, 16, r.length, 4);
  Put(out, 20, r.entry_hash, 4);
  Put(out, 24, r.message_start, 8);
  Put(out, 32, static_cast<std::uint64_t>(r.time_utc_ms), 8);
  Put(out, 40, r.number, 2);
  Put(out, 42, r.crc, 2);
  Put(out, 44, r.mode, 2);
  out[46] = static_cast<char>(r.transmissions);
  out[47] = static_cast<char>(static_cast<std::uint8_t>(r.keying));
  Put(out, 48, static_cast<std::uint32_t>(Hundredths(r.centre_hz)), 4);
  Put(out, 52, static_cast<std::uint32_t>(Hundredths(r.far_snr_db)), 4);
  out[56] = r.far_snr_at_least ? 1 : 0;
  out[57] = static_cast<char>(static_cast<std::uint8_t>(r.end));
  const std::size_t trailer = kSentRecordSize - 8;
  Put(out, trailer, kSentRecordSize, 2);
  out[trailer + 2] = kEndMark[0];
  out[trailer + 3] = kEndMark[1];
  // Must come last: the hash covers every byte before it, the trailer's size and end mark
  // included.
  Put(out, kSentRecordSize - 4, ArchiveHash(std::string_view(out).substr(0, kSentRecordSize - 4)), 4);
  return out;
}

std::optional<SentRecord> DecodeSentRecord(std::string_view in) {
  if (in.size() < 8 || in.substr(0, 4) != std::string_view(kMark, 4)) return std::nullopt;
  const auto size = static_cast<std::size_t>(Get(in, 4, 2));
  // A later version's record may be longer (a whole number of 40-byte units); its
  // fields beyond these are left unread.
  if (size < kSentRecordSize || size % 40 != 0 || in.size() != size) return std::nullopt;
  // Counted from the record's own size, so a longer record checks too: with 120 bytes the trailer
  // is at 112 and the hash at 116.
  const std::size_t trailer = size - 8;
  if (Get(in, trailer, 2) != size || in[trailer + 2] != kEndMark[0] || in[trailer + 3] != kEndMark[1]) return std::nullopt;
  if (Get(in, size - 4, 4) != ArchiveHash(in.substr(0, size - 4))) return std::nullopt;
  const auto kind = static_cast<unsigned char>(in[6]);
  const auto delivery = static_cast<unsigned char>(in[7]);
  const auto end = static_cast<unsigned char>(in[57]);
  if (kind < 1 || kind > 2 || delivery > 3 || end > 3) return std::nullopt;
  SentRecord r;
  r.change = kind == 2;
  r.delivery = static_cast<SentDelivery>(delivery);
  r.end = static_cast<SentEnd>(end);
  r.start = Get(in, 8, 8);
  r.length = static_cast<std::uint32_t>(Get(in, 16, 4));
  r.entry_hash = static_cast<std::uint32_t>(Get(in, 20, 4));
  r.message_start = Get(in, 24, 8);
  r.time_utc_ms = static_cast<std::int64_t>(Get(in, 32, 8));
  r.number = static_cast<std::uint16_t>(Get(in, 40, 2));
  r.crc = static_cast<std::uint16_t>(Get(in, 42, 2));
  r.mode = static_cast<std::uint16_t>(Get(in, 44, 2));
  r.transmissions = static_cast<std::uint8_t>(in[46]);
  const auto keying = static_cast<unsigned char>(in[47]);
  // An unfamiliar keying only becomes Unknown, while an unfamiliar kind, delivery or end above
  // refuses the whole record.
  r.keying = keying <= 3 ? static_cast<SentKeying>(keying) : SentKeying::Unknown;
  r.centre_hz = FromHundredths(Get(in, 48, 4));
  r.far_snr_db = FromHundredths(Get(in, 52, 4));
  r.far_snr_at_least = in[56] != 0;
  return r;
}

std::string TransmissionsText(int n) {
  // 11 to 14 are tested before the last digit, which alone would mislead: 21 takes "передача" and
  // 22 "передачи", but 11 and 112 take "передач".
  const int tens = n % 100, units = n % 10;
  const char* word = (tens >= 11 && tens <= 14) || units == 0 || units >= 5 ? "передач"_cp1251
                     : units == 1                                          ? "передача"_cp1251
                                                                           : "передачи"_cp1251;
  return std::to_string(n) + " " + word;
}

std::string DeliveryText(SentDelivery delivery, int transmissions, double far_snr_db, bool far_snr_at_least) {
  switch (delivery) {
    case SentDelivery::NotRequested:
      return "Отправлено"_cp1251;
    case SentDelivery::Waiting:
      return "Отправлено, ждёт подтверждения"_cp1251;
    case SentDelivery::Confirmed: {
      if (!std::isfinite(far_snr_db)) return "Доставлено"_cp1251;
      char s[64];
      std::snprintf(s, sizeof s, " (там %s%d дБ)"_cp1251, far_snr_at_least ? ">= " : "",
                    static_cast<int>(std::lround(far_snr_db)));
      return "Доставлено"_cp1251 + std::string(s);
    }
    case SentDelivery::Unconfirmed:
      return "Не подтверждено ("_cp1251 + TransmissionsText(transmissions) + ")";
  }
  return std::string();
}

// Does not read the record's start, length or entry_hash, so these can be filled in from the
// string returned. TextOf relies on the empty line after the header and the one at the end.
std::string FormatSentEntry(const SentMessageEntry& m) {
  const SentRecord& r = m.record;
  char centre[32] = "";
  if (std::isfinite(r.centre_hz)) std::snprintf(centre, sizeof centre, "%.0f Гц"_cp1251, r.centre_hz);
  std::string out = kHeaderStart;
  out += "Отправлено   "_cp1251 + NumberAndCheck(r) + "   " + m.mode_name + "   " + centre + "   " + KeyingWords(r.keying) +
         "  " + Stamp(m.time, r.time_utc_ms) + "\r\n\r\n";
  out += WithCrLf(m.text) + "\r\n\r\n";
  return out;
}

std::string FormatSentChange(const SentRecord& r, const ArchiveTime& time) {
  std::string what;
  if (r.delivery == SentDelivery::Waiting)
    what = "Передача "_cp1251 + std::to_string(r.transmissions);
  else
    what = DeliveryText(r.delivery, r.transmissions, r.far_snr_db, r.far_snr_at_least);
  // DeliveryText already gives the count for an unconfirmed message, so it is added for a
  // confirmed one only.
  if (r.delivery == SentDelivery::Confirmed) what += ", "_cp1251 + TransmissionsText(r.transmissions);
  if (r.end == SentEnd::Cancelled) what += ": ожидание прервано"_cp1251;
  if (r.end == SentEnd::ChannelBusy) what += ": канал занят"_cp1251;
  return std::string(kHeaderStart) + NumberAndCheck(r) + "   " + what + "  " + Stamp(time, r.time_utc_ms) + "\r\n\r\n";
}

// A change finds its message only if that message's record came earlier in the index.
std::vector<SentMessage> ReadSentArchive(std::string_view file, std::string_view index) {
  std::vector<SentMessage> out;
  std::map<std::uint64_t, std::size_t> by_start;  // a message's entry -> its place in `out`
  const auto vouched = [&](const SentRecord& r) {
    // The start is checked first so that the subtraction cannot wrap, and the length is compared
    // with what remains: in a file of 150 bytes, start 100 and length 60 fail, as only 50 are
    // left.
    return r.start <= file.size() && r.length <= file.size() - r.start &&
           file.substr(r.start).starts_with(kHeaderStart) && ArchiveHash(file.substr(r.start, r.length)) == r.entry_hash;
  };
  for (std::size_t at = 0; at + kSentRecordSize <= index.size();) {
    const auto size = static_cast<std::size_t>(Get(index, at + 4, 2));
    std::optional<SentRecord> r;
    if (size >= kSentRecordSize && at + size <= index.size()) r = DecodeSentRecord(index.substr(at, size));
    if (!r) {
      // The size read from a failed piece is not used for the step, as it may be garbage; 40
      // divides every accepted size.
      at += 40;  // a torn or foreign piece: the next unit is tried
      continue;
    }
    at += size;
    if (!vouched(*r)) continue;
    const std::string_view entry = file.substr(r->start, r->length);
    if (!r->change) {
      SentMessage m;
      m.record = *r;
      m.text = TextOf(entry);
      m.time = ShownTime(entry.substr(0, entry.find("\r\n")));
      // Taken before push_back, when out.size() is the new message's index. If two records name
      // the same start, both messages are kept and later changes go to the second.
      by_start[r->start] = out.size();
      out.push_back(std::move(m));
    } else if (const auto it = by_start.find(r->message_start); it != by_start.end()) {
      out[it->second].changes.push_back(*r);
    }
  }
  return out;
}
