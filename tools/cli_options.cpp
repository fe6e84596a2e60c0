#include "tools/cli_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "modem/olivia.h"

namespace cli {
namespace {

// Which commands take an option, and whether it takes a value.
struct OptionSpec {
  std::string_view name;
  std::string_view commands;  // space-separated
  bool takes_value;
};

constexpr OptionSpec kOptions[] = {
    {"-o", "send", true},
    {"--output", "send", true},
    {"--text-file", "send simulate", true},
    {"--rate", "send", true},
    {"--channel", "receive", true},
    {"--archive", "receive", true},
    {"--json", "receive", false},
    {"--snr", "simulate", true},
    {"--offset", "simulate", true},
    {"--ppm", "simulate", true},
    {"--seed", "simulate", true},
    {"--mode", "send receive simulate", true},
    {"--centre", "send receive simulate", true},
};

bool Listed(std::string_view commands, std::string_view command) {
  while (!commands.empty()) {
    const size_t space = commands.find(' ');
    if (commands.substr(0, space) == command) return true;
    if (space == std::string_view::npos) break;
    commands.remove_prefix(space + 1);
  }
  return false;
}

bool ToDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(out);
}

bool ToLong(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

std::string Apply(std::string_view name, const std::string& value, CliOptions& o) {
  const std::string bad = "bad value \"" + value + "\" for " + std::string(name);
  long long n = 0;
  double d = 0.0;
  if (name == "-o" || name == "--output") {
    o.output = value;
  } else if (name == "--text-file") {
    o.text_file = value;
  } else if (name == "--rate") {
    if (!ToLong(value, n) || n < 1000 || n > 768000) return bad + " (1000 to 768000 Hz)";
    o.rate = static_cast<int>(n);
  } else if (name == "--channel") {
    if (!ToLong(value, n) || n < 1 || n > 1024) return bad + " (1 is the first channel)";
    o.channel = static_cast<int>(n);
  } else if (name == "--archive") {
    o.archive = value;
  } else if (name == "--snr") {
    if (!ToDouble(value, d) || d < -60.0 || d > 100.0) return bad + " (-60 to 100 dB)";
    o.snr_db = d;
    o.snr_set = true;
  } else if (name == "--offset") {
    if (!ToDouble(value, d) || std::fabs(d) > 1000.0) return bad + " (-1000 to 1000 Hz)";
    o.offset_hz = d;
  } else if (name == "--ppm") {
    if (!ToDouble(value, d) || std::fabs(d) > 10000.0) return bad + " (-10000 to 10000)";
    o.ppm = d;
  } else if (name == "--seed") {
    if (!ToLong(value, n) || n < 0) return bad;
    o.seed = static_cast<uint64_t>(n);
  } else if (name == "--mode") {
    if (!ToLong(value, n) || n < 0 || n > 100000) return bad;
    o.modem.mode = static_cast<unsigned>(n);
  } else if (name == "--centre") {
    if (!ToDouble(value, d)) return bad;
    o.modem.centre = d;
  }
  return "";
}

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, CliOptions& o) {
  if (args.empty()) return "no command given";
  o.command = args[0];
  if (o.command == "-h" || o.command == "--help") o.command = "help";
  if (o.command != "send" && o.command != "receive" && o.command != "simulate" && o.command != "devices" &&
      o.command != "help")
    return "unknown command \"" + o.command + "\"";

  bool options_done = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      o.command = "help";
      return "";
    }
    std::string name = arg;
    std::string value;
    bool inline_value = false;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : kOptions)
      if (s.name == name) spec = &s;
    if (spec == nullptr) return "unknown option " + name;
    if (!Listed(spec->commands, o.command)) return name + " does not apply to " + o.command;
    if (!spec->takes_value) {
      if (inline_value) return name + " takes no value";
      o.json = true;
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (std::string error = Apply(name, value, o); !error.empty()) return error;
  }
  return "";
}

std::string CheckModemSettings(const ModemSettings& modem) {
  if (modem.mode < 93 || modem.mode > 111)
    return "mode " + std::to_string(modem.mode) + " is not in the mode table (93 to 111)";
  const OliviaModeRow row = olivia_mode_row(modem.mode);
  const double bandwidth = 125 << row.bandwidth_index;
  if (!(modem.centre - bandwidth / 2 > 0.0 && modem.centre + bandwidth / 2 < 4000.0))
    return "centre " + std::to_string(modem.centre) + " Hz puts the " + std::to_string(static_cast<int>(bandwidth)) +
           " Hz signal outside 0 to 4000 Hz";
  return "";
}

const char* UsageText() {
  return "usage:\n"
         "  veskor-cli send TEXT -o FILE.wav [--rate R] [--mode N] [--centre HZ]\n"
         "  veskor-cli send --text-file F -o FILE.wav [...]\n"
         "      the audio Veskor plays for the text (UTF-8), as 16-bit mono WAV at 8000 Hz\n"
         "      (or R Hz)\n"
         "  veskor-cli receive FILE... [--channel N] [--archive LOG] [--json] [--mode N] [--centre HZ]\n"
         "      decodes messages from audio files (any rate, any channel count; N = 1 is the\n"
         "      first channel); --archive appends the archive entries (Windows-1251, CR LF)\n"
         "  veskor-cli simulate TEXT [--snr DB] [--offset HZ] [--ppm P] [--seed N] [--mode N] [--centre HZ]\n"
         "      send, a channel with white noise at DB in 2500 Hz (none without --snr), a\n"
         "      frequency shift and a sample-clock error, then receive\n"
         "  veskor-cli devices\n"
         "      the sound inputs and outputs as the device menus number them\n"
         "defaults: --mode 102 (8 tones in 1000 Hz), --centre 1500\n"
         "exit status: 0 done; 1 the input was read but no message passed its check;\n"
         "             2 bad input (file, text or arguments)\n";
}

}  // namespace cli
