/*
 * Exercises MFSK_Receiver from its settings to the decoded text, and the allocation behaviour of
 * MFSK_DeepReceiver. Tests set public fields, call Preset, which writes corrected settings back
 * into those fields, then feed audio through Process and Flush and take characters out with
 * GetChar, directly or through the sim helpers. Internal state such as the pending samples, slice
 * position, trackers and character queue is read, and in one test poisoned, to check what the
 * output alone cannot show. The replaced allocation operators serve the whole executable, so
 * counting is switched on only around the calls being measured.
 */
#include "mfsk/receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "mfsk/deep_receiver.h"
#include "modem/olivia_tones.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

// Counts heap allocations while a test enables it, to prove that the symbol
// path allocates nothing. Replaces the global operator new of this executable.
namespace {
// Gate for the counter: set-up, reference audio and gtest's own messages allocate freely while it
// is false. Both variables are atomic because operator new can be entered from any thread.
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Sees only memory requested through operator new; direct malloc or realloc calls pass uncounted.
// A size of 0 becomes 1 because malloc(0) may return null, which would be mistaken for exhaustion
// and throw.
void* operator new(std::size_t size) {
  if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once, not twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCountAllocations.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Memory comes from malloc above, so every delete form has to end in free; replacing only one side
// would mix two allocators.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// One row of settings as given, followed by the values Preset must leave in the same fields.
struct Clamp {
  uint32_t tones, bandwidth, margin, depth;
  double threshold;
  uint32_t wantTones, wantBandwidth, wantMargin, wantDepth;
  double wantThreshold;
};

// The rows change one setting at a time. Tone counts go down to a power of two (100 becomes 64)
// with 256 as the ceiling, bandwidth is held within 125 to 2000 and 1500 drops to 1000, a margin
// of 0 and a depth of 1 both rise to 2, and a threshold of 1.0 becomes 3.0 while 7.5 is kept.
TEST(Receiver, PresetClampsAndRounds) {
  const Clamp cases[] = {
      {300, 1000, 8, 4, 3.0, 256, 1000, 8, 4, 3.0},
      {100, 1000, 8, 4, 3.0, 64, 1000, 8, 4, 3.0}, {8, 100, 8, 4, 3.0, 8, 125, 8, 4, 3.0},
      {8, 3000, 8, 4, 3.0, 8, 2000, 8, 4, 3.0},    {8, 1500, 8, 4, 3.0, 8, 1000, 8, 4, 3.0},
      {8, 1000, 0, 4, 3.0, 8, 1000, 2, 4, 3.0},    {8, 1000, 8, 1, 3.0, 8, 1000, 8, 2, 3.0},
      {2, 1000, 8, 4, 3.0, 2, 1000, 5, 4, 3.0},  // the margin is lowered to FirstBin 5
      {8, 1000, 8, 4, 1.0, 8, 1000, 8, 4, 3.0},    {8, 1000, 8, 4, 7.5, 8, 1000, 8, 4, 7.5},
  };
  for (const Clamp& c : cases) {
    // A fresh receiver for each row, since Preset overwrites its inputs and values from one row
    // would leak into the next.
    MFSK_Receiver<double> rx;
    rx.ToneCount = c.tones;
    rx.BandwidthHz = c.bandwidth;
    rx.SearchMargin = c.margin;
    rx.IntegrationDepth = c.depth;
    rx.AcceptThreshold = c.threshold;
    rx.CarrierFactor = 2.064f;
    ASSERT_EQ(rx.Preset(), 0) << c.tones << "/" << c.bandwidth;
    EXPECT_EQ(rx.ToneCount, c.wantTones);
    EXPECT_EQ(rx.BandwidthHz, c.wantBandwidth);
    EXPECT_EQ(rx.SearchMargin, c.wantMargin);
    EXPECT_EQ(rx.IntegrationDepth, c.wantDepth);
    EXPECT_EQ(rx.AcceptThreshold, c.wantThreshold);
  }
}

// The expected sizes follow 16 * tones * 1000 / bandwidth: 4 tones in 125 Hz give 16 * 4 * 8 =
// 512. At 8000 samples per second this makes a bin half the tone spacing, e.g. 62.5 Hz against 125
// Hz for 8/1000.
TEST(Receiver, FftSizeFollowsTonesAndBandwidth) {
  const struct {
    uint32_t tones, bandwidth, fft;
  } cases[] = {{8, 1000, 128}, {32, 1000, 512}, {16, 500, 512}, {4, 125, 512}, {256, 2000, 2048}, {2, 2000, 16}};
  for (const auto& c : cases) {
    MFSK_Receiver<double> rx;
    ASSERT_EQ(PresetOliviaReceiver(rx, c.tones, c.bandwidth, 1500.0), 0);
    EXPECT_EQ(rx.Demod.FftSize, c.fft) << c.tones << "/" << c.bandwidth;
    EXPECT_EQ(rx.InputStage.WindowSize, 16 * c.fft);
  }
}

// The numbers hang together: a margin of 8 bins each way gives 2 * 8 + 1 = 17 offsets, the eight
// tones span 7 * 2 = 14 more bins, so the scan is 31 wide. Two slices for each of the 64 block
// symbols give 128.
TEST(Receiver, DerivedValuesOfOlivia8_1000) {
  MFSK_Receiver<double> rx;
  rx.ToneCount = 8;
  rx.BandwidthHz = 1000;
  rx.CarrierFactor = 2.064f;  // (1500 - 468) / 500, as the modem stores it
  ASSERT_EQ(rx.Preset(), 0);
  EXPECT_EQ(rx.SymbolBits, 3u);
  EXPECT_EQ(rx.Demod.FftSize, 128u);
  EXPECT_EQ(rx.Demod.FirstBin, 17u);
  EXPECT_EQ(rx.Demod.StepSamples, 64u);
  EXPECT_EQ(rx.Demod.ScanWidth, 31u);
  EXPECT_EQ(rx.InputStage.WindowSize, 2048u);
  EXPECT_EQ(rx.BlockSymbols, 64u);
  EXPECT_EQ(rx.OffsetCount, 17u);
  EXPECT_EQ(rx.SliceCount, 128u);
  EXPECT_EQ(rx.TrackWeight, 0.25);
  EXPECT_GE(rx.Pending.Capacity, 4096u);
  EXPECT_EQ(rx.CharQueue.SlotCount, 1024u);
  EXPECT_EQ(rx.BlockHistory[127].CellCount, 17u * 4u);
  EXPECT_EQ(rx.SignalTrack.CellCount, 17u * 128u);
  // Offsets count from the middle of the search, 17 / 2 = 8, in bins of 8000 / 128 = 62.5 Hz, so
  // index 0 reads as -500 Hz.
  EXPECT_EQ(rx.FrequencyOffset(), -8 * 62.5);  // BestOffset 0 before any decision
}

// One receiver is used throughout, so the last Preset also proves that a refusal leaves the object
// able to accept a good carrier. NAN needs its own case because ordinary range comparisons with it
// are false.
TEST(Receiver, PresetRefusesACarrierOutsideTheSpectrum) {
  MFSK_Receiver<double> rx;
  rx.ToneCount = 8;
  rx.BandwidthHz = 1000;
  for (float factor : {7.5f, -1.0f, NAN}) {
    rx.CarrierFactor = factor;
    EXPECT_EQ(rx.Preset(), -1) << factor;
    EXPECT_EQ(rx.Decoders, nullptr);
  }
  rx.CarrierFactor = 2.064f;
  EXPECT_EQ(rx.Preset(), 0);
}

// Flush completes the partial window with silence and then runs 16 windows
// (32768 samples) more: 1088 slices, 8 decisions of 3 characters.
TEST(Receiver, FlushPushesSilenceThroughTheWholeChain) {
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  // Set after Preset, which raises a threshold as low as 1.0 to 3.0.
  rx.AcceptThreshold = 0.0;  // as the modem runs it: every decision emits
  std::vector<double> zeros(1000, 0.0);
  ASSERT_EQ(rx.Process(zeros.data(), 1000), 0);
  // 1000 samples are less than the 2048 of a window, so they wait in Pending until Flush.
  EXPECT_EQ(rx.Pending.Length, 1000u);
  rx.Flush();
  EXPECT_EQ(rx.Pending.Length, 0u);
  // 2048 + 32768 samples at 32 per slice make 1088 slices: eight full rounds of 128 and 64 left
  // over.
  EXPECT_EQ(rx.SliceIndex, 1088u % 128u);
  std::string out;
  unsigned char c;
  while (rx.GetChar(c)) out.push_back(static_cast<char>(c));
  EXPECT_EQ(out, std::string(24, '\0'));
  EXPECT_EQ(rx.SignalToNoiseRatio(), 0.0);  // zero noise: no ratio
}

TEST(Receiver, SilenceEmitsNothingAtTheDefaultThreshold) {
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  std::vector<double> zeros(8000 * 5, 0.0);
  EXPECT_EQ(DecodeOliviaAudio(rx, zeros), "");
}

// With the threshold at 0 noise is decoded too. The remainder check holds because a decision
// queues all 3 characters of a block, so a torn block would show.
TEST(Receiver, ThresholdZeroEmitsWholeBlocksEvenOnNoise) {
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  rx.AcceptThreshold = 0.0;
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0.0, 0.2);
  std::vector<double> noise(8000 * 6);
  for (double& x : noise) x = g(rng);
  const std::string out = DecodeOliviaAudio(rx, noise, 512, false);
  EXPECT_GE(out.size(), 3u);  // decisions come with the best slice, not at a fixed rate
  EXPECT_EQ(out.size() % 3, 0u);
}

TEST(Receiver, ResetForgetsTheSearchAndTheQueue) {
  const OliviaAudio audio = MakeOliviaAudio("RESET TEST", 8, 1000, 1500.0, 1000, 0);
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  rx.Process(audio.Samples.data(), static_cast<uint32_t>(audio.Samples.size()));
  // Makes sure the search holds something; otherwise the zero checks after Reset would pass
  // without proving anything.
  ASSERT_GT(rx.BestSignal, 0.0);
  rx.Reset();
  EXPECT_EQ(rx.BestSignal, 0.0);
  EXPECT_EQ(rx.SliceIndex, 0u);
  EXPECT_EQ(rx.Pending.Length, 0u);
  EXPECT_EQ(rx.CharQueue.ReadReady(), 0);
  EXPECT_EQ(rx.SignalTrack.Cells[5].Stage3, 0.0);
  // And it decodes afresh.
  const PayloadMatch m = MatchPayload(DecodeOliviaAudio(rx, audio.Samples), "RESET TEST");
  EXPECT_TRUE(m.Found);
  EXPECT_LE(m.Before, 3u);
  EXPECT_LE(m.After, 3u);
}

TEST(Receiver, ProcessAllocatesNothing) {
  const OliviaAudio audio = MakeOliviaAudio("no allocation here", 8, 1000, 1500.0, 300, 2000);
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  const uint32_t capacity = rx.Pending.Capacity;
  // Receiver and audio are built before this point, so their allocations stay out of the count.
  gAllocations = 0;
  gCountAllocations = true;
  // Blocks of every size up to one large call; Flush as well.
  size_t pos = 0;
  for (uint32_t len : {1u, 7u, 512u, 3000u, 20000u}) {
    rx.Process(audio.Samples.data() + pos, len);
    pos += len;
  }
  // The five calls above take 1 + 7 + 512 + 3000 + 20000 = 23520 samples. The audio must be at
  // least that long, or this unsigned subtraction wraps around.
  rx.Process(audio.Samples.data() + pos, static_cast<uint32_t>(audio.Samples.size() - pos));
  rx.Flush();
  // Counting stops before the checks and before push_back, which may allocate themselves.
  gCountAllocations = false;
  EXPECT_EQ(gAllocations.load(), 0);
  // Catches a Pending buffer that grew by a route the operator new counter does not see.
  EXPECT_EQ(rx.Pending.Capacity, capacity);
  std::string out;
  unsigned char c;
  while (rx.GetChar(c)) out.push_back(static_cast<char>(c));
  const PayloadMatch m = MatchPayload(out, "no allocation here");
  EXPECT_TRUE(m.Found);
  EXPECT_LE(m.Before, 3u);
  EXPECT_LE(m.After, 3u);
}

// Hostile input: silence, DC, full-scale square waves, hard-clipped audio
// and a long run of loud noise. Nothing may crash, hang, turn into NaN or
// grow; afterwards a clean transmission still decodes.
TEST(Receiver, SurvivesHostileInputAndStillDecodesAfterwards) {
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  const uint32_t capacity = rx.Pending.Capacity;
  std::vector<double> x(8000 * 4);
  // Returns void because ASSERT macros need it; a failed ASSERT leaves only this lambda, and the
  // test goes on with the next signal. Draining the queue keeps characters decoded from junk out
  // of the final text.
  auto feed = [&](const char* what) {
    ASSERT_EQ(rx.Process(x.data(), static_cast<uint32_t>(x.size())), 0) << what;
    unsigned char c;
    while (rx.GetChar(c)) {
    }
    EXPECT_TRUE(std::isfinite(rx.SignalToNoiseRatio())) << what;
    EXPECT_TRUE(std::isfinite(rx.BestSignal)) << what;
    EXPECT_TRUE(std::isfinite(rx.FrequencyOffset())) << what;
    EXPECT_LT(rx.SliceIndex, rx.SliceCount) << what;
    EXPECT_EQ(rx.Pending.Capacity, capacity) << what;
    for (uint32_t i = 0; i < rx.InputStage.WindowSize; i++)
      ASSERT_TRUE(std::isfinite(rx.InputStage.CleanOutput[i])) << what;
  };
  std::fill(x.begin(), x.end(), 0.0);
  feed("silence");
  std::fill(x.begin(), x.end(), 1.0);
  feed("DC");
  // The sign flips every 4 samples, a period of 8, hence 8000 / 8 = 1000 Hz; flipping every 23
  // below gives 8000 / 46, about 174 Hz.
  for (size_t i = 0; i < x.size(); i++) x[i] = (i / 4) % 2 ? 1.0 : -1.0;  // 1000 Hz square
  feed("square 1000 Hz");
  for (size_t i = 0; i < x.size(); i++) x[i] = (i / 23) % 2 ? 1.0 : -1.0;  // 174 Hz square
  feed("square 174 Hz");
  const OliviaAudio loud = MakeOliviaAudio("CLIPPED", 8, 1000, 1500.0);
  // Eightfold gain drives the waveform into the limits, and the modulo repeats the transmission to
  // fill the four seconds.
  for (size_t i = 0; i < x.size(); i++) x[i] = std::clamp(8.0 * loud.Samples[i % loud.Samples.size()], -1.0, 1.0);
  feed("clipped");
  std::mt19937 rng(9);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int round = 0; round < 8; round++) {  // 32 s of loud noise
    for (double& v : x) v = g(rng);
    feed("noise");
  }
  // A clean signal afterwards: the search moves over to it.
  const std::string text = "still alive after the junk";
  const OliviaAudio audio = MakeOliviaAudio(text, 8, 1000, 1500.0, 0, 0);
  const std::string decoded = StripNul(DecodeOliviaAudio(rx, audio.Samples));
  // Only asks that the text is contained, since characters from the noise may come out before the
  // search settles on the signal.
  EXPECT_NE(decoded.find(text), std::string::npos) << decoded;
}

// Should the search state turn non-finite all the same (poisoned here by
// hand, upstream in the noise limiter and in every tracker), the receiver
// empties its chain and hears the next message; characters already decoded
// stay queued.
TEST(Receiver, NonFiniteStateIsClearedAndTheNextMessageDecodes) {
  MFSK_Receiver<double> rx;
  ASSERT_EQ(PresetOliviaReceiver(rx, 8, 1000, 1500.0), 0);
  // Queued ahead of the poisoning, so finding it first in the output shows that clearing the chain
  // spares the queue.
  ASSERT_EQ(rx.CharQueue.Write('q'), 1);
  for (uint32_t i = 0; i < rx.InputStage.WindowSize; i++) rx.InputStage.OutputTap[i] = NAN;
  for (uint32_t s = 0; s < rx.SliceCount; s++)
    for (uint32_t j = 0; j < rx.OffsetCount; j++) {
      LowPass3_Filter<double>& noise = rx.NoiseTrack.AbsPtr(s)[j];
      noise.Stage1 = noise.Stage2 = noise.Stage3 = NAN;
    }
  const std::string text = "the receiver heard this";
  // One second of silence leads in, giving the receiver audio to process before the message
  // begins.
  const OliviaAudio audio = MakeOliviaAudio(text, 8, 1000, 1500.0, 8000, 0);
  const std::string decoded = DecodeOliviaAudio(rx, audio.Samples);
  ASSERT_FALSE(decoded.empty());
  EXPECT_EQ(decoded[0], 'q');
  EXPECT_NE(StripNul(decoded).find(text), std::string::npos) << decoded;
  EXPECT_TRUE(std::isfinite(rx.SignalToNoiseRatio()));
}

// The deep receiver too, through a transmission it acquires, decides and
// ends, and through a repeat it adds up.
TEST(Receiver, DeepProcessAllocatesNothing) {
  const std::vector<int32_t> frame = {22, 15, 15, 15, 15, 'n', 'o', ' ', 'h', 'e', 'a', 'p', 22, '0', '0', '0', '0'};
  const OliviaAudio once = MakeStationAudio(frame, 102, 1500.0, 3000, 6000);
  // The two copies are joined before the channel adds noise in a single pass, so the same
  // transmission arrives twice under different noise.
  std::vector<double> twice = once.Samples;
  twice.insert(twice.end(), once.Samples.begin(), once.Samples.end());
  ChannelModel channel;
  channel.SetSnr(-4.0, once.DataPower);
  channel.Preset();
  std::vector<double> heard;
  channel.Process(twice.data(), twice.size(), heard);
  MFSK_DeepReceiver rx;
  ConfigureOliviaReceiver(rx, 8, 1000, 1500.0);
  ASSERT_EQ(rx.Preset(), 0);
  gAllocations = 0;
  gCountAllocations = true;
  size_t pos = 0;
  for (uint32_t len : {1u, 7u, 512u, 3000u, 20000u}) {
    rx.Process(heard.data() + pos, len);
    pos += len;
  }
  rx.Process(heard.data() + pos, static_cast<uint32_t>(heard.size() - pos));
  rx.Flush();
  gCountAllocations = false;
  EXPECT_EQ(gAllocations.load(), 0);
  // These counts also show that the measured calls really went through acquiring, ending and
  // combining; zero allocations would mean little if nothing had been heard.
  EXPECT_EQ(rx.TransmissionsHeard, 2u);
  EXPECT_EQ(rx.RepeatsCombined, 1u);
}

}  // namespace
