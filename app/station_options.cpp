/*
 * Converts between the text of the settings file and StationOptions through one table of keys, in
 * which each row pairs a name with a checking reader and a writer. ParseStationOptions looks every
 * line's name up in that table, while FormatStationOptions and UpdateStationOptionsText walk it to
 * produce lines, so a new row is read, written and added to older files at once.
 * ReadStationOptions and WriteStationOptions put file access around these text functions.
 * SettingsOf then turns the words and numbers into the form the station uses.
 */
#include "app/station_options.h"

#include "modem/mode_catalogue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "text/cp1251.h"

namespace {

// Counted in bytes, not characters: a Cyrillic letter takes two in UTF-8, so 128 of them fill a
// value.
constexpr std::size_t kMaxValueBytes = 256;

// The result is a view into the caller's text and lives no longer than that text. Carriage return
// counts as blank, so a line ending in CR LF parses like one ending in LF. Blank input gives an
// empty view.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal number within [lo, hi], or nothing.
bool ParseInt(std::string_view v, int lo, int hi, int& out) {
  int x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // Overflow and empty input show up in ec. The comparison with the end refuses trailing
  // characters: "102x" converts to 102 but stops one character early. On refusal `out` keeps its
  // value.
  if (ec != std::errc() || end != v.data() + v.size() || x < lo || x > hi) return false;
  out = x;
  return true;
}

bool ParseReal(std::string_view v, double lo, double hi, double& out) {
  double x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // from_chars accepts "nan", and NaN compares false with both bounds, so without isfinite it
  // would pass the range test.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(x) || x < lo || x > hi) return false;
  out = x;
  return true;
}

// The match is exact and case-sensitive: "On" is refused where "on" is allowed.
bool ParseWord(std::string_view v, std::initializer_list<const char*> allowed, std::string& out) {
  for (const char* a : allowed)
    if (v == a) {
      out = a;
      return true;
    }
  return false;
}

// Free text: printable, no line breaks or control bytes, bounded.
bool ParseText(std::string_view v, std::string& out) {
  if (v.size() > kMaxValueBytes) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  // An empty value gets this far and is accepted, which is how a text setting is cleared.
  out = std::string(v);
  return true;
}

// `read` returns false for a value it refuses. `write` gives only the text after the equals sign;
// the callers add the name and the line end.
struct Key {
  const char* name;
  std::function<bool(std::string_view, StationOptions&)> read;
  std::function<std::string(const StationOptions&)> write;
};

std::string Real(double x, const char* format = "%.1f") {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// The table is built on the first call and stays for the whole run, so the pointer may be kept.
// Row order is the order of lines in a new file and of keys appended to an old one.
const Key* Keys(std::size_t& count) {
  static const Key keys[] = {
      {"mode",
       [](std::string_view v, StationOptions& o) {
         int mode = 0;
         // The range test runs first, so the cast to unsigned never sees a negative number. A
         // number within range that the catalogue lacks is refused too.
         if (!ParseInt(v, 0, 0xFFFF, mode) || FindMode(static_cast<unsigned>(mode)) == nullptr) return false;
         o.mode = mode;
         return true;
       },
       [](const StationOptions& o) { return std::to_string(o.mode); }},
      {"centre_hz", [](std::string_view v, StationOptions& o) { return ParseInt(v, 500, 2500, o.centre_hz); },
       [](const StationOptions& o) { return std::to_string(o.centre_hz); }},
      {"tx_level_db", [](std::string_view v, StationOptions& o) { return ParseReal(v, -30.0, 0.0, o.tx_level_db); },
       [](const StationOptions& o) { return Real(o.tx_level_db); }},
      {"receiver",
       [](std::string_view v, StationOptions& o) {
         if (!ParseWord(v, {"both", "deep", "classic", "default"}, o.receiver)) return false;
         // The old word is stored as "both", so the next write of the file replaces it.
         if (o.receiver == "default") o.receiver = "both";
         return true;
       },
       [](const StationOptions& o) { return o.receiver; }},
      {"only_my_centre", [](std::string_view v, StationOptions& o) { return ParseWord(v, {"on", "off"}, o.only_my_centre); },
       [](const StationOptions& o) { return o.only_my_centre; }},
      {"ptt_method",
       [](std::string_view v, StationOptions& o) { return ParseWord(v, {"none", "cat", "rts", "dtr"}, o.ptt_method); },
       [](const StationOptions& o) { return o.ptt_method; }},
      {"rig_model", [](std::string_view v, StationOptions& o) { return ParseInt(v, 1, 1000000, o.rig_model); },
       [](const StationOptions& o) { return std::to_string(o.rig_model); }},
      {"rig_port", [](std::string_view v, StationOptions& o) { return ParseText(v, o.rig_port); },
       [](const StationOptions& o) { return o.rig_port; }},
      {"rig_speed", [](std::string_view v, StationOptions& o) { return ParseInt(v, 0, 1000000, o.rig_speed); },
       [](const StationOptions& o) { return std::to_string(o.rig_speed); }},
      {"ptt_lead_ms", [](std::string_view v, StationOptions& o) { return ParseInt(v, 0, 1000, o.ptt_lead_ms); },
       [](const StationOptions& o) { return std::to_string(o.ptt_lead_ms); }},
      {"waterfall_share",
       [](std::string_view v, StationOptions& o) {
         return ParseReal(v, kMinWaterfallShare, kMaxWaterfallShare, o.waterfall_share);
       },
       [](const StationOptions& o) { return Real(o.waterfall_share, "%.3f"); }},
      {"waterfall_speed",
       [](std::string_view v, StationOptions& o) { return ParseWord(v, {"slow", "normal", "fast"}, o.waterfall_speed); },
       [](const StationOptions& o) { return o.waterfall_speed; }},
      {"waterfall_contrast",
       [](std::string_view v, StationOptions& o) { return ParseWord(v, {"low", "normal", "high"}, o.waterfall_contrast); },
       [](const StationOptions& o) { return o.waterfall_contrast; }},
      {"input_device", [](std::string_view v, StationOptions& o) { return ParseText(v, o.input_device); },
       [](const StationOptions& o) { return o.input_device; }},
      {"input_device_name", [](std::string_view v, StationOptions& o) { return ParseText(v, o.input_device_name); },
       [](const StationOptions& o) { return o.input_device_name; }},
      {"output_device", [](std::string_view v, StationOptions& o) { return ParseText(v, o.output_device); },
       [](const StationOptions& o) { return o.output_device; }},
      {"output_device_name", [](std::string_view v, StationOptions& o) { return ParseText(v, o.output_device_name); },
       [](const StationOptions& o) { return o.output_device_name; }},
      {"window_maximised",
       [](std::string_view v, StationOptions& o) {
         std::string word;
         if (!ParseWord(v, {"yes", "no"}, word)) return false;
         o.window_maximised = word == "yes";
         return true;
       },
       [](const StationOptions& o) { return std::string(o.window_maximised ? "yes" : "no"); }},
      {"api", [](std::string_view v, StationOptions& o) { return ParseWord(v, {"on", "off"}, o.api); },
       [](const StationOptions& o) { return o.api; }},
      {"api_port", [](std::string_view v, StationOptions& o) { return ParseInt(v, 1, 65535, o.api_port); },
       [](const StationOptions& o) { return std::to_string(o.api_port); }},
  };
  count = std::size(keys);
  return keys;
}

}  // namespace

std::string StationOptionsPath(const std::string& home) {
  return home + platform::kPathSeparator + kStationOptionsFileName;
}

StationOptions ParseStationOptions(std::string_view text) {
  StationOptions out;
  std::size_t count = 0;
  const Key* keys = Keys(count);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line break leaves nl at npos: substr above took the whole rest, and
    // emptying the text here ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    line = Trim(line);
    // "#" counts only at the start of a line. In "api = on # note" it belongs to the value, which
    // is then refused.
    if (line.empty() || line.front() == '#') continue;
    // Splitting at the first equals sign lets a text value contain more of them: "rig_port = a=b"
    // gives "a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    for (std::size_t k = 0; k < count; ++k)
      if (name == keys[k].name) {
        // A bad value leaves the setting as it was: the default, or an earlier good line.
        StationOptions trial = out;
        if (keys[k].read(value, trial)) out = std::move(trial);
        break;
      }
  }
  return out;
}

std::string FormatStationOptions(const StationOptions& options) {
  std::string text = "# Veskor settings (init.ini holds the window and the devices)\n";
  std::size_t count = 0;
  const Key* keys = Keys(count);
  for (std::size_t k = 0; k < count; ++k) text += std::string(keys[k].name) + " = " + keys[k].write(options) + "\n";
  return text;
}

// Two passes: the old lines are copied or rewritten in place, then the keys not met are appended.
// With api set to "on", "# note\napi = off\n" becomes "# note\napi = on\n", followed by the other
// keys in table order.
std::string UpdateStationOptionsText(std::string_view old_text, const StationOptions& options) {
  if (old_text.empty()) return FormatStationOptions(options);
  std::size_t count = 0;
  const Key* keys = Keys(count);
  std::vector<bool> written(count, false);
  // Lines added keep the file's own line end: that of its first line.
  const std::size_t first_end = old_text.find('\n');
  // The test for first_end > 0 keeps the index from going below zero when the text begins with a
  // line break. A text with no line break at all gets "\n".
  const char* eol = first_end != std::string_view::npos && first_end > 0 && old_text[first_end - 1] == '\r' ? "\r\n" : "\n";
  std::string text;
  text.reserve(old_text.size() + 64);
  while (!old_text.empty()) {
    const std::size_t nl = old_text.find('\n');
    const std::size_t end = nl == std::string_view::npos ? old_text.size() : nl + 1;
    const std::string_view whole = old_text.substr(0, end);  // with its line end
    old_text.remove_prefix(end);
    const std::string_view line = Trim(whole.substr(0, whole.find('\n')));
    const std::size_t eq = line.find('=');
    // k equal to count means "not a known key": it holds for lines that skip the search and for
    // names the search does not find.
    std::size_t k = count;
    if (!line.empty() && line.front() != '#' && eq != std::string_view::npos) {
      const std::string_view name = Trim(line.substr(0, eq));
      for (k = 0; k < count && name != keys[k].name; ++k) {
      }
    }
    if (k == count) {
      text += whole;  // a comment, a blank line, an unknown key: as it was
      continue;
    }
    // Every line of a known key gets the value, so no later line overrides it.
    const bool crlf = whole.size() >= 2 && whole.substr(whole.size() - 2) == "\r\n";
    // The whole line is rebuilt, so its own spacing goes and a refused value is replaced as well.
    text += std::string(keys[k].name) + " = " + keys[k].write(options) + (crlf ? "\r\n" : "\n");
    written[k] = true;
  }
  // Without this, a key added after an unterminated comment would become part of that comment and
  // not be read.
  if (!text.empty() && text.back() != '\n') text += eol;
  for (std::size_t k = 0; k < count; ++k)
    if (!written[k]) text += std::string(keys[k].name) + " = " + keys[k].write(options) + eol;
  return text;
}

StationOptions ReadStationOptions(const std::string& path, platform::FileRead* how) {
  std::string text;
  const platform::FileRead read = platform::ReadRegularFile(path, kMaxStationOptionsBytes, text, true);
  // Set before the early return, so the caller can tell a missing file from a refused one;
  // RunProgram decides by it whether the file may be written during the run.
  if (how != nullptr) *how = read;
  if (read != platform::FileRead::Ok) return {};
  return ParseStationOptions(text);
}

// The file is read again at each write, so comments and unknown keys edited in during the run
// survive, while known keys take the values in `options`.
bool WriteStationOptions(const std::string& path, const StationOptions& options) {
  // Only a file read whole is rewritten (or none there): a larger one, one that cannot
  // be read or something else at the path is never cut or replaced.
  std::string old;
  const platform::FileRead read = platform::ReadRegularFile(path, kMaxStationOptionsBytes, old, true);
  // A missing file is no failure: from an empty old text a complete new file is made.
  if (read != platform::FileRead::Ok && read != platform::FileRead::Missing) return false;
  return platform::ReplaceFileAtomically(path, UpdateStationOptionsText(old, options));
}

ReceiverChoice ReceiverChoiceOf(const std::string& word) {
  if (word == "classic") return ReceiverChoice::Classic;
  if (word == "deep") return ReceiverChoice::Deep;
  // Any other word gives both receivers, matching the default of the option.
  return ReceiverChoice::Both;
}

// The device numbers come from the caller, since StationOptions holds only ids and names.
StationSettings SettingsOf(const StationOptions& options, std::int32_t input_device, std::int32_t output_device) {
  StationSettings s;
  s.mode_number = static_cast<unsigned>(options.mode);
  s.centre_hz = options.centre_hz;
  s.tx_level_db = options.tx_level_db;
  s.receivers = ReceiverChoiceOf(options.receiver);
  s.only_my_centre = options.only_my_centre == "on";
  s.input_device = input_device;
  s.output_device = output_device;
  s.input_device_id = options.input_device;
  s.output_device_id = options.output_device;
  // Only the names are converted to Windows-1251; the ids above are passed on unchanged, as they
  // identify the device.
  s.input_device_name = text::Utf8ToCp1251Lossy(options.input_device_name);
  s.output_device_name = text::Utf8ToCp1251Lossy(options.output_device_name);
  return s;
}
