// Character error rate of Olivia 8/1000 against signal-to-noise ratio.
//
// For each SNR (in a 2500 Hz noise bandwidth) from -14 to -2 dB and for the
// nominal frequency and a +137 Hz offset, several messages of random printable
// text are sent through MFSK_Transmitter, the channel model (white Gaussian
// noise, with noise also before and after the transmission) and
// MFSK_Receiver. Errors are the substituted, lost and inserted characters of
// the message text. Fixed seeds: every run prints the same table.
//
//   sensitivity_tool [messages per point] [characters per message]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "mfsk/receiver.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

std::string RandomText(std::mt19937& rng, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; i++) text.push_back(static_cast<char>(32 + rng() % 95));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 8;
  const size_t length = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 150;
  const double offsets[2] = {0.0, 137.0};
  std::mt19937 textRng(12345);
  std::vector<std::string> texts;
  std::vector<OliviaAudio> audios;
  for (int m = 0; m < messages; m++) {
    texts.push_back(RandomText(textRng, length));
    audios.push_back(MakeOliviaAudio(texts.back(), 8, 1000, 1500.0, 16000, 8000));
  }
  std::printf("Olivia 8/1000 at 1500 Hz: %d messages x %zu characters per point\n", messages, length);
  std::printf("SNR in 2500 Hz | CER at +0 Hz | CER at +137 Hz\n");
  std::printf("---------------+--------------+---------------\n");
  double firstBelow[2] = {NAN, NAN};
  for (int snr = -14; snr <= -2; snr++) {
    double cer[2];
    for (int o = 0; o < 2; o++) {
      size_t errors = 0, total = 0;
      for (int m = 0; m < messages; m++) {
        ChannelModel channel;
        channel.Seed = static_cast<uint64_t>(1000 * (snr + 100) + 10 * m + o);
        channel.FrequencyShift = offsets[o];
        channel.SetSnr(snr, audios[static_cast<size_t>(m)].DataPower);
        channel.Preset();
        std::vector<double> received;
        const std::vector<double>& clean = audios[static_cast<size_t>(m)].Samples;
        channel.Process(clean.data(), clean.size(), received);
        MFSK_Receiver<double> rx;
        if (PresetOliviaReceiver(rx, 8, 1000, 1500.0) < 0) return 1;
        errors += CharacterErrors(DecodeOliviaAudio(rx, received), texts[static_cast<size_t>(m)]);
        total += length;
      }
      cer[o] = static_cast<double>(errors) / static_cast<double>(total);
      if (std::isnan(firstBelow[o]) && cer[o] < 0.01) firstBelow[o] = snr;
    }
    std::printf("%10d dB  | %10.2f %% | %11.2f %%\n", snr, 100 * cer[0], 100 * cer[1]);
    std::fflush(stdout);
  }
  for (int o = 0; o < 2; o++) {
    if (std::isnan(firstBelow[o]))
      std::printf("offset %+.0f Hz: CER never below 1 %% in this range\n", offsets[o]);
    else
      std::printf("offset %+.0f Hz: CER first below 1 %% at %.0f dB\n", offsets[o], firstBelow[o]);
  }
  return 0;
}
