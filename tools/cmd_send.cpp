// send: the audio Veskor plays for a text, as a 16-bit mono WAV file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "modem/mode_catalogue.h"
#include "tools/audio_file.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/text_convert.h"
#include "tools/transmit.h"

namespace cli {

// Turns the operator's text into a WAV file, and holds the complaint and text helpers that other
// commands share. The text comes from the operand or a file as UTF-8 and is converted to
// Windows-1251, then made into samples at the station's rate, resampled to the requested rate and
// written. Most steps return a problem string, empty on success, which is printed to standard
// error after the file it concerns, if there is one.
void Complain(const std::string& what, const std::string& problem) {
  if (what.empty())
    std::fprintf(stderr, "veskor-cli: %s\n", problem.c_str());
  else
    std::fprintf(stderr, "veskor-cli: %s: %s\n", what.c_str(), problem.c_str());
}

namespace {

// The text as the operator gave it; an empty result, or the problem. `what`
// names the text file when there is one.
std::string ReadText(const CliOptions& o, std::string& cp1251, std::string& replaced, std::string& what) {
  std::string utf8;
  what.clear();
  if (!o.text_file.empty()) {
    if (!o.operands.empty()) return "дайте текст или --text-file, не оба сразу";
    what = o.text_file;
    std::ifstream in(PathFromUtf8(o.text_file), std::ios::binary);
    if (!in) return "файл текста не читается";
    utf8.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return "файл текста не читается";
  } else {
    if (o.operands.size() != 1) return o.operands.empty() ? "не дан текст" : "дайте текст одним аргументом";
    utf8 = o.operands[0];
  }
  return Utf8ToSendableCp1251(utf8, cp1251, &replaced);
}

// The lowest rate a file can carry the signal at: above twice its highest
// frequency, and what receive reads.
int LowestRate(const ModemSettings& modem) {
  const ModeInfo* mode = FindMode(modem.mode);
  const double top = modem.centre_hz + (mode != nullptr ? mode->bandwidth_hz / 2.0 : 0.0);
  return std::max(kMinFileRate, static_cast<int>(std::ceil(2.0 * top)));
}

}  // namespace

bool MessageText(const CliOptions& o, std::string& cp1251) {
  if (std::string bad = CheckModemSettings(o.modem); !bad.empty()) {
    Complain("", bad);
    return false;
  }
  std::string what, replaced;
  if (std::string bad = ReadText(o, cp1251, replaced, what); !bad.empty()) {
    Complain(what, bad);
    return false;
  }
  // What the window would show in its pane after the stand-ins went in.
  if (!replaced.empty()) Complain(what, "заменены знаки, которых нет в коде: " + replaced);
  return true;
}

int RunSend(const CliOptions& o) {
  if (o.output.empty()) {
    Complain("", "для send нужен -o ФАЙЛ (или -o - для стандартного вывода)");
    return kExitBadInput;
  }
  std::string text;
  if (!MessageText(o, text)) return kExitBadInput;
  if (const int lowest = LowestRate(o.modem); o.rate < lowest) {
    Complain("", "при частоте дискретизации " + std::to_string(o.rate) + " Гц сигнал до " +
                     std::to_string(lowest / 2) + " Гц не помещается в файл: нужно не меньше " +
                     std::to_string(lowest) + " Гц");
    return kExitBadInput;
  }
  const Transmission tx = TransmitText(text, o.modem);
  const std::vector<int16_t> audio = Resample16(tx.samples, kStationRate, o.rate);
  if (audio.empty()) {
    Complain(o.output, "пересчёт частоты не удался");
    return kExitBadInput;
  }
  if (std::string bad = WriteWav16(o.output, audio, o.rate); !bad.empty()) {
    Complain(o.output, bad);
    return kExitBadInput;
  }
  // Standard output carries the audio itself: nothing else goes there.
  if (o.output == "-") return kExitOk;
  std::printf("%s: %.3f с при %d Гц, %s\n", o.output.c_str(), static_cast<double>(audio.size()) / o.rate, o.rate,
              CountOf(static_cast<long long>(text.size()), "знак", "знака", "знаков").c_str());
  return kExitOk;
}

}  // namespace cli
