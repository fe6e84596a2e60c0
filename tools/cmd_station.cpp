// station: a running station through its local API (api/client.h). send puts a text in
// its queue and follows it on the air; listen prints its events; state prints what it is
// doing. The station is found in its data folder: the port in veskor.conf, the token in
// api.token.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "api/client.h"
#include "home/home_directory.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/json_output.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

// A folder given in the options wins, and the home facts are gathered only when there is none.
std::string Folder(const CliOptions& o) { return o.folder.empty() ? ChooseHomeDirectory(GatherHomeFacts()) : o.folder; }

// A missing key and a value that is not a string both come out as the empty string, so the callers
// join results without checking and a malformed message still prints.
std::string Str(const api::Json& j, const char* key) {
  const auto f = j.find(key);
  return f != j.end() && f->is_string() ? f->get<std::string>() : std::string();
}

// "14 074 000 Гц" as the operator reads a radio frequency: kHz with three decimals.
std::string Khz(const api::Json& hz) {
  // The empty string for a value that is not a number lets EventText leave the field out. 14074000
  // gives "14074.000 кГц".
  if (!hz.is_number()) return "";
  char text[48];
  std::snprintf(text, sizeof text, "%.3f кГц", hz.get<double>() / 1000.0);
  return text;
}

// The value is passed as a double even when the JSON holds an integer, so the format must take
// exactly one double: "%.0f", not "%d".
std::string Number(const api::Json& v, const char* format) {
  if (!v.is_number()) return "";
  char text[48];
  std::snprintf(text, sizeof text, format, v.get<double>());
  return text;
}

// One line of the state: "8/1000 · 1500 Гц · приёмники both · передача нет · ..."
std::string StateLine(const api::Json& s) {
  // The null default makes a missing centre_hz reach Number as a non-number, which leaves an empty
  // place in the line instead of throwing.
  std::string line = Str(s, "mode") + " · центр " + Number(s.value("centre_hz", api::Json()), "%.0f") + " Гц · приёмники " +
                     Str(s, "receivers") + " · PTT " + Str(s, "keying");
  line += s.value("transmitting", false) ? " · передача" : "";
  line += s.value("receiving", false) ? " · приём" : "";
  line += s.value("tuning", false) ? " · настройка" : "";
  // The rig mode and the signal frequency appear only together with a numeric dial frequency.
  if (const api::Json dial = s.value("dial_hz", api::Json()); dial.is_number())
    line += " · шкала " + Khz(dial) + " " + Str(s, "rig_mode") + " · сигнал " + Khz(s.value("rf_hz", api::Json()));
  if (const long long waiting = s.value("waiting", 0LL); waiting > 0) line += " · ждут: " + std::to_string(waiting);
  return line;
}

// An event as the operator reads it; empty for what is not shown.
std::string EventText(const api::Json& e) {
  // A frame takes two lines, the header and then its text; the other kinds shown take one.
  const std::string kind = Str(e, "event");
  if (kind == "frame") {
    // The sign between the two check values comes from the station's match flag; the strings are
    // not compared here.
    std::string head = Str(e, "time_utc") + "  " + Str(e, "verdict") + "  CRC " + Str(e, "crc") +
                       (e.value("match", false) ? " = " : " != ") + Str(e, "check_digits") + "  " + Str(e, "mode") +
                       " " + Number(e.value("centre_hz", api::Json()), "%.0f") + " Гц";
    // The sign is printed for positive values too: 12.5 becomes "+12.5 дБ". An event without a
    // numeric snr gets no such field.
    if (const std::string snr = Number(e.value("snr", api::Json()), "%+.1f"); !snr.empty()) head += "  SNR " + snr + " дБ";
    if (const std::string rf = Khz(e.value("rf_hz", api::Json())); !rf.empty()) head += "  " + rf;
    return head + "\n" + VisibleControls(Str(e, "text"));
  }
  if (kind == "frame_started") return Str(e, "time_utc") + "  приём начался";
  if (kind == "transmit_started")
    return Str(e, "time_utc") + "  передача " + std::to_string(e.value("message", 0LL)) + ": " + VisibleControls(Str(e, "text"));
  if (kind == "transmit_ended") return Str(e, "time_utc") + "  передача " + std::to_string(e.value("message", 0LL)) + " окончена";
  // The event itself is passed on, so it must carry the same members at its top level as the
  // "state" object that State prints.
  if (kind == "state") return "состояние: " + StateLine(e);
  return "";
}

// The failure is reported here, so the callers only have to return kExitNoStation.
bool Open(const CliOptions& o, api::Client& client) {
  std::string error;
  if (client.Open(Folder(o), error)) return true;
  Complain("station", error);
  return false;
}

// Returns the problem, or an empty string once utf8 holds the text. Whether the station accepts
// that text shows only in its reply to Send.
std::string TextOf(const CliOptions& o, std::string& utf8) {
  if (!o.text_file.empty()) {
    if (!o.operands.empty()) return "дайте текст или --text-file, не оба сразу";
    // Binary mode keeps the line endings of the file as they are on every system.
    std::ifstream in(PathFromUtf8(o.text_file), std::ios::binary);
    if (!in) return o.text_file + ": файл текста не читается";
    utf8.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? o.text_file + ": файл текста не читается" : "";
  }
  // Words that the shell has split are refused, not joined, since the original spacing between
  // them is lost.
  if (o.operands.size() != 1) return o.operands.empty() ? "не дан текст" : "дайте текст одним аргументом";
  utf8 = o.operands[0];
  return "";
}

int Send(const CliOptions& o) {
  std::string utf8;
  // The text is checked before the station is looked for, so a bad argument gives kExitBadInput
  // even when no station runs.
  if (const std::string bad = TextOf(o, utf8); !bad.empty()) {
    Complain("station send", bad);
    return kExitBadInput;
  }
  api::Client client;
  if (!Open(o, client)) return kExitNoStation;
  api::Json reply;
  std::string error;
  // Two kinds of failure are kept apart: a call that did not go through means no station, while a
  // reply without ok means the station refused the request.
  if (!client.Call(api::Json{{"type", "send"}, {"text", utf8}}, reply, error)) {
    Complain("station send", error);
    return kExitNoStation;
  }
  if (reply.value("ok", false) != true) {
    Complain("station send", Str(reply, "error"));
    return kExitBadInput;
  }
  // This number ties the later events to this message; the loop below matches on it.
  const long long message = reply.value("message", 0LL);
  // Only a warning on standard error: the message is already queued and the command goes on.
  if (reply.value("changed", false)) Complain("station send", "заменены знаки, которых нет в коде: «" + Str(reply, "text") + "»");
  std::printf("сообщение %lld поставлено в очередь станции\n", message);
  // Output into a pipe is buffered, and the wait that follows may be long.
  std::fflush(stdout);
  if (o.no_wait) return kExitOk;
  // Followed until its transmission is over; the station says when it starts and ends.
  bool started = false;
  for (;;) {
    api::Json e;
    if (!client.NextEvent(e, -1, error)) {
      Complain("station send", error);
      return kExitNoStation;
    }
    // Dropped from the queue before it went ("Стоп" in the window, or a stop request).
    if (Str(e, "event") == "state" && !started && e.value("cancelled_through", 0LL) >= message) {
      // cancelled_through works as a threshold: for message 7 a value of 9 means it was dropped, a
      // value of 5 that it still waits. Once the transmission has started this is ignored and
      // transmit_ended decides. The test stands before the number check below, which would skip a
      // state event that does not carry this message's number.
      Complain("station send", "сообщение " + std::to_string(message) + " снято с очереди, не передано");
      return kExitNoMessage;
    }
    // An event without a number counts as 0 and is skipped along with those of other messages.
    if (e.value("message", 0LL) != message) continue;
    if (Str(e, "event") == "transmit_started") {
      started = true;
      std::printf("передача началась\n");
    }
    // The end is accepted even if no start was seen.
    if (Str(e, "event") == "transmit_ended") {
      std::printf("передача окончена\n");
      return kExitOk;
    }
    std::fflush(stdout);
  }
}

int Listen(const CliOptions& o) {
  api::Client client;
  if (!Open(o, client)) return kExitNoStation;
  // There is no normal end: the loop is left only when NextEvent fails, so the exit status is then
  // kExitNoStation.
  for (;;) {
    api::Json e;
    std::string error;
    if (!client.NextEvent(e, -1, error)) {
      Complain("station listen", error);
      return kExitNoStation;
    }
    const std::string line = o.json ? JsonLine(e) : EventText(e);
    // With --json every event is printed, also the kinds for which EventText returns nothing.
    if (line.empty()) continue;
    std::printf("%s\n", line.c_str());
    // Flushed after each event so that a program reading the pipe gets it at once.
    std::fflush(stdout);
  }
}

int State(const CliOptions& o) {
  api::Client client;
  if (!Open(o, client)) return kExitNoStation;
  api::Json reply;
  std::string error;
  if (!client.Call(api::Json{{"type", "state"}}, reply, error) || reply.value("ok", false) != true) {
    // An empty error is taken to mean that the call went through and the station refused, so its
    // own words are shown.
    Complain("station state", error.empty() ? Str(reply, "error") : error);
    return kExitNoStation;
  }
  // A reply without "state" becomes an empty object, which both output forms can print.
  const api::Json state = reply.value("state", api::Json::object());
  std::printf("%s\n", o.json ? JsonLine(state).c_str() : StateLine(state).c_str());
  return kExitOk;
}

}  // namespace

int RunStation(const CliOptions& o) {
  if (o.station_action == "send") return Send(o);
  if (o.station_action == "listen") return Listen(o);
  // Whatever is not send or listen ends up here, so a new action needs its own branch above.
  return State(o);
}

}  // namespace cli
