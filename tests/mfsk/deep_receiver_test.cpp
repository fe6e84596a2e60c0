// The deep receiver: its joint block decoder on made-up energies, and round
// trips through the real transmitter and the channel model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mfsk/deep_receiver.h"
#include "mfsk/encoder.h"
#include "mfsk/joint_decoder.h"
#include "modem/olivia_tones.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

// Tone energies of an encoded block: noise energy 1 per tone (exponential),
// the sent tone with mean 1 + Snr.
std::vector<double> BlockEnergies(const unsigned char* chars, uint32_t bits, double snr, std::mt19937& rng) {
  MFSK_Encoder encoder;
  encoder.SymbolBits = bits;
  EXPECT_EQ(encoder.Preset(), 0);
  encoder.EncodeBlock(chars);
  const uint32_t tones = 1u << bits;
  std::vector<double> energy(64 * tones);
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  for (uint32_t k = 0; k < 64; k++)
    for (uint32_t t = 0; t < tones; t++) {
      // The modulator sends the Gray code of the symbol value.
      const bool on = t == (encoder.BlockTones[k] ^ (encoder.BlockTones[k] >> 1));
      const double re = gauss(rng) + (on ? std::sqrt(snr) : 0.0), im = gauss(rng);
      energy[k * tones + t] = re * re + im * im;
    }
  return energy;
}

TEST(JointDecoder, FindsTheCharactersOfABlockAndTheirRunnersUp) {
  std::mt19937 rng(5);
  for (uint32_t bits : {2u, 3u, 4u, 5u}) {
    MFSK_JointDecoder decoder;
    decoder.SymbolBits = bits;
    decoder.ListSize = bits <= 3 ? 8 : 4;
    ASSERT_EQ(decoder.Preset(), 0);
    unsigned char chars[8];
    for (uint32_t c = 0; c < bits; c++) chars[c] = static_cast<unsigned char>(rng() % 128);
    const std::vector<double> energy = BlockEnergies(chars, bits, 8.0, rng);
    EXPECT_GT(decoder.Decode(energy.data(), 8.0), 100.0) << bits << " bits";
    for (uint32_t c = 0; c < bits; c++) {
      EXPECT_EQ(decoder.Choice[c].Code, chars[c]) << bits << " bits, character " << c;
      EXPECT_NE(decoder.Choice[c].Alternative, chars[c]);
      EXPECT_GT(decoder.Choice[c].Margin, 10.0f);
    }
  }
}

TEST(JointDecoder, LowSignalGivesSmallMarginsAndNoiseScoresLow) {
  std::mt19937 rng(9);
  MFSK_JointDecoder decoder;
  decoder.SymbolBits = 3;
  ASSERT_EQ(decoder.Preset(), 0);
  // Es/N0 of 1.6 (2 dB): below where the block code is reliable.
  int right = 0, total = 0;
  for (int block = 0; block < 40; block++) {
    unsigned char chars[3] = {static_cast<unsigned char>(rng() % 128), static_cast<unsigned char>(rng() % 128),
                              static_cast<unsigned char>(rng() % 128)};
    const std::vector<double> energy = BlockEnergies(chars, 3, 1.6, rng);
    decoder.Decode(energy.data(), 1.6);
    for (int c = 0; c < 3; c++, total++) {
      if (decoder.Choice[c].Code == chars[c]) right++;
      else EXPECT_LT(decoder.Choice[c].Margin, 12.0f);  // a wrong choice is never sure of itself
    }
  }
  EXPECT_GT(right, total * 3 / 4);
  // Noise alone: the best combination is far less likely than a signal.
  std::vector<double> noise(64 * 8);
  std::exponential_distribution<double> exponential(1.0);
  for (double& e : noise) e = exponential(rng);
  EXPECT_LT(decoder.Decode(noise.data(), 1.6), 30.0);
}

const std::string kMessage = "de R1ABC: call me at +7 495 123-45-67, r1abc@example.ru";

std::string DeepDecode(const std::vector<double>& samples, uint32_t tones, uint32_t bandwidth) {
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, tones, bandwidth, 1500.0);
  EXPECT_EQ(rx.Preset(), 0);
  std::string out;
  unsigned char c;
  for (size_t pos = 0; pos < samples.size(); pos += 512) {
    rx.Process(samples.data() + pos, static_cast<uint32_t>(std::min<size_t>(512, samples.size() - pos)));
    while (rx.GetChar(c)) out.push_back(static_cast<char>(c));
  }
  rx.Flush();
  while (rx.GetChar(c)) out.push_back(static_cast<char>(c));
  return out;
}

TEST(DeepReceiver, GivesTheTextBackInTheModesItIsMeasuredIn) {
  for (const auto& [tones, bandwidth] : {std::pair{8u, 1000u}, std::pair{16u, 500u}, std::pair{32u, 1000u}}) {
    const OliviaAudio audio = MakeOliviaAudio(kMessage, tones, bandwidth, 1500.0, 8000, 4000);
    const PayloadMatch m = MatchPayload(DeepDecode(audio.Samples, tones, bandwidth), kMessage);
    EXPECT_TRUE(m.Found) << tones << "/" << bandwidth;
  }
}

TEST(DeepReceiver, DecodesWhereTheDefaultReceiverFails) {
  // 8/1000 at -10 dB (2500 Hz), 90 Hz off the nominal frequency, fixed seeds:
  // the default receiver loses characters in every one of these runs, the
  // deep one gets all but a few of them right.
  const OliviaAudio audio = MakeOliviaAudio(kMessage, 8, 1000, 1500.0, 16000, 8000);
  size_t deepErrors = 0, defaultErrors = 0;
  for (uint64_t seed : {1, 2, 3}) {
    ChannelModel channel;
    channel.Seed = seed;
    channel.FrequencyShift = 90.0;
    channel.SetSnr(-10.0, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    deepErrors += CharacterErrors(DeepDecode(heard, 8, 1000), kMessage);
    MFSK_Receiver<double> reference;
    ASSERT_EQ(PresetOliviaReceiver(reference, 8, 1000, 1500.0), 0);
    defaultErrors += CharacterErrors(DecodeOliviaAudio(reference, heard), kMessage);
  }
  EXPECT_LE(deepErrors, 3 * kMessage.size() / 20) << "default: " << defaultErrors;
  EXPECT_GT(defaultErrors, 2 * deepErrors + 10);
}

}  // namespace
