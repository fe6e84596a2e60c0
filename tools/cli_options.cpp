#include "tools/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"

namespace cli {
namespace {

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

// The complaint about an option's value; `range` says what the option takes.
CLI::ValidationError BadValue(const std::string& name, const std::string& value, const std::string& range) {
  return CLI::ValidationError("bad value \"" + value + "\" for " + name + range);
}

// An option whose value is a whole number from lo to hi.
template <typename T>
CLI::Option* AddWhole(CLI::App* command, const std::string& name, T& target, long long lo, long long hi,
                      const std::string& range, const std::string& help) {
  return command->add_option_function<std::string>(
      name,
      [&target, name, lo, hi, range](const std::string& value) {
        long long n = 0;
        if (!ToLong(value, n) || n < lo || n > hi) throw BadValue(name, value, range);
        target = static_cast<T>(n);
      },
      help);
}

// An option whose value is a finite number from lo to hi; `given` (when there
// is one) tells that the option was there.
CLI::Option* AddReal(CLI::App* command, const std::string& name, double& target, double lo, double hi,
                     const std::string& range, const std::string& help, bool* given = nullptr) {
  return command->add_option_function<std::string>(
      name,
      [&target, name, lo, hi, range, given](const std::string& value) {
        double d = 0.0;
        if (!ToDouble(value, d) || d < lo || d > hi) throw BadValue(name, value, range);
        target = d;
        if (given != nullptr) *given = true;
      },
      help);
}

void AddModemOptions(CLI::App* command, ModemSettings& modem) {
  AddWhole(command, "--mode", modem.mode, 0, 100000, "", "Olivia mode number of the mode table, 93 to 111")
      ->type_name("N")
      ->default_str("102");
  AddReal(command, "--centre", modem.centre_hz, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
          "", "centre frequency of the signal")
      ->type_name("HZ")
      ->default_str("1500");
}

// --receiver deep|classic, for the commands that receive.
void AddReceiverOption(CLI::App* command, ModemSettings& modem) {
  command
      ->add_option_function<std::string>(
          "--receiver",
          [&modem](const std::string& value) {
            if (value == "classic")
              modem.receiver = ReceiverKind::Classic;
            else if (value == "deep")
              modem.receiver = ReceiverKind::Deep;
            else
              throw BadValue("--receiver", value, " (deep or classic)");
          },
          "the receiver: deep (acquires on the frame's start, about 2.5 dB more sensitive, second choices checked "
          "against the frame), or classic (the Olivia receiver every station has)")
      ->type_name("KIND")
      ->default_str("deep");
}

bool LooksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// The one-line complaint for arguments the parser refused. Words it could not
// place are named the way the command line reads: an unknown command, an
// option of another command, an option of none, an operand too many.
std::string Complaint(CLI::App& app, const CLI::ParseError& error) {
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
      dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    std::vector<std::string> extras = app.remaining(true);
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (extras.empty()) return command == nullptr ? "no command given" : error.what();
    const std::string& first = extras.front();
    if (LooksLikeOption(first)) {
      const std::string name = first.substr(0, first.find('='));
      if (command != nullptr)
        for (const CLI::App* other : app.get_subcommands([](const CLI::App*) { return true; }))
          if (other != command && other->get_option_no_throw(name) != nullptr)
            return name + " does not apply to " + command->get_name();
      return "unknown option " + name;
    }
    if (command == nullptr) return "unknown command \"" + first + "\"";
    const bool takes_operands = !command->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    return takes_operands ? "unexpected operand \"" + first + "\"" : command->get_name() + " takes no operands";
  }
  // "NAME: 1 required TYPE missing": an option given without its value.
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && LooksLikeOption(what)) {
    if (const size_t colon = what.find(':'); colon != std::string::npos && what.find(" missing") != std::string::npos)
      return what.substr(0, colon) + " needs a value";
  }
  return what;
}

}  // namespace

std::optional<int> ParseCommandLine(const std::vector<std::string>& args, CliOptions& o) {
  CLI::App app("the command-line companion of Veskor: messages to and from audio files, a channel simulator and "
               "the sound-device list",
               "veskor-cli");
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given counts
  // The same command line on every system: "/QRZ?" is a text and "/home/f.wav" a file,
  // never a Windows-style option (the commands take this over as they are added).
  app.allow_windows_style_options(false);
  // One command; a word after it that names another command is an operand
  // (a text may well be "help").
  app.require_subcommand(1);
  app.fallthrough();  // --version after the command too
  app.set_help_flag("-h,--help", "print the usage text and exit");
  app.set_version_flag("--version", std::string("veskor-cli ") + VESKOR_VERSION, "print the version and exit");

  const auto add_command = [&app](const std::string& name, const std::string& description) {
    CLI::App* command = app.add_subcommand(name, description);
    command->set_help_flag("-h,--help", "print the options of " + name + " and exit");
    return command;
  };
  const auto add_text_file = [&o](CLI::App* command) {
    command->add_option("--text-file", o.text_file, "read the text from file F (UTF-8, sent byte for byte)")
        ->type_name("F");
  };

  CLI::App* send = add_command("send", "the audio Veskor plays for the text (UTF-8), as 16-bit mono WAV at 8000 Hz "
                                       "(or R Hz)");
  send->add_option("TEXT", o.operands, "the text to send (UTF-8)")->type_name("");
  send->add_option("-o,--output", o.output, "the WAV file to write")->type_name("FILE.wav");
  add_text_file(send);
  AddWhole(send, "--rate", o.rate, 1000, 768000, " (1000 to 768000 Hz)", "sample rate of the file, 1000 to 768000 Hz")
      ->type_name("R")
      ->default_str("8000");
  AddModemOptions(send, o.modem);

  CLI::App* receive = add_command("receive", "decodes messages from audio files (any rate, any channel count)");
  receive->add_option("FILE", o.operands, "audio files (WAV, FLAC, Ogg, ...), decoded one after the other")
      ->type_name("");
  AddWhole(receive, "--channel", o.channel, 1, 1024, " (1 is the first channel)", "the channel to decode, 1 is the first")
      ->type_name("N")
      ->default_str("1");
  receive->add_option("--archive", o.archive, "append the archive entries to LOG (Windows-1251, CR LF)")
      ->type_name("LOG");
  receive->add_flag("--json", o.json,
                    "each message as a JSON object on one line instead of the entry's first line and the text");
  AddModemOptions(receive, o.modem);
  AddReceiverOption(receive, o.modem);

  CLI::App* simulate = add_command("simulate", "send, a channel with white noise, a frequency shift and a sample-clock "
                                               "error, then receive");
  simulate->add_option("TEXT", o.operands, "the text to send (UTF-8)")->type_name("");
  add_text_file(simulate);
  AddReal(simulate, "--snr", o.snr_db, -60.0, 100.0, " (-60 to 100 dB)",
          "white noise at DB in 2500 Hz over the data blocks (none without --snr), -60 to 100 dB", &o.snr_set)
      ->type_name("DB");
  AddReal(simulate, "--offset", o.offset_hz, -1000.0, 1000.0, " (-1000 to 1000 Hz)",
          "frequency shift of the channel, -1000 to 1000 Hz")
      ->type_name("HZ")
      ->default_str("0");
  AddReal(simulate, "--ppm", o.ppm, -10000.0, 10000.0, " (-10000 to 10000)",
          "sample-clock error of the receiving side, -10000 to 10000 ppm")
      ->type_name("P")
      ->default_str("0");
  AddWhole(simulate, "--seed", o.seed, 0, std::numeric_limits<long long>::max(), "", "seed of the noise")
      ->type_name("N")
      ->default_str("1");
  simulate
      ->add_option_function<std::string>(
          "--fading",
          [&o](const std::string& value) {
            if (!FindFadingProfile(value)) throw BadValue("--fading", value, " (good, moderate, poor or flutter)");
            o.fading = value;
          },
          "two-path Rayleigh fading: good (0.5 ms, 0.1 Hz), moderate (1 ms, 0.5 Hz), poor (2 ms, 1 Hz), "
          "flutter (0.5 ms, 10 Hz)")
      ->type_name("CHANNEL");
  simulate->add_flag("--repeat", o.repeat, "send the message twice (the deep receiver adds the two up)");
  AddModemOptions(simulate, o.modem);
  AddReceiverOption(simulate, o.modem);

  add_command("devices", "the sound inputs and outputs as the device menus number them");

  CLI::App* ptt = add_command("ptt", "keys the transceiver (on: until interrupted), releases it (off), or keys it "
                                     "for one second (test)");
  ptt->add_option("ACTION", o.operands, "on, off or test")->type_name("")->required();
  ptt->add_option("--ptt", o.ptt_method, "how: cat (a command through the rig's control port), rts or dtr (a serial "
                                         "port's line)")
      ->type_name("METHOD")
      ->check(CLI::IsMember({"cat", "rts", "dtr"}))
      ->default_str("cat");
  AddWhole(ptt, "--rig-model", o.rig_model, 1, 1000000, "", "rig model number (2: a network rig daemon)")
      ->type_name("N")
      ->default_str("1");
  ptt->add_option("--rig-port", o.rig_port, "serial device, or HOST:PORT of a network rig daemon")->type_name("PORT");
  AddWhole(ptt, "--rig-speed", o.rig_speed, 0, 1000000, "", "serial speed (0: the rig's own)")
      ->type_name("BAUD")
      ->default_str("0");

  CLI::App* help = add_command("help", "the usage text, or the options of COMMAND");
  std::string topic;
  help->add_option("COMMAND", topic, "send, receive, simulate, devices or ptt")->type_name("");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    if (app.get_subcommands().empty())
      std::fputs(UsageText(), stdout);
    else
      std::fputs(app.help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "veskor-cli: %s\n", Complaint(app, error).c_str());
    return kExitBadInput;
  }

  const CLI::App* command = app.get_subcommands().front();
  if (command == help) {
    if (topic.empty()) {
      std::fputs(UsageText(), stdout);
      return kExitOk;
    }
    for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
      if (c->get_name() == topic) {
        std::fputs(c->help("veskor-cli").c_str(), stdout);
        return kExitOk;
      }
    std::fprintf(stderr, "veskor-cli: unknown command \"%s\"\n", topic.c_str());
    return kExitBadInput;
  }
  o.command = command->get_name();
  if (command == ptt && (o.operands.size() != 1 || (o.operands[0] != "on" && o.operands[0] != "off" &&
                                                     o.operands[0] != "test"))) {
    std::fprintf(stderr, "veskor-cli: ptt takes one of on, off, test\n");
    return kExitBadInput;
  }
  return std::nullopt;
}

std::string CheckModemSettings(const ModemSettings& modem) {
  const ModeInfo* mode = FindMode(modem.mode);
  if (mode == nullptr) return "mode " + std::to_string(modem.mode) + " is not in the mode table (93 to 111)";
  const double bandwidth = mode->bandwidth_hz;
  if (!(modem.centre_hz - bandwidth / 2 > 0.0 && modem.centre_hz + bandwidth / 2 < 4000.0))
    return "centre " + std::to_string(modem.centre_hz) + " Hz puts the " + std::to_string(static_cast<int>(bandwidth)) +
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
         "                            [--receiver deep|classic]\n"
         "      decodes messages from audio files (any rate, any channel count; N = 1 is the\n"
         "      first channel); --archive appends the archive entries (Windows-1251, CR LF)\n"
         "  veskor-cli simulate TEXT [--snr DB] [--offset HZ] [--ppm P] [--seed N] [--mode N] [--centre HZ]\n"
         "                           [--fading good|moderate|poor|flutter] [--repeat] [--receiver deep|classic]\n"
         "      send, a channel with white noise at DB in 2500 Hz (none without --snr), two-path\n"
         "      fading, a frequency shift and a sample-clock error, then receive\n"
         "  veskor-cli devices\n"
         "      the sound inputs and outputs as the device menus number them\n"
         "  veskor-cli ptt on|off|test [--ptt cat|rts|dtr] [--rig-model N] [--rig-port PORT] [--rig-speed BAUD]\n"
         "      keys the transceiver (on: until interrupted), releases it (off), or keys it for\n"
         "      one second (test); PORT is a serial device or HOST:PORT of a network rig daemon\n"
         "  veskor-cli help [COMMAND]    veskor-cli COMMAND --help    veskor-cli --version\n"
         "      this text, the options of one command, the version\n"
         "defaults: --mode 102 (8 tones in 1000 Hz), --centre 1500\n"
         "exit status: 0 done; 1 the input was read but no message passed its check;\n"
         "             2 bad input (file, text or arguments); 3 the rig did not confirm the keying\n";
}

}  // namespace cli
