// How often the frame check with second choices takes a wrong text: the fast
// simulation of failed frames.
//
// Frames of random texts (10 to 60 characters) are sent as the transmitter
// packs them into blocks of 3 characters; each block reaches the deep
// receiver's joint decoder as tone energies with the noise and signal of a
// noncoherent receiver at ideal timing and frequency (Es/N0 drawn per
// frame between --from and --to dB of SNR in 2500 Hz), and a share of frames
// (--noise) is noise alone (a false start: whatever follows the start marker
// up to the next end marker). The decided characters, with their runners-up
// and margins, go on the receive ring as the modem puts them there, and the
// frame is checked as the frame machine checks it (RepairWithSecondChoices
// for a frame that fails). Counted: frames, failed frames, texts tried,
// frames repaired right, and wrong texts taken (a matching check with the
// wrong text), which must be 0. The bound of the design is kMaxTries 2^-16
// per failed frame; the expected number of wrong texts is (texts tried) 2^-16.
// Fixed seed; runs with different seeds may be added.
//
//   repair_bound_tool [--failed N] [--from DB] [--to DB] [--noise SHARE] [--seed S]
//                     [--least L]   (another kMinLikelihood, to see what it buys)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_messages.h"
#include "link/second_choice.h"
#include "mfsk/joint_decoder.h"
#include "modem/olivia_tones.h"
#include "station/received_code.h"

namespace {

constexpr uint32_t kBits = 3;
constexpr uint32_t kTones = 8;
// Es/N0 over SNR in 2500 Hz for 8 tones in 1000 Hz: 10 log10(2500 * 8 / 1000).
constexpr double kEsN0OverSnrDb = 13.0103;

struct Totals {
  long frames = 0, noise = 0, passed = 0, failed = 0, tries = 0, repaired = 0, wrong = 0, wrong_as_received = 0;
  long incomplete = 0;
};

// One block's tone energies in units of the noise: every tone exponential
// noise, the sent one with a signal of symbol energy Snr added.
void BlockEnergies(MFSK_JointDecoder& joint, const uint8_t* chars, double Snr, std::mt19937_64& rng,
                   std::vector<double>& energy) {
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  for (uint32_t k = 0; k < 64; k++) {
    const uint32_t sent = joint.ToneOf(chars, k);
    for (uint32_t t = 0; t < kTones; t++) {
      const double re = gauss(rng) + (t == sent ? std::sqrt(Snr) : 0.0), im = gauss(rng);
      energy[k * kTones + t] = re * re + im * im;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long wanted = 20000;
  double from = -13.0, to = -9.0, noiseShare = 0.2, least = kMinLikelihood;
  uint64_t seed = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--failed") wanted = std::atol(v), i++;
    else if (a == "--from") from = std::atof(v), i++;
    else if (a == "--to") to = std::atof(v), i++;
    else if (a == "--noise") noiseShare = std::atof(v), i++;
    else if (a == "--seed") seed = std::strtoull(v, nullptr, 10), i++;
    else if (a == "--least") least = std::atof(v), i++;
    else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  MFSK_JointDecoder joint;
  joint.SymbolBits = kBits;
  joint.ListSize = 8;
  if (joint.Preset() < 0) return 2;
  std::mt19937_64 rng(seed);
  std::mt19937 textRng(static_cast<uint32_t>(seed));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> energy(64 * kTones);
  Totals t;
  const auto start = std::chrono::steady_clock::now();
  while (t.failed < wanted) {
    const bool noise = uniform(rng) < noiseShare;
    const size_t length = 10 + static_cast<size_t>(uniform(rng) * 51);
    const std::string text = bench::RandomText(textRng, length);
    const std::vector<uint8_t> blocks = bench::TransmittedBlocks(bench::FrameCodes(text), kBits);
    const double snrDb = from + (to - from) * uniform(rng);
    const double esn0 = noise ? 0.0 : std::pow(10.0, (snrDb + kEsN0OverSnrDb) / 10.0);
    // The receiver's ring after the start marker (the pilot's blocks are
    // known and sent as they were): every decided character but the control
    // codes the modem drops. Noise goes on until an end marker and four
    // characters have come, as a false start would.
    std::vector<int32_t> ring;
    const size_t pilot = 2 * kBits;
    for (size_t b = pilot; noise ? ring.size() < 400 : b < blocks.size(); b += kBits) {
      uint8_t chars[kBits];
      for (uint32_t c = 0; c < kBits; c++) chars[c] = noise ? 0 : blocks[b + c];
      BlockEnergies(joint, chars, esn0, rng, energy);
      joint.Decode(energy.data(), noise ? 1.5 : esn0);
      for (uint32_t c = 0; c < kBits; c++) {
        const MFSK_CharChoice& choice = joint.Choice[c];
        if (choice.Code > 7) ring.push_back(ReceivedValue(choice.Code, choice, true));
      }
      if (noise) {
        const auto end = std::find_if(ring.begin(), ring.end(), [](int32_t v) { return ReceivedCode(v) == 22; });
        if (end != ring.end() && ring.end() - end >= 5) break;
      }
    }
    // The link: the body up to the end marker, then four check digits.
    const auto end = std::find_if(ring.begin(), ring.end(), [](int32_t v) { return ReceivedCode(v) == 22; });
    t.frames++;
    t.noise += noise ? 1 : 0;
    if (end == ring.end() || ring.end() - end < 5) {
      t.incomplete++;  // cut off: failed, and never repaired
      t.failed++;
      continue;
    }
    const int count = static_cast<int>(end - ring.begin());
    const std::array<int32_t, 4> digits = {end[1], end[2], end[3], end[4]};
    const std::string received = DecodeBody(ring.data(), count);
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04X",
                  Crc16X25(reinterpret_cast<const unsigned char*>(received.data()),
                                      static_cast<unsigned long>(received.size())));
    bool match = true;
    for (int i = 0; i < 4; i++) match = match && static_cast<unsigned char>(expected[i]) == ReceivedCode(digits[static_cast<size_t>(i)]);
    if (match) {
      t.passed++;
      if (noise || received != text) t.wrong_as_received++;
      continue;
    }
    t.failed++;
    const SecondChoiceRepair repair = RepairWithSecondChoices(ring.data(), count, digits, least);
    t.tries += repair.tries;
    if (!repair.found) continue;
    if (!noise && DecodeBody(repair.body.data(), count) == text)
      t.repaired++;
    else
      t.wrong++;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("frames %ld (%ld of noise alone), SNR %.1f to %.1f dB, seed %llu, %.0f s\n", t.frames, t.noise, from, to,
              static_cast<unsigned long long>(seed), seconds);
  std::printf("| passed as received | failed | cut off | texts tried | tried per failed frame | repaired right | "
              "wrong texts taken | wrong as received | expected wrong (tried x 2^-16) | bound per failed frame |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| %ld | %ld | %ld | %ld | %.3f | %ld | %ld | %ld | %.3f | %.2e |\n", t.passed, t.failed, t.incomplete,
              t.tries, static_cast<double>(t.tries) / static_cast<double>(t.failed), t.repaired, t.wrong,
              t.wrong_as_received, static_cast<double>(t.tries) / 65536.0, kFalseRepairBound);
  return t.wrong == 0 ? 0 : 1;
}
