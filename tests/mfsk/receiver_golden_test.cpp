// Golden values of the receive chain: fixed inputs (several modes, noise,
// frequency shifts, clock errors; fixed seeds) go through MFSK_Receiver and
// everything it decides is folded into one 64-bit digest per case: the
// emitted characters, SNR, frequency offset and best candidate after every
// input block, every candidate's signal and noise levels and decoded
// characters after every block, the integrated signal/noise trackers and the
// decode history. The chain is deterministic, so a speed-up that changes a
// single bit of any result shows here as a different digest.
//
// When the chain is changed on purpose (different results expected), run
// this test and take the new digests from its failure messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mfsk/receiver.h"
#include "mfsk/soft_decoder.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

// FNV-1a over the bytes of every value, doubles and floats by their bit patterns.
class Digest {
 public:
  void Bytes(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
      hash_ ^= p[i];
      hash_ *= 0x100000001B3ULL;
    }
  }
  template <class T>
  void Add(const T& value) {
    Bytes(&value, sizeof value);
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// The receiver's visible results and the whole search state after one input block.
void AddReceiverState(Digest& digest, MFSK_Receiver<double>& rx, std::string& emitted) {
  unsigned char c;
  while (rx.GetChar(c)) {
    digest.Add(c);
    emitted.push_back(static_cast<char>(c));
  }
  digest.Add(rx.SignalToNoiseRatio());
  digest.Add(rx.FrequencyOffset());
  digest.Add(rx.BestSignal);
  digest.Add(rx.BestSlice);
  digest.Add(rx.BestOffset);
  digest.Add(rx.SliceIndex);
  for (uint32_t d = 0; d < 2 * rx.OffsetCount; d++) {
    const MFSK_SoftDecoder<double, double>& decoder = rx.Decoders[d];
    digest.Add(decoder.SignalLevel);
    digest.Add(decoder.NoiseLevel);
    digest.Bytes(decoder.DecodedChars, decoder.SymbolBits);
  }
  digest.Bytes(rx.SignalTrack.Cells, sizeof(*rx.SignalTrack.Cells) * rx.SignalTrack.CellCount);
  digest.Bytes(rx.NoiseTrack.Cells, sizeof(*rx.NoiseTrack.Cells) * rx.NoiseTrack.CellCount);
  for (uint32_t s = 0; s < rx.SliceCount; s++)
    digest.Bytes(rx.BlockHistory[s].Cells, sizeof(uint64_t) * rx.BlockHistory[s].CellCount);
}

struct GoldenCase {
  const char* name;
  uint32_t tones, bandwidth;
  double shiftHz, clockPpm, snrDb;  // snrDb > 90: no noise
  uint64_t seed;
  const char* text;  // empty: noise only
  bool flush;
  uint64_t expected;
};

uint64_t RunCase(const GoldenCase& gc, std::string& emitted) {
  std::vector<double> samples;
  double power = 0.5;
  if (gc.text[0] != 0) {
    const OliviaAudio audio = MakeOliviaAudio(gc.text, gc.tones, gc.bandwidth, 1500.0, 3000, 3000);
    samples = audio.Samples;
    power = audio.DataPower;
  } else {
    samples.assign(40000, 0.0);
  }
  ChannelModel channel;
  channel.Seed = gc.seed;
  channel.FrequencyShift = gc.shiftHz;
  channel.ClockErrorPpm = gc.clockPpm;
  if (gc.snrDb < 90.0) channel.SetSnr(gc.snrDb, power);
  channel.Preset();
  std::vector<double> input;
  channel.Process(samples.data(), samples.size(), input);

  MFSK_Receiver<double> rx;
  if (PresetOliviaReceiver(rx, gc.tones, gc.bandwidth, 1500.0) < 0) return 0;
  Digest digest;
  const size_t block = 512;
  for (size_t pos = 0; pos < input.size(); pos += block) {
    const size_t len = input.size() - pos < block ? input.size() - pos : block;
    rx.Process(input.data() + pos, static_cast<uint32_t>(len));
    AddReceiverState(digest, rx, emitted);
  }
  if (gc.flush) {
    rx.Flush();
    AddReceiverState(digest, rx, emitted);
  }
  return digest.Value();
}

const GoldenCase kCases[] = {
    {"8_1000_clean", 8, 1000, 0.0, 0.0, 99.0, 1, "Golden 8/1000 de R1ABC", true,
     0x7170f0c8db586dac},
    {"8_1000_noise", 8, 1000, 0.0, 0.0, -6.0, 5, "Noisy copy 0123456789", true,
     0x3d2dd9a79c159a7c},
    {"8_1000_shift_clock", 8, 1000, 37.0, 150.0, -4.0, 7, "Shifted +37 Hz, clock +150 ppm", true,
     0x9a3478a3dbcdc46c},
    {"8_1000_noise_only", 8, 1000, 0.0, 0.0, 0.0, 11, "", false,
     0x47f421100028c01e},
    {"4_250_noise", 4, 250, -11.0, 0.0, -3.0, 13, "Four tones", true,
     0xb4c24991a4d13a75},
    {"16_500_shift", 16, 500, -20.0, -80.0, 0.0, 17, "Sixteen tones, 500 Hz", true,
     0x4a0bb6726bd69f00},
    {"32_1000_noise", 32, 1000, 10.0, 0.0, -2.0, 19, "Thirty-two tones 73", true,
     0xa3f421b5377d2d6c},
    {"64_2000_noise", 64, 2000, 0.0, 0.0, 3.0, 23, "Sixty-four tones at 2000 Hz!", true,
     0x22378786fd0c8838},
};

TEST(ReceiverGolden, EveryResultMatchesTheRecordedDigest) {
  for (const GoldenCase& gc : kCases) {
    std::string emitted;
    const uint64_t digest = RunCase(gc, emitted);
    // The inputs are meant to exercise real decoding: the text comes through.
    if (gc.text[0] != 0) {
      EXPECT_TRUE(MatchPayload(emitted, gc.text).Found) << gc.name << ": " << StripNul(emitted);
    }
    EXPECT_EQ(digest, gc.expected) << gc.name << ": digest 0x" << std::hex << digest;
  }
}

// The soft decoder alone, on random soft bits for every symbol size: small
// integers (many equal magnitudes, so the tie rule of the peak search
// matters), signed zeros, and continuous values of varied scale.
TEST(ReceiverGolden, SoftDecoderOnRandomInput) {
  const uint64_t expected[3] = {0x42fb81420f7e86efULL, 0xf3e07ec99fd60808ULL, 0x9f04576ca43033edULL};
  for (int kind = 0; kind < 3; kind++) {
    std::mt19937_64 rng(1000 + kind);
    std::uniform_int_distribution<int> small(-2, 2);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Digest digest;
    for (uint32_t bits = 1; bits <= 8; bits++) {
      MFSK_SoftDecoder<double, double> dec;
      dec.SymbolBits = bits;
      ASSERT_EQ(dec.Preset(), 0);
      for (int symbol = 0; symbol < 300; symbol++) {
        double soft[8];
        for (uint32_t b = 0; b < bits; b++) {
          if (kind == 0) {
            soft[b] = small(rng);
          } else if (kind == 1) {
            const bool negativeZero = rng() & 1;
            soft[b] = negativeZero ? -0.0 : (rng() % 3 == 0 ? 0.0 : 1.0);
          } else {
            soft[b] = gauss(rng) * std::ldexp(1.0, static_cast<int>(rng() % 9) - 4);
          }
        }
        dec.Input(soft);
        dec.Process();
        digest.Add(dec.SignalLevel);
        digest.Add(dec.NoiseLevel);
        digest.Bytes(dec.DecodedChars, bits);
      }
    }
    EXPECT_EQ(digest.Value(), expected[kind]) << "kind " << kind << ": digest 0x" << std::hex << digest.Value();
  }
}

}  // namespace
