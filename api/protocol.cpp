/*
 * Turns the station's records into the JSON objects of the API and converts times both ways
 * between milliseconds and text. FrameJson, ArchiveEntryJson and StateJson build their objects
 * from the same small helpers, which write null for a value that is not known; EventJson wraps a
 * frame or a transmission in an event, and Line makes the finished object into one line to send.
 * Texts held in CP1251 are converted to UTF-8 on the way in. No state is kept between calls.
 */
#include "api/protocol.h"

#include <cmath>
#include <cstdio>

#include "link/frame_report.h"
#include "modem/mode_catalogue.h"
#include "text/cp1251.h"

namespace api {
namespace {

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the one before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates towards zero, so negative years are moved down first to get the floor; yoe
  // then stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153 * month + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 itself era is 4 and doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365, otherwise the last days of a cycle would fall
  // into the next year. Day 0 has doe 135080: (135080 - 92 + 3 - 0) / 365 gives 369, which with
  // era 4 is March-based year 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the civil year, undoing the shift of DaysFromCivil: 1969
  // becomes 1970 for day 0.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Digits of `text` at `at`, exactly `n` of them.
bool Digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
  // The length is checked first, so callers may ask beyond the end. Signs and blanks are refused;
  // after a false `out` may hold a part of the number.
  if (at + n > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// These words are what clients read. The switch has no default, so a compiler can warn when a new
// FrameEnd has no word yet.
const char* EndWord(FrameEnd end) {
  switch (end) {
    case FrameEnd::Checked: return "checked";
    case FrameEnd::NewStart: return "new_start";
    case FrameEnd::SignalLost: return "signal_lost";
    case FrameEnd::CaptureLost: return "capture_lost";
    case FrameEnd::Closing: return "closing";
  }
  return "checked";
}

Json ReceiversJson(std::uint8_t receivers) {
  Json heard = Json::array();
  if ((receivers & kHeardByDeep) != 0) heard.push_back("deep");
  if ((receivers & kHeardByClassic) != 0) heard.push_back("classic");
  return heard;
}

Json TextOrNull(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

std::string Hex4(unsigned v) {
  char crc[8];
  // The mask keeps the result at four digits, which the buffer is sized for: 0x1A gives "001A".
  std::snprintf(crc, sizeof crc, "%04X", v & 0xFFFFu);
  return crc;
}

}  // namespace

std::string Line(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::string UtcText(std::int64_t utc_ms) {
  if (utc_ms == 0) return "";
  // Rounds down for moments before 1970 too: -1 ms is day -1 with 86399999 ms in it,
  // 1969-12-31T23:59:59.999Z. Plain division would give day 0 and a negative time.
  const std::int64_t days = (utc_ms >= 0 ? utc_ms : utc_ms - 86399999) / 86400000;
  const std::int64_t in_day = utc_ms - days * 86400000;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(y), m, d,
                static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
                static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
  return text;
}

Json UtcJson(std::int64_t utc_ms) { return utc_ms == 0 ? Json(nullptr) : Json(UtcText(utc_ms)); }

std::optional<std::int64_t> ParseUtc(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  // The size test stands before the first direct index. 20 characters is the shortest form, 19 up
  // to the seconds and a Z.
  if (!Digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !Digits(t, 5, 2, month) || t[7] != '-' ||
      !Digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !Digits(t, 11, 2, hour) ||
      t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' || !Digits(t, 17, 2, second))
    return std::nullopt;
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    int scale = 100;
    std::size_t digits = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      // The scale falls from 100 to 10, 1 and then 0, so ".5" adds 500 and digits after the third
      // add nothing: ".1239" is 123 ms.
      ms += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  int offset_min = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    int oh = 0, om = 0;
    if (!Digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !Digits(t, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // The offset says how far the local clock is ahead of UTC and is subtracted below: 15:00 at
    // +03:00 is 12:00Z.
    offset_min = (t[at] == '+' ? 1 : -1) * (oh * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone refuses the text. Second 60 is accepted for a leap second and
  // counts as second 0 of the next minute.
  if (at != t.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hour) * 60 + minute - offset_min) * 60000 + second * 1000 + ms;
}

std::string LocalText(const ArchiveTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return text;
}

Json Rounded(double value, int decimals) {
  // JSON has no NaN or infinity, so they become null.
  if (!std::isfinite(value)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(value * scale) / scale;
  // Below 9e15 a double holds whole numbers exactly, so the cast loses nothing, and the value is
  // written without ".0".
  if (decimals <= 0 && std::fabs(r) < 9e15) return static_cast<long long>(r);
  // Rounding -0.04 to one decimal gives -0.0, which would be written as "-0.0".
  return r == 0.0 ? 0.0 : r;  // never -0
}

Json HzOrNull(double hz) {
  // The test is negated as a whole so that NaN fails it as well as 0 and negative values.
  if (!(std::isfinite(hz) && hz > 0)) return nullptr;
  return static_cast<long long>(std::llround(hz));
}

std::string ModeNameOf(unsigned mode) {
  const ModeInfo* m = FindMode(mode);
  return m != nullptr ? m->Name() : std::string();
}

const char* ReceiverWord(ReceiverChoice choice) {
  switch (choice) {
    case ReceiverChoice::Both: return "both";
    case ReceiverChoice::Deep: return "deep";
    case ReceiverChoice::Classic: return "classic";
  }
  return "both";
}

Json FrameJson(const FrameReport& f) {
  Json j;
  j["verdict"] = text::Cp1251ToUtf8(f.verdict());
  j["match"] = f.match;
  j["text"] = text::Cp1251ToUtf8(f.text);
  j["crc"] = Hex4(f.crc);
  j["check_digits"] = text::Cp1251ToUtf8(f.digits_text());
  j["end"] = EndWord(f.end);
  j["mode"] = ModeNameOf(f.mode);
  j["mode_number"] = f.mode;
  j["centre_hz"] = Rounded(f.centre_hz, 1);
  j["frequency_offset_hz"] = Rounded(f.frequency_offset_hz, 1);
  j["snr"] = Rounded(f.snr_db, 1);
  j["snr_at_least"] = f.snr_at_least;
  j["receivers"] = ReceiversJson(f.receivers);
  j["repaired"] = f.repaired;
  j["from_repeat"] = f.from_repeat;
  j["time"] = LocalText(f.time);
  j["time_utc"] = UtcJson(f.time_utc_ms);
  j["started_utc"] = UtcJson(f.started_utc_ms);
  j["dial_hz"] = HzOrNull(static_cast<double>(f.dial.hz));
  j["rig_mode"] = TextOrNull(f.dial.mode);
  j["rf_hz"] = HzOrNull(f.rf_hz());
  return j;
}

Json ArchiveEntryJson(const ArchiveEntry& e) {
  Json j;
  j["confirmed"] = e.index.has_value();
  j["verdict"] = text::Cp1251ToUtf8(e.record.success ? kVerdictSuccess : kVerdictFailure);
  j["match"] = e.record.success;
  j["check"] = text::Cp1251ToUtf8(e.record.check);
  j["text"] = text::Cp1251ToUtf8(e.record.text);
  j["text_cut"] = e.text_cut;
  j["time"] = e.record.time.empty() ? Json(nullptr) : Json(e.record.time);
  // Without an index record the fields below are left out, not set to null; a reader looks at
  // "confirmed" before it counts on them.
  if (!e.index) return j;
  const ArchiveIndexRecord& r = *e.index;
  j["time_utc"] = UtcJson(r.time_utc_ms);
  j["started_utc"] = UtcJson(r.started_utc_ms);
  j["end"] = EndWord(r.end);
  j["mode"] = ModeNameOf(r.mode);
  j["mode_number"] = r.mode;
  j["centre_hz"] = Rounded(r.centre_hz, 1);
  j["frequency_offset_hz"] = Rounded(r.frequency_offset_hz, 1);
  j["snr"] = Rounded(r.snr_db, 1);
  j["snr_at_least"] = r.snr_at_least;
  // One word here, where FrameJson gives an array of names under the same key; a value outside the
  // three becomes null.
  const char* receiver = r.receiver == ArchiveReceiver::Classic ? "classic"
                         : r.receiver == ArchiveReceiver::Deep  ? "deep"
                         : r.receiver == ArchiveReceiver::Both  ? "both"
                                                                : nullptr;
  j["receivers"] = receiver != nullptr ? Json(receiver) : Json(nullptr);
  j["repaired"] = r.repaired;
  j["from_repeat"] = r.from_repeat;
  j["dial_hz"] = HzOrNull(static_cast<double>(r.dial_hz));
  j["rf_hz"] = HzOrNull(r.rf_hz());
  return j;
}

Json StateJson(const StationView& v) {
  Json j;
  j["mode"] = ModeNameOf(v.core.mode);
  j["mode_number"] = v.core.mode;
  j["centre_hz"] = Rounded(v.core.centre_hz, 1);
  j["receivers"] = ReceiverWord(v.core.receivers);
  j["transmitting"] = v.core.transmitting;
  j["receiving"] = v.core.receiving;
  j["tuning"] = v.tuning;
  j["keying"] = v.keying;
  j["keyed"] = v.keyed;
  j["waiting"] = v.waiting;
  j["cancelled_through"] = v.cancelled_through;
  j["dial_hz"] = HzOrNull(static_cast<double>(v.core.dial.hz));
  j["rig_mode"] = TextOrNull(v.core.dial.mode);
  j["rf_hz"] = HzOrNull(RadioFrequencyHz(v.core.dial, v.core.centre_hz));
  return j;
}

std::optional<Json> EventJson(const StationEvent& e, std::int64_t now_utc_ms) {
  Json j;
  switch (e.kind) {
    case StationEventKind::FrameStarted:
      j["event"] = "frame_started";
      j["from_repeat"] = e.from_repeat;
      j["time_utc"] = UtcJson(now_utc_ms);
      return j;
    case StationEventKind::Frame:
      j["event"] = "frame";
      // The JSON type keeps insertion order, so "event" stays first and the frame's fields follow
      // it. The time is the frame's own, not `now_utc_ms`.
      j.update(FrameJson(e.frame));
      return j;
    case StationEventKind::TransmitStarted:
      j["event"] = "transmit_started";
      j["message"] = e.message;
      j["text"] = text::Cp1251ToUtf8(e.text);
      j["characters"] = e.count;
      j["time_utc"] = UtcJson(now_utc_ms);
      return j;
    case StationEventKind::TransmitEnded:
      j["event"] = "transmit_ended";
      j["message"] = e.message;
      j["time_utc"] = UtcJson(now_utc_ms);
      return j;
    // Delivery confirmations, once the station has them, become {"event": "delivery", ...}
    // here (API.md keeps the name).
    case StationEventKind::FrameText:
    case StationEventKind::TransmitProgress:
    case StationEventKind::StateChanged:
    case StationEventKind::Notice:
      break;
  }
  // Kinds that break out of the switch have no event of their own, and the caller gets nothing to
  // send.
  return std::nullopt;
}

Json OkReply(const Json& id) {
  Json j;
  // The id goes back just as it was given, null included, so that the client can pair the reply
  // with its request.
  j["id"] = id;
  j["ok"] = true;
  return j;
}

Json ErrorReply(const Json& id, const char* code, const std::string& text) {
  Json j;
  j["id"] = id;
  j["ok"] = false;
  j["code"] = code;
  j["error"] = text;
  return j;
}

}  // namespace api
