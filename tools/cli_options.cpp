/*
 * Turns command-line words into a filled CliOptions, or into printed help or a one-line Russian
 * complaint with an exit code. ParseCommandLine registers options bound to the caller's object,
 * many through callbacks that check the text first, so after a refusal some fields may already be
 * changed. Those callbacks throw on a bad value, and Complaint rewords what CLI11 throws.
 * CheckModemSettings judges settings that depend on each other, so it has to run after the parse,
 * when the order of the options no longer matters. ModeOfName is the shared reading of a mode for
 * --mode, --modes and --also.
 */
#include "tools/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"

namespace cli {
namespace {

// strtod must stop at the terminator, so "8x" is refused, and isfinite turns away "inf" and "nan",
// which strtod reads without an error. out is overwritten even when the result is false, so use it
// after a true result.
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
  // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and is refused. "8/1000" stops at
  // the slash, and ModeOfName relies on that failure to go on to the mode names.
  out = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// A number as a person writes it: "1500", "1531.5".
std::string Number(double value) {
  char text[32];
  // Ten significant digits with trailing zeros dropped: 12345678901 comes out as 1.23456789e+10.
  // The longest result, with sign, point and a three-digit exponent, takes 17 characters, so the
  // buffer is ample.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The complaint about an option's value; `range` says what the option takes.
CLI::ValidationError BadValue(const std::string& name, const std::string& value, const std::string& range) {
  // Complaint looks for the opening words of this message and shows the text from there on, so the
  // two must change together. range is joined on without a separator and therefore starts with its
  // own space, as in " (от 0 до 5)".
  return CLI::ValidationError("неверное значение «" + value + "» для " + name + range);
}

// An option whose value is a whole number from lo to hi.
template <typename T>
CLI::Option* AddWhole(CLI::App* command, const std::string& name, T& target, long long lo, long long hi,
                      const std::string& range, const std::string& help) {
  // The callback runs later, inside app.parse, so name, the bounds and range are copied into it,
  // while target is held by reference and must still exist then. The bounds are inclusive and are
  // tested on the long long before the cast, so T has to be able to hold everything from lo to hi:
  // --number 4096 is refused, not narrowed.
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
  // given is set after the value passes, so it separates an option that was there from a target
  // that merely holds its default: --snr 0 is a real noise level and must not read as no --snr.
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

// An option whose value is one of `words`.
CLI::Option* AddWord(CLI::App* command, const std::string& name, std::string& target,
                     const std::vector<std::string>& words, const std::string& range, const std::string& help) {
  return command->add_option_function<std::string>(
      name,
      [&target, name, words, range](const std::string& value) {
        if (std::find(words.begin(), words.end(), value) == words.end()) throw BadValue(name, value, range);
        target = value;
      },
      help);
}

// default_str supplies the default shown in the help and assigns nothing; the value used when
// --mode or --centre is absent is the one already in modem, so a changed default has to be changed
// in both places.
void AddModemOptions(CLI::App* command, ModemSettings& modem) {
  command
      ->add_option_function<std::string>(
          "--mode",
          [&modem](const std::string& value) {
            const std::optional<unsigned> mode = ModeOfName(value);
            if (!mode)
              throw BadValue("--mode", value, " (номер " + ModeNumberRange() + " или тоны/полоса, например 8/1000)");
            modem.mode = *mode;
          },
          "режим Olivia: номер таблицы режимов (" + ModeNumberRange() + ") или тоны/полоса, как в меню (8/1000)")
      ->type_name("N")
      ->default_str("102");
  // The bounds let through any finite number. Whether a centre suits the signal depends on the
  // mode's bandwidth, and --mode may come after --centre, so CheckModemSettings decides it later.
  AddReal(command, "--centre", modem.centre_hz, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
          "", "центральная частота сигнала, Гц")
      ->type_name("HZ")
      ->default_str("1500");
}

// --receiver both|deep|classic, for the commands that receive.
void AddReceiverOption(CLI::App* command, ModemSettings& modem) {
  command
      ->add_option_function<std::string>(
          "--receiver",
          [&modem](const std::string& value) {
            if (value == "classic")
              modem.receivers = ReceiverChoice::Classic;
            else if (value == "deep")
              modem.receivers = ReceiverChoice::Deep;
            else if (value == "both")
              modem.receivers = ReceiverChoice::Both;
            else
              throw BadValue("--receiver", value, " (both, deep или classic)");
          },
          "приёмники: both (глубокий и классический на одном звуке, каждый кадр один раз), deep (ловит "
          "начало кадра, чувствительнее примерно на 2,5 дБ, вторые варианты знаков проверяются по кадру) или "
          "classic (приёмник Olivia, как у всех станций)")
      ->type_name("KIND")
      ->default_str("both");
}

// --band LOW:HIGH and --modes LIST, for receive: what part of the band and which modes
// the band receivers hear (by default 300..3500 Hz and the seven modes used most).
void AddHearingOptions(CLI::App* command, ModemSettings& modem) {
  command
      ->add_option_function<std::string>(
          "--band",
          [&modem](const std::string& value) {
            const std::size_t colon = value.find(':');
            double low = 0, high = 0;
            const auto whole = [](const std::string& t, double& x) {
              // stod throws when no number starts the text or the number is out of range; both
              // count as a bad value here. used then shows how far it read, so "300Hz" fails, and
              // so does the second half of "300:400:500".
              std::size_t used = 0;
              try {
                x = std::stod(t, &used);
              } catch (const std::exception&) {
                return false;
              }
              return used == t.size() && std::isfinite(x);
            };
            // The missing colon is tested first, because colon + 1 would otherwise wrap to 0 and
            // read the whole text as the upper edge. 300:3500 gives low 300 and high 3500; 500:500
            // is refused, as the band must have some width.
            if (colon == std::string::npos || !whole(value.substr(0, colon), low) ||
                !whole(value.substr(colon + 1), high) || !(low >= 0.0 && high <= 4000.0 && low < high))
              throw BadValue("--band", value, " (НИЗ:ВЕРХ в Гц, 0 ≤ НИЗ < ВЕРХ ≤ 4000, например 300:3500)");
            modem.hearing.low_hz = low;
            modem.hearing.high_hz = high;
          },
          "полоса, где слышны все сигналы, Гц (НИЗ:ВЕРХ)")
      ->type_name("LOW:HIGH")
      ->default_str("300:3500");
  command
      ->add_option_function<std::string>(
          "--modes",
          [&modem](const std::string& value) {
            std::vector<unsigned> modes;
            std::size_t from = 0;
            for (;;) {
              const std::size_t comma = value.find(',', from);
              // For "8/1000,16/500" from is 0 and then 7. After a trailing comma from equals the
              // length, which substr accepts and answers with an empty name, so that name is
              // judged by ModeOfName like the others.
              const std::string name = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
              const std::optional<unsigned> mode = ModeOfName(name);
              if (!mode)
                throw BadValue("--modes", value,
                               " (режимы через запятую: номера " + ModeNumberRange() + " или тоны/полоса, например 8/1000,16/500)");
              if (std::find(modes.begin(), modes.end(), *mode) == modes.end()) modes.push_back(*mode);
              if (comma == std::string::npos) break;
              from = comma + 1;
            }
            modem.hearing.modes = modes;
          },
          "режимы, в которых слышны все сигналы полосы, через запятую (номера или тоны/полоса); по умолчанию "
          "4/250,8/250,8/500,8/1000,16/500,16/1000,32/1000")
      ->type_name("LIST");
}

// station send|listen|state: talking to a running station through its local API.
template <typename AddCommand>
CLI::App* AddStationCommand(const AddCommand& add_command, CliOptions& o) {
  CLI::App* station = add_command("station", "работа с запущенной станцией через её API: передать текст, слушать "
                                             "её события, узнать её состояние");
  // Registered on station itself. In "station send ТЕКСТ --folder DIR" the option follows send,
  // and is found here because subcommands inherit the fall-through that ParseCommandLine sets on
  // app before adding them.
  station->add_option("--folder", o.folder,
                      "папка данных станции (где её veskor.conf и api.token); по умолчанию та, что выбрала бы сама "
                      "станция")
      ->type_name("DIR");
  const auto add_action = [station](const std::string& name, const std::string& description) {
    CLI::App* action = station->add_subcommand(name, description);
    action->set_help_flag("-h,--help", "показать параметры station " + name + " и выйти");
    return action;
  };
  CLI::App* send = add_action("send", "передать текст (UTF-8) станцией и дождаться конца передачи");
  send->add_option("ТЕКСТ", o.operands, "текст сообщения (UTF-8)")->type_name("");
  send->add_option("--text-file", o.text_file, "взять текст из файла F (UTF-8)")->type_name("F");
  send->add_flag("--no-wait", o.no_wait, "не ждать передачи: выйти, как только станция поставила сообщение в очередь");
  send->add_flag("--confirm", o.confirm,
                 "просить подтверждение приёма и дождаться итога доставки (выход 0 — доставлено, 1 — не подтверждено)");
  send->add_flag("--no-confirm", o.no_confirm, "не просить подтверждения приёма (без этих флагов — как решает станция)");
  CLI::App* listen = add_action("listen", "печатать события станции (принятые кадры, передачи, состояние), пока "
                                          "станция работает");
  listen->add_flag("--json", o.json, "каждое событие — объект JSON в одной строке, как его шлёт станция");
  CLI::App* state = add_action("state", "состояние станции: режим, центр, приёмники, передача, частота рации");
  state->add_flag("--json", o.json, "объект JSON в одной строке");
  // None is accepted here so that ParseCommandLine can name the choices in its own complaint; the
  // limit of one keeps a later word from starting a second action.
  station->require_subcommand(0, 1);
  return station;
}

bool LooksLikeOption(const std::string& arg) {
  // A lone "-" means standard input or output, and "-5" or "-.5" is a negative number, so none of
  // them is taken for an option; "-o" and "--snr" are.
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
    if (extras.empty()) return command == nullptr ? "не указана команда" : "неверные аргументы (" + std::string(error.what()) + ")";
    const std::string& first = extras.front();
    if (LooksLikeOption(first)) {
      // Cut at "=" so that "--snr=5" is looked up as "--snr". For receive the search then finds it
      // on simulate, and the complaint says it does not belong to receive.
      const std::string name = first.substr(0, first.find('='));
      if (command != nullptr)
        for (const CLI::App* other : app.get_subcommands([](const CLI::App*) { return true; }))
          if (other != command && other->get_option_no_throw(name) != nullptr)
            return "параметр " + name + " не относится к команде " + command->get_name();
      return "неизвестный параметр " + name;
    }
    if (command == nullptr) return "неизвестная команда «" + first + "»";
    const bool takes_operands = !command->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    return takes_operands ? "лишний операнд «" + first + "»" : "команда " + command->get_name() + " не принимает операндов";
  }
  // Our own checks of a value say it in full.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    std::string what = error.what();
    if (const size_t at = what.find("неверное значение"); at != std::string::npos) return what.substr(at);
  }
  // "NAME: 1 required TYPE missing": an option given without its value;
  // "NAME: ... expected N, got M": a flag given one.
  const std::string what = error.what();
  // From here on the option's name is dug out of CLI11's English text, so these tests depend on
  // its wording. When none matches, the general complaint at the end still carries the library's
  // message.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && LooksLikeOption(what)) {
    const size_t colon = what.find(':');
    if (colon != std::string::npos && what.find(" missing") != std::string::npos)
      return "параметру " + what.substr(0, colon) + " нужно значение";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
      dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const size_t at = what.find("--");
    const std::string name = at == std::string::npos ? "" : what.substr(at, what.find_first_of(":= ", at) - at);
    if (LooksLikeOption(name)) return "параметр " + name + " не принимает такого значения";
  }
  return "неверные аргументы (" + what + ")";
}

// The help of CLI11 in Russian, its columns counted in characters, not bytes.
class HelpFormatter : public CLI::Formatter {
 public:
  // The left-hand strings are the keys CLI11's formatter looks up, so their case matters
  // ("OPTIONS" and "Options" are separate); a key without a label is printed in English as it
  // stands.
  HelpFormatter() {
    label("Usage", "Использование");
    label("OPTIONS", "ПАРАМЕТРЫ");
    label("Options", "Параметры");
    label("Positionals", "Операнды");
    label("SUBCOMMAND", "КОМАНДА");
    label("Subcommands", "Команды");
    label("REQUIRED", "обязателен");
  }
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    std::string out = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    size_t width = Utf8Width(out);
    // A left part that fills the column puts the description on a new line. Setting width to 0
    // also keeps the unsigned subtraction below from wrapping. With a column of 30, a part 12
    // characters wide gets 18 spaces, and one 35 wide gets a line break and 30 spaces.
    if (width >= column_width_) {
      out += "\n";
      width = 0;
    }
    out.append(column_width_ - width, ' ');
    return out + make_option_desc(opt) + "\n";
  }

 private:
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
  // "Команды" is 14 bytes and counts as 7. This takes a character to fill one column, which suits
  // the Latin and Cyrillic letters of the help.
  static size_t Utf8Width(const std::string& s) {
    size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }
};

}  // namespace

// Text that reads as a whole number is returned as that number without a look at the table;
// anything else must equal a catalogue name exactly, such as "8/1000". A result therefore does not
// prove that the mode exists: FindMode in CheckModemSettings settles that for --mode.
std::optional<unsigned> ModeOfName(const std::string& text) {
  long long number = 0;
  if (ToLong(text, number)) {
    // Bounded before the cast: with a 32-bit unsigned, 4294967398 would wrap to 102 and pass for a
    // real mode.
    if (number < 0 || number > 100000) return std::nullopt;
    return static_cast<unsigned>(number);  // the table is checked later, with the centre
  }
  for (const ModeInfo& m : ModeCatalogue())
    if (m.Name() == text) return m.number;
  return std::nullopt;
}

std::optional<OtherTransmission> ParseOtherTransmission(const std::string& spec) {
  const size_t at = spec.rfind('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  OtherTransmission t;
  t.spec = spec;
  t.text = spec.substr(0, at);
  const char* p = spec.c_str() + at + 1;
  // A number right here, finite and within lo..hi; p moves past it.
  const auto number = [&p](double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    // strtod stops at the first character that cannot continue the number, which is the next mark:
    // in "2100/16/500" p ends on the slash. It would skip leading spaces by itself, so the isspace
    // test refuses "@ 2100".
    out = std::strtod(p, &end);
    if (end == p || errno != 0 || !std::isfinite(out) || out < lo || out > hi || std::isspace(static_cast<unsigned char>(*p)))
      return false;
    p = end;
    return true;
  };
  if (!number(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), t.centre_hz)) return std::nullopt;
  bool mode = false, level = false, start = false;
  while (*p != '\0') {
    const char what = *p++;
    if (what == '/' && !mode) {
      const char* end = p;
      while (*end != '\0' && *end != ',' && *end != '+') end++;
      const std::optional<unsigned> number_of = ModeOfName(std::string(p, end));
      if (!number_of) return std::nullopt;
      t.mode = *number_of;
      p = end;
      mode = true;
    } else if (what == ',' && !level) {
      if (!number(-60.0, 60.0, t.level_db)) return std::nullopt;
      level = true;
    } else if (what == '+' && !start) {
      if (!number(0.0, 600.0, t.start_s)) return std::nullopt;
      start = true;
    } else {
      // Reached by an unknown character and also by a repeated mark, whose flag is already set:
      // "@1500,3,4" ends here.
      return std::nullopt;
    }
  }
  return t;
}

// Returns nullopt when the caller should go on with o, and an exit code when the run is over and
// its text has been printed. The option callbacks refer to o and topic; app is local, so none of
// them outlives this call. args must not include the program's name, because the first word is
// read as the command.
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, CliOptions& o) {
  CLI::App app("спутник Veskor для командной строки: сообщения в звуковые файлы и из них, имитатор канала, "
               "список звуковых устройств",
               "veskor-cli");
  // The formatter, the option defaults and the fall-through are set before commands are added,
  // because a subcommand copies them from its parent at creation; set later, they would not reach
  // the commands.
  app.formatter(std::make_shared<HelpFormatter>());
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given counts
  app.option_defaults()->group("Параметры");
  // The same command line on every system: "/QRZ?" is a text and "/home/f.wav" a file,
  // never a Windows-style option (the commands take this over as they are added).
  app.allow_windows_style_options(false);
  // One command; a word after it that names another command is an operand
  // (a text may well be "help").
  app.require_subcommand(1);
  app.fallthrough();  // --version after the command too
  app.set_help_flag("-h,--help", "показать этот текст и выйти");
  app.set_version_flag("--version", std::string("veskor-cli ") + VESKOR_VERSION, "показать версию и выйти");

  const auto add_command = [&app](const std::string& name, const std::string& description) {
    CLI::App* command = app.add_subcommand(name, description);
    command->set_help_flag("-h,--help", "показать параметры " + name + " и выйти");
    return command;
  };
  const auto add_text_file = [&o](CLI::App* command) {
    command->add_option("--text-file", o.text_file, "взять текст из файла F (UTF-8, передаётся байт в байт)")
        ->type_name("F");
  };

  CLI::App* send = add_command("send", "звук, который Veskor передаёт для текста (UTF-8): WAV, 16 бит, моно, 8000 Гц "
                                       "(или R Гц)");
  send->add_option("ТЕКСТ", o.operands, "текст сообщения (UTF-8)")->type_name("");
  send->add_option("-o,--output", o.output, "файл WAV, который записать («-»: стандартный вывод)")
      ->type_name("FILE.wav");
  add_text_file(send);
  AddWhole(send, "--rate", o.rate, kMinFileRate, kMaxFileRate,
           " (от " + std::to_string(kMinFileRate) + " до " + std::to_string(kMaxFileRate) + " Гц)",
           "частота дискретизации файла, от " + std::to_string(kMinFileRate) + " до " + std::to_string(kMaxFileRate) +
               " Гц (receive читает от " + std::to_string(kMinFileRate) + " Гц)")
      ->type_name("R")
      ->default_str("8000");
  send->add_flag("--confirm", o.confirm,
                 "попросить станцию на том конце подтвердить приём (приписка после проверочных цифр; "
                 "старые станции её не видят)");
  AddWhole(send, "--number", o.number, 0, 4095, " (от 0 до 4095)",
           "номер сообщения в приписке (от 0 до 4095; без него — случайный)")
      ->type_name("N");
  AddModemOptions(send, o.modem);

  CLI::App* receive = add_command("receive", "находит сообщения в звуковых файлах (любая частота, любое число каналов)");
  receive->add_option("ФАЙЛ", o.operands,
                      "звуковые файлы (WAV, FLAC, Ogg…; «-»: стандартный ввод), разбираются один за другим")
      ->type_name("");
  AddWhole(receive, "--channel", o.channel, 1, 1024, " (1 — первый канал)", "канал, который слушать, 1 — первый")
      ->type_name("N")
      ->default_str("1");
  receive->add_option("--archive", o.archive, "дописывать записи архива в LOG (Windows-1251, CR LF) и его индекс LOG.idx")
      ->type_name("LOG");
  AddHearingOptions(receive, o.modem);
  receive->add_flag("--json", o.json,
                    "каждое сообщение — объект JSON в одной строке вместо первой строки записи и текста");
  AddModemOptions(receive, o.modem);
  AddReceiverOption(receive, o.modem);

  CLI::App* simulate = add_command("simulate", "передача, канал с белым шумом, сдвигом частоты и ошибкой тактовой "
                                               "частоты, затем приём");
  simulate->add_option("ТЕКСТ", o.operands, "текст сообщения (UTF-8)")->type_name("");
  add_text_file(simulate);
  AddReal(simulate, "--snr", o.snr_db, -60.0, 100.0, " (от -60 до 100 дБ)",
          "белый шум: DB в полосе 2500 Гц на блоках данных (без --snr шума нет), от -60 до 100 дБ", &o.snr_set)
      ->type_name("DB");
  AddReal(simulate, "--offset", o.offset_hz, -1000.0, 1000.0, " (от -1000 до 1000 Гц)",
          "сдвиг частоты в канале, от -1000 до 1000 Гц")
      ->type_name("HZ")
      ->default_str("0");
  AddReal(simulate, "--ppm", o.ppm, -10000.0, 10000.0, " (от -10000 до 10000)",
          "ошибка тактовой частоты принимающей стороны, от -10000 до 10000 ppm")
      ->type_name("P")
      ->default_str("0");
  AddWhole(simulate, "--seed", o.seed, 0, std::numeric_limits<long long>::max(), " (целое от 0)",
           "начальное число шума")
      ->type_name("N")
      ->default_str("1");
  simulate
      ->add_option_function<std::string>(
          "--fading",
          [&o](const std::string& value) {
            if (!FindFadingProfile(value)) throw BadValue("--fading", value, " (good, moderate, poor или flutter)");
            o.fading = value;
          },
          "двухлучевые рэлеевские замирания: good (0,5 мс, 0,1 Гц), moderate (1 мс, 0,5 Гц), poor (2 мс, 1 Гц), "
          "flutter (0,5 мс, 10 Гц)")
      ->type_name("CHANNEL");
  simulate->add_flag("--repeat", o.repeat, "передать сообщение дважды (глубокий приёмник складывает обе передачи)");
  simulate->add_flag("--exchange", o.exchange,
                     "обмен двух станций: A передаёт B с просьбой подтвердить, B подтверждает по обратному каналу, "
                     "A повторяет без подтверждения");
  AddReal(simulate, "--back-snr", o.back_snr_db, -60.0, 100.0, " (от -60 до 100 дБ)",
          "--exchange: шум обратного канала, DB в полосе 2500 Гц (без него — как --snr)", &o.back_snr_set)
      ->type_name("DB");
  simulate
      ->add_option_function<std::string>(
          "--back-fading",
          [&o](const std::string& value) {
            if (value != "none" && !FindFadingProfile(value))
              throw BadValue("--back-fading", value, " (none, good, moderate, poor или flutter)");
            // "none" becomes an empty name while back_fading_set is still raised: that pair tells
            // fading switched off on purpose from an option not given, which the help says follows
            // --fading.
            o.back_fading = value == "none" ? std::string() : value;
            o.back_fading_set = true;
          },
          "--exchange: замирания обратного канала (без него — как --fading; none — без замираний)")
      ->type_name("CHANNEL");
  simulate->add_flag("--cut-back", o.cut_back, "--exchange: обратный канал оборван (до A ничего не доходит)");
  AddWhole(simulate, "--repeats", o.repeats, 0, 5, " (от 0 до 5)",
           "--exchange: сколько раз A повторяет сообщение без подтверждения")
      ->type_name("N")
      ->default_str("2");
  simulate->add_flag("--no-confirm", o.no_confirm, "--exchange: B не подтверждает приём");
  simulate
      ->add_option_function<std::vector<std::string>>(
          "--also",
          [&o](const std::vector<std::string>& values) {
            // TakeAll below overrides the take-last default of app, so values brings the specs
            // from all uses of --also, in order; with the default policy just the last would
            // count.
            for (const std::string& value : values) {
              std::optional<OtherTransmission> t = ParseOtherTransmission(value);
              if (!t)
                throw BadValue("--also", value,
                               " (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например «op@example.org@2100/16/500,-6+3»)");
              o.also.push_back(std::move(*t));
            }
          },
          "ещё одна передача в том же канале, ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С]: ТЕКСТ в центре ЦЕНТР Гц, в режиме "
          "РЕЖИМ (по умолчанию --mode), на ДБ сильнее первой (по умолчанию 0), через С секунд после её начала "
          "(по умолчанию 0); можно несколько раз")
      ->type_name("SPEC")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);  // one value each time: the operand after it stays the text
  AddModemOptions(simulate, o.modem);
  AddReceiverOption(simulate, o.modem);
  AddHearingOptions(simulate, o.modem);

  CLI::App* archive = add_command("archive", "записи архива станции в ПАПКЕ (принятые и отправленные) по их "
                                             "указателям, от старых к новым");
  archive->add_option("ПАПКА", o.operands, "папка данных станции (log.txt, sent.txt; без неё — текущая)")
      ->type_name("");
  archive->add_flag("--json", o.json, "каждая запись — объект JSON в одной строке");

  add_command("devices", "звуковые входы и выходы под номерами меню устройств");

  CLI::App* ptt = add_command("ptt", "включает передачу рации (on: до прерывания), выключает её (off) или включает "
                                     "на одну секунду (test)");
  ptt->add_option("ДЕЙСТВИЕ", o.operands, "on, off или test")->type_name("");
  AddWord(ptt, "--ptt", o.ptt_method, {"cat", "rts", "dtr"}, " (cat, rts или dtr)",
          "как: cat (команда через порт управления рации), rts или dtr (линия последовательного порта)")
      ->type_name("METHOD")
      ->default_str("cat");
  AddWhole(ptt, "--rig-model", o.rig_model, 1, 1000000, " (номер модели от 1)",
           "номер модели рации в библиотеке управления (1: пустышка; 2: сетевой демон рации)")
      ->type_name("N")
      ->default_str("1");
  ptt->add_option("--rig-port", o.rig_port,
                  "последовательный порт или УЗЕЛ:ПОРТ сетевого демона рации (УЗЕЛ:ПОРТ — всегда демон)")
      ->type_name("PORT");
  AddWhole(ptt, "--rig-speed", o.rig_speed, 0, 1000000, " (от 0 до 1000000 бод)", "скорость порта, бод (0: своя у рации)")
      ->type_name("BAUD")
      ->default_str("0");

  CLI::App* station = AddStationCommand(add_command, o);

  CLI::App* help = add_command("help", "текст использования или параметры КОМАНДЫ");
  std::string topic;
  help->add_option("КОМАНДА", topic, "send, receive, simulate, archive, devices, ptt или station")->type_name("");

  // This overload of CLI11's parse takes the words from the back of the vector, so they go in last
  // first: send, hi, -o, a.wav is handed over as a.wav, -o, hi, send.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The help and version requests are thrown as types derived from ParseError, so their handlers
  // must come before the general one, which would otherwise print a complaint and return
  // kExitBadInput.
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
    // Looks through all registered commands, so "help help" works too, but not through the actions
    // of station. The argument is the program name that CLI11 puts before the command in the usage
    // line.
    for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
      if (c->get_name() == topic) {
        std::fputs(c->help("veskor-cli").c_str(), stdout);
        return kExitOk;
      }
    std::fprintf(stderr, "veskor-cli: неизвестная команда «%s»\n", topic.c_str());
    return kExitBadInput;
  }
  o.command = command->get_name();
  // Operands of the commands land in one shared vector, so the parser does not limit their number;
  // archive takes none or one.
  if (command == archive && o.operands.size() > 1) {
    std::fprintf(stderr, "veskor-cli: archive: нужна одна ПАПКА\n");
    return kExitBadInput;
  }
  if (command == station) {
    const std::vector<CLI::App*> actions = station->get_subcommands();
    if (actions.empty()) {
      std::fprintf(stderr, "veskor-cli: station: нужно одно из send, listen, state\n");
      return kExitBadInput;
    }
    o.station_action = actions.front()->get_name();
    if (o.confirm && o.no_confirm) {
      std::fprintf(stderr, "veskor-cli: station send: --confirm и --no-confirm вместе нельзя\n");
      return kExitBadInput;
    }
  }
  // The count is tested first, which makes operands[0] valid in the comparisons after it.
  if (command == ptt && (o.operands.size() != 1 || (o.operands[0] != "on" && o.operands[0] != "off" &&
                                                     o.operands[0] != "test"))) {
    std::fprintf(stderr, "veskor-cli: ptt: нужно одно из on, off, test\n");
    return kExitBadInput;
  }
  return std::nullopt;
}

// Returns an empty string when the settings fit together, otherwise the complaint. The mode is
// looked up first, because the centre test needs its bandwidth; a number that ModeOfName let
// through unverified is refused here.
std::string CheckModemSettings(const ModemSettings& modem) {
  const ModeInfo* mode = FindMode(modem.mode);
  if (mode == nullptr)
    return "режима " + std::to_string(modem.mode) + " нет в таблице режимов (" + ModeNumberRange() + ")";
  const double bandwidth = mode->bandwidth_hz;
  // Half the bandwidth goes to each side and both edges must lie strictly inside 0–4000 Hz: 1000
  // Hz at centre 1500 covers 1000 to 2000 and passes, while at centre 500 the lower edge is
  // exactly 0 and is refused. Written as a negated condition, the test also refuses NaN.
  if (!(modem.centre_hz - bandwidth / 2 > 0.0 && modem.centre_hz + bandwidth / 2 < 4000.0))
    return "при центре " + Number(modem.centre_hz) + " Гц сигнал шириной " +
           std::to_string(static_cast<int>(bandwidth)) + " Гц выходит за пределы 0–4000 Гц";
  const HearingSetup& h = modem.hearing;
  // With only_my_centre set the band is not examined. Otherwise one mode that is no wider than the
  // band is enough: 300:700 is 400 Hz wide, so 4/250 fits and 8/500 does not, and the pair passes.
  // Numbers missing from the table are skipped, and an empty list is refused.
  if (!h.only_my_centre) {
    bool fits = false;
    for (unsigned m : h.modes)
      if (const ModeInfo* info = FindMode(m)) fits = fits || h.high_hz - h.low_hz >= info->bandwidth_hz;
    if (!fits)
      return "в полосе " + Number(h.low_hz) + "–" + Number(h.high_hz) + " Гц не помещается сигнал ни одного из режимов --modes";
  }
  return "";
}

// One string literal in static storage, so the caller has nothing to free. It is kept by hand
// apart from the option registrations above: an option added, renamed or given a new default there
// has to be edited here as well.
const char* UsageText() {
  return "использование:\n"
         "  veskor-cli send ТЕКСТ -o ФАЙЛ.wav [--rate R] [--mode N] [--centre HZ]\n"
         "  veskor-cli send --text-file F -o ФАЙЛ.wav [...]   (--confirm [--number N]: просьба подтвердить)\n"
         "      звук, который Veskor передаёт для текста (UTF-8): WAV, 16 бит, моно, 8000 Гц\n"
         "      (или R Гц); -o - пишет его на стандартный вывод\n"
         "  veskor-cli receive ФАЙЛ... [--channel N] [--archive LOG] [--json] [--mode N] [--centre HZ]\n"
         "                            [--receiver both|deep|classic] [--band LOW:HIGH] [--modes LIST]\n"
         "      находит сообщения в звуковых файлах (любая частота, любое число каналов;\n"
         "      N = 1 — первый канал; «-» — стандартный ввод): все сигналы полосы 300–3500 Гц\n"
         "      (или --band) в семи ходовых режимах (или --modes 8/1000,16/500), у каждого\n"
         "      свой центр и режим; --archive дописывает записи архива (Windows-1251, CR LF)\n"
         "  veskor-cli simulate ТЕКСТ [--snr DB] [--offset HZ] [--ppm P] [--seed N] [--mode N] [--centre HZ]\n"
         "                           [--fading good|moderate|poor|flutter] [--repeat] [--receiver both|deep|classic]\n"
         "                           [--also ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С]]... [--band LOW:HIGH] [--modes LIST]\n"
         "      передача, канал с белым шумом DB в полосе 2500 Гц (без --snr шума нет),\n"
         "      двухлучевыми замираниями, сдвигом частоты и ошибкой тактовой частоты, затем приём\n"
         "  veskor-cli simulate ТЕКСТ --exchange [--snr DB] [--back-snr DB] [--fading CHANNEL]\n"
         "                           [--back-fading CHANNEL] [--cut-back] [--repeats N] [--no-confirm]\n"
         "      обмен двух станций: A передаёт с просьбой подтвердить, B подтверждает по обратному\n"
         "      каналу; итог, число передач и время до подтверждения\n"
         "  veskor-cli archive [ПАПКА] [--json]\n"
         "      записи архива станции (принятые и отправленные сообщения) по их указателям\n"
         "      двухлучевыми замираниями, сдвигом частоты и ошибкой тактовой частоты, затем приём;\n"
         "      --also добавляет в канал ещё передачи (свой центр, режим, уровень и начало)\n"
         "  veskor-cli devices\n"
         "      звуковые входы и выходы под номерами меню устройств\n"
         "  veskor-cli ptt on|off|test [--ptt cat|rts|dtr] [--rig-model N] [--rig-port PORT] [--rig-speed BAUD]\n"
         "      включает передачу рации (on: до прерывания), выключает её (off) или включает\n"
         "      на одну секунду (test); PORT — последовательный порт или УЗЕЛ:ПОРТ сетевого\n"
         "      демона рации\n"
         "  veskor-cli station send ТЕКСТ [--no-wait] [--folder DIR]\n"
         "  veskor-cli station listen [--json] [--folder DIR]\n"
         "  veskor-cli station state [--json] [--folder DIR]\n"
         "      через API запущенной станции (api = on): передать текст, печатать её события,\n"
         "      узнать её состояние; DIR — её папка данных с veskor.conf и api.token\n"
         "  veskor-cli help [КОМАНДА]    veskor-cli КОМАНДА --help    veskor-cli --version\n"
         "      этот текст, параметры одной команды, версия\n"
         "по умолчанию: --mode 102 (8/1000: 8 тонов в 1000 Гц), --centre 1500\n"
         "код выхода: 0 — готово; 1 — вход прочитан, но ни одно сообщение не прошло проверку;\n"
         "            2 — неверный вход (файл, текст или аргументы); 3 — рация не подтвердила PTT;\n"
         "            4 — станция не отвечает (не запущена или её API выключен)\n";
}

}  // namespace cli
