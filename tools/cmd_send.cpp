// send: the audio Veskor plays for a text, as a 16-bit mono WAV file.
#include <cstdio>
#include <fstream>
#include <iterator>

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

// The text as the operator gave it; an empty result, or the problem.
std::string ReadText(const CliOptions& o, std::string& cp1251, std::string& what) {
  std::string utf8;
  // Set only once the text file is the source, so mistakes in the arguments are reported without a
  // file name.
  what.clear();
  if (!o.text_file.empty()) {
    if (!o.operands.empty()) return "give the text or --text-file, not both";
    what = o.text_file;
    std::ifstream in(PathFromUtf8(o.text_file), std::ios::binary);
    if (!in) return "cannot read the text file";
    utf8.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return "cannot read the text file";
  } else {
    // Unquoted text with spaces arrives as several operands and is refused, not joined.
    if (o.operands.size() != 1) return o.operands.empty() ? "no text given" : "give the text as one argument";
    utf8 = o.operands[0];
  }
  return Utf8ToSendableCp1251(utf8, cp1251);
}

}  // namespace

// Prints its own complaint, so on false the caller only has to return its exit status.
bool MessageText(const CliOptions& o, std::string& cp1251) {
  if (std::string bad = CheckModemSettings(o.modem); !bad.empty()) {
    Complain("", bad);
    return false;
  }
  std::string what;
  if (std::string bad = ReadText(o, cp1251, what); !bad.empty()) {
    Complain(what, bad);
    return false;
  }
  return true;
}

int RunSend(const CliOptions& o) {
  if (o.output.empty()) {
    Complain("", "send needs -o FILE");
    return kExitBadInput;
  }
  std::string text;
  if (!MessageText(o, text)) return kExitBadInput;
  const Transmission tx = TransmitText(text, o.modem);
  const std::vector<int16_t> audio = Resample16(tx.samples, kStationRate, o.rate);
  if (audio.empty()) {
    Complain(o.output, "resampling failed");
    return kExitBadInput;
  }
  if (std::string bad = WriteWav16(o.output, audio, o.rate); !bad.empty()) {
    Complain(o.output, bad);
    return kExitBadInput;
  }
  // The length follows from the resampled count: 48000 samples at 8000 Hz print as 6.000 s.
  // Windows-1251 uses one byte per character, so size() counts characters.
  std::printf("%s: %.3f s at %d Hz, %zu characters\n", o.output.c_str(),
              static_cast<double>(audio.size()) / o.rate, o.rate, text.size());
  return kExitOk;
}

}  // namespace cli
