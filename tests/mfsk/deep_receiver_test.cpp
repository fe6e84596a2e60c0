// The deep receiver: its joint block decoder on made-up energies, and round
// trips of frames the station's own transmit path makes, through the channel
// model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mfsk/deep_receiver.h"
#include "mfsk/encoder.h"
#include "mfsk/joint_decoder.h"
#include "mfsk/repeat_store.h"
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

// A decoder of 8-tone blocks weighing 16 codes a character, as the deep receiver's.
void PresetDecoder(MFSK_JointDecoder& decoder) {
  decoder.SymbolBits = 3;
  decoder.ListSize = 16;
  ASSERT_EQ(decoder.Preset(), 0);
}

// Three random characters of a block, the first one given when it is not negative.
std::array<unsigned char, 3> RandomBlock(std::mt19937& rng, int first = -1) {
  std::array<unsigned char, 3> chars;
  for (unsigned char& c : chars) c = static_cast<unsigned char>(rng() % 128);
  if (first >= 0) chars[0] = static_cast<unsigned char>(first);
  return chars;
}

// How many of the block's characters from `first` on the decoder got right.
int RightCharacters(const MFSK_JointDecoder& decoder, const std::array<unsigned char, 3>& chars, int first = 0) {
  int right = 0;
  for (int c = first; c < 3; c++) right += decoder.Choice[c].Code == chars[static_cast<size_t>(c)];
  return right;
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

TEST(JointDecoder, TwoCopiesAddedAreDecidedWhereEachAloneFails) {
  // Es/N0 of 1 (0 dB) a copy: each alone loses characters, their sum (with
  // the metric of two looks) gets nearly all.
  std::mt19937 rng(21);
  MFSK_JointDecoder decoder;
  PresetDecoder(decoder);
  int alone = 0, added = 0;
  for (int block = 0; block < 60; block++) {
    const std::array<unsigned char, 3> chars = RandomBlock(rng);
    const std::vector<double> a = BlockEnergies(chars.data(), 3, 1.0, rng), b = BlockEnergies(chars.data(), 3, 1.0, rng);
    std::vector<double> sum(a.size());
    for (size_t i = 0; i < a.size(); i++) sum[i] = a[i] + b[i];
    decoder.Decode(a.data(), 1.0);
    alone += RightCharacters(decoder, chars);
    decoder.Decode(sum.data(), 2.0, 2);
    added += RightCharacters(decoder, chars);
  }
  EXPECT_LT(alone, 150);  // of 180
  EXPECT_GT(added, 170);
}

// A character known before the block (the frame's start marker opens the
// first block after the pilot) is kept, whatever the noise says, and the
// others are decided better with it.
TEST(JointDecoder, AKnownCharacterIsKeptAndTheOthersAreDecidedWithIt) {
  std::mt19937 rng(33);
  MFSK_JointDecoder decoder;
  PresetDecoder(decoder);
  int free = 0, helped = 0;
  for (int block = 0; block < 80; block++) {
    const std::array<unsigned char, 3> chars = RandomBlock(rng, 15);
    const std::vector<double> energy = BlockEnergies(chars.data(), 3, 0.9, rng);
    decoder.Known[0] = -1;
    decoder.Decode(energy.data(), 0.9);
    free += RightCharacters(decoder, chars, 1);
    decoder.Known[0] = 15;
    decoder.Decode(energy.data(), 0.9);
    EXPECT_EQ(decoder.Choice[0].Code, 15);
    helped += RightCharacters(decoder, chars, 1);
  }
  EXPECT_GT(helped, free + 8) << free << " of 160 alone";
  std::vector<double> noise(64 * 8);
  std::exponential_distribution<double> exponential(1.0);
  for (double& e : noise) e = exponential(rng);
  decoder.Decode(noise.data(), 1.0);
  EXPECT_EQ(decoder.Choice[0].Code, 15);
}

// Characters limited to a set (the check digits after the frame's end
// marker are upper-case hex) are decided among it alone, far more often right
// than among all codes.
TEST(JointDecoder, ACharacterLimitedToASetIsDecidedAmongIt) {
  std::mt19937 rng(12);
  MFSK_JointDecoder decoder;
  PresetDecoder(decoder);
  uint64_t hex[2] = {};
  const std::string digits = "0123456789ABCDEF";
  for (char d : digits) hex[d / 64] |= uint64_t{1} << (d % 64);
  int any = 0, limited = 0;
  for (int block = 0; block < 80; block++) {
    std::array<unsigned char, 3> chars;
    for (unsigned char& c : chars) c = static_cast<unsigned char>(digits[rng() % 16]);
    const std::vector<double> energy = BlockEnergies(chars.data(), 3, 0.8, rng);
    decoder.Decode(energy.data(), 0.8);
    any += RightCharacters(decoder, chars);
    for (const uint64_t*& allowed : decoder.Allowed) allowed = hex;
    decoder.Decode(energy.data(), 0.8);
    limited += RightCharacters(decoder, chars);
    for (int c = 0; c < 3; c++) {
      EXPECT_NE(digits.find(static_cast<char>(decoder.Choice[c].Code)), std::string::npos);
      EXPECT_NE(digits.find(static_cast<char>(decoder.Choice[c].Alternative)), std::string::npos);
    }
    for (const uint64_t*& allowed : decoder.Allowed) allowed = nullptr;
  }
  EXPECT_GT(limited, any + 15) << any << " of 240 among all codes";
}

// Two paths a couple of milliseconds apart fade tones 125 Hz apart
// differently: with each tone's own signal the block is decided far better
// than with their mean.
TEST(JointDecoder, TonesFadedApartAreDecidedWithEachTonesOwnSignal) {
  std::mt19937 rng(8);
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  MFSK_JointDecoder decoder;
  PresetDecoder(decoder);
  MFSK_Encoder encoder;
  encoder.SymbolBits = 3;
  ASSERT_EQ(encoder.Preset(), 0);
  int mean = 0, own = 0;
  for (int block = 0; block < 80; block++) {
    const std::array<unsigned char, 3> chars = RandomBlock(rng);
    encoder.EncodeBlock(chars.data());
    // Two equal paths 2 ms apart: a null every 500 Hz, here where it falls this block.
    const double phase = 2 * 3.141592653589793 * (rng() % 1000) / 1000.0;
    std::vector<double> energy(64 * 8), snr(64 * 8);
    double average = 0;
    for (uint32_t t = 0; t < 8; t++) average += 0.8 * (1 + std::cos(3.141592653589793 * t / 2 + phase)) / 8;
    for (uint32_t k = 0; k < 64; k++)
      for (uint32_t t = 0; t < 8; t++) {
        const double s = 0.8 * (1 + std::cos(3.141592653589793 * t / 2 + phase));
        const bool on = t == (encoder.BlockTones[k] ^ (encoder.BlockTones[k] >> 1));
        const double re = gauss(rng) + (on ? std::sqrt(s) : 0.0), im = gauss(rng);
        energy[k * 8 + t] = re * re + im * im;
        snr[k * 8 + t] = s;
      }
    decoder.Decode(energy.data(), average);
    mean += RightCharacters(decoder, chars);
    decoder.DecodeToneSnr(energy.data(), snr.data());
    own += RightCharacters(decoder, chars);
  }
  EXPECT_GT(own, mean + 10) << mean << " of 240 with the mean, " << own << " with each tone's own";
}

// A frame as the link sends it: start marker, body, end marker, digits.
std::vector<int32_t> FrameCodes(const std::string& body) {
  std::vector<int32_t> codes = {22, 15, 15, 15, 15};
  for (unsigned char c : body) codes.push_back(c);
  codes.push_back(22);
  for (char d : std::string("5A3C")) codes.push_back(d);
  return codes;
}

const std::string kBody = "de R1ABC: call me at +7 495 123-45-67, r1abc@example.ru";

struct Heard {
  std::vector<MFSK_CharChoice> choices;
  uint32_t transmissions = 0;
  uint32_t combined = 0;
  double offset_hz = 0;
  double snr = 0;  // Es/N0 measured
};

Heard DeepHear(const std::vector<double>& samples, uint32_t tones, uint32_t bandwidth) {
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, tones, bandwidth, 1500.0);
  EXPECT_EQ(rx.Preset(), 0);
  Heard h;
  MFSK_CharChoice c;
  for (size_t pos = 0; pos < samples.size(); pos += 512) {
    rx.Process(samples.data() + pos, static_cast<uint32_t>(std::min<size_t>(512, samples.size() - pos)));
    while (rx.GetChoice(c)) h.choices.push_back(c);
    if (rx.TransmissionsHeard > 0 && h.transmissions == 0) h.offset_hz = rx.FrequencyOffset(), h.snr = rx.SignalToNoiseRatio();
    h.transmissions = rx.TransmissionsHeard;
    if (rx.SignalPresent) h.offset_hz = rx.FrequencyOffset(), h.snr = rx.SignalToNoiseRatio();
  }
  rx.Flush();
  while (rx.GetChoice(c)) h.choices.push_back(c);
  h.transmissions = rx.TransmissionsHeard;
  h.combined = rx.RepeatsCombined;
  return h;
}

// The codes decided (control codes dropped as the modem drops them),
// of the copies heard alone or of their sums.
std::string Codes(const Heard& h, bool combined) {
  std::string out;
  for (const MFSK_CharChoice& c : h.choices)
    if (c.Combined == combined && c.Code > 7) out.push_back(static_cast<char>(c.Code));
  return out;
}

std::string FrameText(const std::string& body) {
  std::string out;
  for (int32_t c : FrameCodes(body)) out.push_back(static_cast<char>(c));
  return out;
}

TEST(DeepReceiver, GivesTheFrameBackInTheModesItIsMeasuredIn) {
  for (const auto& [mode, tones, bandwidth] :
       {std::tuple{102u, 8u, 1000u}, std::tuple{104u, 16u, 500u}, std::tuple{107u, 32u, 1000u}, std::tuple{96u, 4u, 500u}}) {
    const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), mode, 1500.0, 8000, 4000);
    const Heard h = DeepHear(audio.Samples, tones, bandwidth);
    EXPECT_EQ(h.transmissions, 1u) << tones << "/" << bandwidth;
    EXPECT_NE(Codes(h, false).find(FrameText(kBody)), std::string::npos) << tones << "/" << bandwidth;
  }
}

// Anywhere in the search range, off by a fraction of a bin, with the far
// end's clock 100 ppm fast, at -8 dB: the frame whole, where the tones are
// to a few hertz, and the SNR to a decibel.
TEST(DeepReceiver, FindsTheSignalAnywhereInTheSearchRangeAndMeasuresIt) {
  const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 16000, 8000);
  for (double shift : {-450.0, -31.25, 137.0, 400.0}) {
    SCOPED_TRACE(shift);
    ChannelModel channel;
    channel.Seed = 3;
    channel.FrequencyShift = shift;
    channel.ClockErrorPpm = 100;
    channel.SetSnr(-8.0, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    const Heard h = DeepHear(heard, 8, 1000);
    EXPECT_NE(Codes(h, false).find(FrameText(kBody)), std::string::npos);
    const double truth = (1062.5 + shift) / (1.0 + 100e-6) - 1062.5;
    EXPECT_NEAR(h.offset_hz, truth, 3.0);
    // Es/N0 is the SNR in 2500 Hz and 10 log10(2500 * 8 / 1000) dB more.
    EXPECT_NEAR(10 * std::log10(h.snr) - 13.0103, -8.0, 1.0);
  }
}

// A strong signal's offset is where its tones are, not where the pulses of
// the neighbouring symbols, which overlap each by half, bend their slopes
// (for this text by 0.7 Hz once).
TEST(DeepReceiver, TheOffsetIsNotBentByTheNeighbouringPulses) {
  const OliviaAudio audio = MakeStationAudio(FrameCodes("abcdefghij"), 102, 1500.0, 16000, 8000);
  for (double shift : {0.0, 137.0}) {
    ChannelModel channel;
    channel.Seed = 5;
    channel.FrequencyShift = shift;
    channel.SetSnr(20.0, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    EXPECT_NEAR(DeepHear(heard, 8, 1000).offset_hz, shift, 0.25) << shift;
  }
}

TEST(DeepReceiver, DecodesWhereTheClassicReceiverFails) {
  // 8/1000 at -10 dB (2500 Hz), 90 Hz off the nominal frequency, fixed seeds:
  // the classic receiver loses characters in every one of these runs, the
  // deep one has them all.
  const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 16000, 8000);
  const std::string frame = FrameText(kBody);
  size_t deepErrors = 0, classicErrors = 0;
  for (uint64_t seed : {1, 2, 3}) {
    ChannelModel channel;
    channel.Seed = seed;
    channel.FrequencyShift = 90.0;
    channel.SetSnr(-10.0, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    deepErrors += CharacterErrors(Codes(DeepHear(heard, 8, 1000), false), frame);
    MFSK_Receiver<double> classic;
    ASSERT_EQ(PresetOliviaReceiver(classic, 8, 1000, 1500.0), 0);
    classicErrors += CharacterErrors(DecodeOliviaAudio(classic, heard), frame);
  }
  EXPECT_EQ(deepErrors, 0u);
  EXPECT_GT(classicErrors, 10u);
}

// Noise for a minute, with tone bursts on it (on the pilot's tones too):
// no transmission is taken, and every block period is still a decision
// (without a signal).
TEST(DeepReceiver, NoiseAndToneBurstsAreNoTransmission) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> gauss(0.0, 0.05);
  std::vector<double> samples(60 * 8000);
  for (size_t i = 0; i < samples.size(); i++) {
    samples[i] = gauss(rng);
    const size_t burst = i / 12000;  // 1.5 s each, every other one a tone
    if (burst % 2 == 1) samples[i] += 0.2 * std::sin(2 * 3.141592653589793 * (1062.5 + 125.0 * (burst % 8)) * i / 8000);
  }
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, 8, 1000, 1500.0);
  ASSERT_EQ(rx.Preset(), 0);
  rx.Process(samples.data(), static_cast<uint32_t>(samples.size()));
  EXPECT_EQ(rx.TransmissionsHeard, 0u);
  EXPECT_GE(rx.DecisionCount, 110u);  // a decision every 0.512 s
  EXPECT_FALSE(rx.SignalPresent);
  unsigned char c;
  EXPECT_EQ(rx.GetChar(c), 0);
}

// The same message twice at -12.5 dB: each copy alone loses characters,
// their sum has the frame whole, marked as combined; a third copy is added
// to both. A different message of the same length is not added.
TEST(DeepReceiver, RepeatsAreAddedUpCopyByCopy) {
  const OliviaAudio once = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 8000, 8000);
  // Another message of the same length, which shares the frame's markers
  // and a few characters with it.
  std::string other = kBody;
  for (size_t i = 0; i < other.size(); i++)
    if (i % 9 != 0) other[i] = static_cast<char>('a' + (other[i] * 7 + i) % 26);
  const OliviaAudio different = MakeStationAudio(FrameCodes(other), 102, 1500.0, 8000, 8000);
  const auto through = [](std::vector<double> air, double snr, double power) {
    ChannelModel channel;
    channel.Seed = 41;
    channel.FrequencyShift = -160.0;
    channel.SetSnr(snr, power);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(air.data(), air.size(), heard);
    return heard;
  };
  std::vector<double> twice = once.Samples, thrice;
  twice.insert(twice.end(), once.Samples.begin(), once.Samples.end());
  thrice = twice;
  thrice.insert(thrice.end(), once.Samples.begin(), once.Samples.end());
  const std::string frame = FrameText(kBody);

  const Heard two = DeepHear(through(twice, -12.5, once.DataPower), 8, 1000);
  EXPECT_EQ(two.transmissions, 2u);
  EXPECT_GT(CharacterErrors(Codes(two, false).substr(0, Codes(two, false).size() / 2), frame), 0u);
  EXPECT_EQ(two.combined, 1u);
  EXPECT_NE(Codes(two, true).find(frame), std::string::npos);

  const Heard three = DeepHear(through(thrice, -12.5, once.DataPower), 8, 1000);
  EXPECT_EQ(three.combined, 2u);  // the second with the first, the third with both
  const std::string sums = Codes(three, true);
  EXPECT_NE(sums.substr(sums.size() / 2).find(frame), std::string::npos);

  std::vector<double> unlike = once.Samples;
  unlike.insert(unlike.end(), different.Samples.begin(), different.Samples.end());
  EXPECT_EQ(DeepHear(through(unlike, -6.0, once.DataPower), 8, 1000).combined, 0u);
}

// Moderate fading (1 ms, 0.5 Hz) at -2.5 dB, seeds where a fade once ended
// the transmission early or handed it to a false pilot found in the fade
// (the data one tone off), losing most of the frame: the transmission is
// followed through the fade, and its frame arrives whole.
TEST(DeepReceiver, FollowsATransmissionThroughItsFades) {
  const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 16000, 8000);
  for (uint64_t seed : {55, 64}) {
    SCOPED_TRACE(seed);
    ChannelModel channel;
    channel.Seed = seed;
    channel.FrequencyShift = 37.0;
    channel.ClockErrorPpm = 100;
    channel.SetFading(*FindFadingProfile("moderate"));
    channel.SetSnr(-2.5, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    const Heard h = DeepHear(heard, 8, 1000);
    EXPECT_EQ(h.transmissions, 1u);
    EXPECT_NE(Codes(h, false).find(FrameText(kBody)), std::string::npos);
  }
}

// At +20 dB a fade 13 dB deep still leaves blocks that decode easily: the
// transmission is followed through it, and no frame start seen in its data
// during the fade ends it (seeds where that once happened).
TEST(DeepReceiver, FollowsAStrongTransmissionThroughDeepFades) {
  const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 16000, 8000);
  for (const auto& [fading, seed] : {std::pair{"moderate", 28}, std::pair{"moderate", 127}, std::pair{"poor", 152}}) {
    SCOPED_TRACE(std::string(fading) + " " + std::to_string(seed));
    ChannelModel channel;
    channel.Seed = static_cast<uint64_t>(seed);
    channel.FrequencyShift = 37.0;
    channel.ClockErrorPpm = 100;
    channel.SetFading(*FindFadingProfile(fading));
    channel.SetSnr(20.0, audio.DataPower);
    channel.Preset();
    std::vector<double> heard;
    channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
    const Heard h = DeepHear(heard, 8, 1000);
    EXPECT_EQ(h.transmissions, 1u);
    EXPECT_NE(Codes(h, false).find(FrameText(kBody)), std::string::npos);
  }
}

// Whatever sample of the symbol period a transmission starts at, its frame
// arrives: openings that once lost their frame in half the phases (the
// pilot's detection was overwritten by a weaker one half a symbol later).
TEST(DeepReceiver, HearsEveryOpeningAtEveryStartPhase) {
  for (const std::string text : {"UF1A", "UK8AB de", "WK"}) {
    const OliviaAudio audio = MakeStationAudio(FrameCodes(text), 102, 1500.0, 0, 16000);
    std::string failed;
    for (size_t phase = 0; phase < 64; phase++) {
      std::vector<double> samples(8000 + phase, 0.0);
      samples.insert(samples.end(), audio.Samples.begin(), audio.Samples.end());
      if (Codes(DeepHear(samples, 8, 1000), false).find(FrameText(text)) == std::string::npos)
        failed += " " + std::to_string(phase);
    }
    EXPECT_EQ(failed, "") << text << " fails at phases" << failed;
  }
}

// A transmission longer than the room kept for combining repeats (512 blocks
// for 8 tones, 1,536 characters) is followed to its end all the same, and so
// is the same message sent again.
TEST(DeepReceiver, FollowsATransmissionLongerThanARepeatIsKeptFor) {
  std::string body;
  std::mt19937 rng(4);
  while (body.size() < 1700) body.push_back(rng() % 7 == 0 ? ' ' : static_cast<char>('a' + rng() % 26));
  const OliviaAudio once = MakeStationAudio(FrameCodes(body), 102, 1500.0, 8000, 8000);
  std::vector<double> twice = once.Samples;
  twice.insert(twice.end(), once.Samples.begin(), once.Samples.end());
  const Heard h = DeepHear(twice, 8, 1000);
  EXPECT_EQ(h.transmissions, 2u);
  const std::string heard = Codes(h, false), frame = FrameText(body);
  const size_t first = heard.find(frame);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(heard.find(frame, first + frame.size()), std::string::npos);
  EXPECT_EQ(h.combined, 0u);
}

// A transmission cut short (its sender stopped: no closing marker tones) and
// the next one a second later at the same frequency: the next one's opening
// marker tones end the first, and its frame arrives whole.
TEST(DeepReceiver, HearsTheNextTransmissionAfterOneCutShort) {
  const OliviaAudio cut = MakeStationAudio(FrameCodes(kBody + kBody), 102, 1500.0, 8000, 0);
  const OliviaAudio next = MakeStationAudio(FrameCodes("after the stop 599"), 102, 1500.0, 8000, 16000);
  std::vector<double> samples(cut.Samples.begin(), cut.Samples.begin() + (cut.DataBegin + cut.DataEnd) / 2);
  samples.insert(samples.end(), next.Samples.begin(), next.Samples.end());
  ChannelModel channel;
  channel.Seed = 9;
  channel.FrequencyShift = 55.0;
  channel.SetSnr(10.0, cut.DataPower);
  channel.Preset();
  std::vector<double> heard;
  channel.Process(samples.data(), samples.size(), heard);
  const Heard h = DeepHear(heard, 8, 1000);
  EXPECT_EQ(h.transmissions, 2u);
  EXPECT_NE(Codes(h, false).find(FrameText("after the stop 599")), std::string::npos);
}

// A copy that closed with its marker tones has its length exactly; another
// copy of the same message that was followed on into the noise after it
// (its closing tones lost in a fade) still agrees with it over that length,
// and their sum is that long. Two receptions may be kept at once.
TEST(RepeatStore, ACopyFollowedPastItsEndAgreesWithOneThatClosed) {
  MFSK_RepeatStore store;
  store.BlockValues = 64 * 8;
  store.MaxBlocks = 64;
  store.Receiving = 2;
  ASSERT_EQ(store.Preset(), 0);
  std::mt19937 rng(6);
  std::exponential_distribution<double> noise(1.0);
  std::vector<std::vector<uint8_t>> tones(17, std::vector<uint8_t>(64));
  for (auto& block : tones)
    for (uint8_t& t : block) t = static_cast<uint8_t>(rng() % 8);
  const auto block = [&](size_t b, bool signal) {
    std::vector<double> e(64 * 8);
    for (size_t k = 0; k < 64; k++)
      for (size_t t = 0; t < 8; t++) e[k * 8 + t] = noise(rng) + (signal && tones[b][k] == t ? 2.0 : 0.0);
    return e;
  };
  const int first = store.Begin(), second = store.Begin();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_NE(first, second);
  for (size_t b = 0; b < 26; b++) {
    if (b < 17) store.Add(first, block(b, true).data(), 2.0);
    store.Add(second, block(b, b < 17).data(), 2.0);
  }
  EXPECT_EQ(store.End(first, 17, 200000, true), 0u);  // nothing before it
  EXPECT_EQ(store.End(second, 25, 300000, false), 1u);
  EXPECT_EQ(store.SumBlocks(), 17u);
  std::vector<double> sum(64 * 8);
  double snr = 0;
  EXPECT_EQ(store.Sum(0, sum.data(), snr), 2u);
  EXPECT_DOUBLE_EQ(snr, 4.0);
}

// A steady tone on one of the transmission's tones, three times as strong
// as the signal, for two seconds in the middle of the message (another
// station's marker tones, a carrier): its place counts for nothing while it
// lasts, and the frame arrives whole.
TEST(DeepReceiver, ASteadyToneOnATonePlaceCountsForNothing) {
  const OliviaAudio audio = MakeStationAudio(FrameCodes(kBody), 102, 1500.0, 16000, 8000);
  ChannelModel channel;
  channel.Seed = 12;
  channel.FrequencyShift = 40.0;
  channel.SetSnr(10.0, audio.DataPower);
  channel.Preset();
  std::vector<double> heard;
  channel.Process(audio.Samples.data(), audio.Samples.size(), heard);
  const double amplitude = 3.0 * std::sqrt(2.0 * audio.DataPower);
  const size_t middle = (audio.DataBegin + audio.DataEnd) / 2;
  for (size_t i = middle - 8000; i < middle + 8000; i++)
    heard[i] += amplitude * std::sin(2 * 3.141592653589793 * (1062.5 + 40.0 + 3 * 125.0) * i / 8000);
  EXPECT_NE(Codes(DeepHear(heard, 8, 1000), false).find(FrameText(kBody)), std::string::npos);
}

}  // namespace
