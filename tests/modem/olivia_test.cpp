// The Olivia modem behind the modem seam: the catalogue's rows, a whole transmission's
// layout and level, and its audio received back (mistuned, escaped, by either receiver).
#include "modem/olivia_tones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "modem/mode_catalogue.h"
#include "modem/olivia_modem.h"
#include "sim/channel_model.h"
#include "station/received_code.h"

namespace {

// One station's paths and parameters record and a modem made for them the way the
// driver thread makes it.
struct Rig {
  TransmitPath tx;
  ReceivePath rx;
  ModemParameters cfg;
  std::unique_ptr<Modem> m;

  // The classic receiver unless said otherwise: the receive path as the
  // Olivia modem's own (escapes, dropped control codes) is tested with it.
  explicit Rig(unsigned mode = 102, double centre = 1500.0, ReceiverKind kind = ReceiverKind::Classic) {
    m = MakeModem(ModemSetup{mode, centre, kind}, tx, rx, cfg);
  }

  // Queues codes (the caller adds -3), starts at `level_db`, and plays the transmission
  // the way the playback thread pulls it: TransmitStep while the ring is empty and the
  // path runs, one ring block at a time. Returns the published audio.
  std::vector<double> Transmit(const std::vector<int32_t>& codes, double level_db = -3.0) {
    for (int32_t c : codes) tx.codes.Push(c);
    m->Start(level_db);
    tx.running = 1;
    std::vector<double> audio;
    for (int guard = 0; guard < 100000; ++guard) {
      while (tx.audio.Empty() && tx.running) m->TransmitStep();
      AudioBlock block;
      if (!tx.audio.Pop(block)) break;
      audio.insert(audio.end(), block.begin(), block.end());
    }
    return audio;
  }

  // Feeds audio in 512-sample blocks the way the driver thread does: 16-bit
  // samples as played, scaled as captured.
  std::vector<int32_t> Receive(const std::vector<double>& audio) {
    std::vector<double> block(kSamplesPerBlock);
    for (size_t pos = 0; pos + kSamplesPerBlock <= audio.size(); pos += kSamplesPerBlock) {
      for (int i = 0; i < kSamplesPerBlock; ++i) {
        block[static_cast<size_t>(i)] = CaptureSample(PlaybackSample(audio[pos + static_cast<size_t>(i)]));
      }
      m->Receive(block.data(), kSamplesPerBlock);
    }
    std::vector<int32_t> got;
    int32_t c;
    while (rx.codes.Pop(c)) got.push_back(c);
    return got;
  }
};

// Power of one frequency in a stretch of audio (Goertzel).
double ToneLevel(const std::vector<double>& x, size_t begin, size_t len, double freq) {
  const double w = 2.0 * std::numbers::pi * freq / 8000.0;
  double s1 = 0, s2 = 0;
  for (size_t i = begin; i < begin + len; ++i) {
    const double s = x[i] + 2.0 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

// The receiver runs with no acceptance threshold, so the marker tones and the
// silence around a transmission decode to a few stray characters too; the link
// controller finds its frame among them. What matters here is that the frame
// arrives whole and in order.
bool ContainsRun(const std::vector<int32_t>& stream, const std::vector<int32_t>& run) {
  return std::search(stream.begin(), stream.end(), run.begin(), run.end()) != stream.end();
}

bool AllZero(const std::vector<double>& x, size_t begin, size_t len) {
  for (size_t i = begin; i < begin + len; ++i)
    if (x[i] != 0.0) return false;
  return true;
}

// "abc" framed: start marker, body, end marker, check digits 9E25, end of transmission.
const std::vector<int32_t> kAbcFrame = {22, 15, 15, 15, 15, 97, 98, 99, 22, 57, 69, 50, 53};

std::vector<int32_t> WithEnd(std::vector<int32_t> codes) {
  codes.push_back(-3);
  return codes;
}

TEST(OliviaConfig, TheCatalogueAndTheModemAgreeOnEveryMode) {
  struct Row {
    unsigned mode;
    uint32_t tones, bandwidth;
  };
  // The mode table's rows; any other number is 64 tones in 250 Hz.
  const Row rows[] = {{0, 64, 250},     {93, 64, 250},    {112, 64, 250},   {94, 4, 125},
                      {98, 4, 2000},    {99, 8, 125},     {102, 8, 1000},   {103, 8, 2000},
                      {104, 16, 500},   {106, 16, 2000},  {107, 32, 1000},  {108, 32, 2000},
                      {109, 64, 500},   {111, 64, 2000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    const OliviaModeRow row = OliviaModeRowOf(r.mode);
    EXPECT_EQ(2u << row.tones_index, r.tones);
    EXPECT_EQ(125u << row.bandwidth_index, r.bandwidth);
    const ModeInfo* info = FindMode(r.mode);
    if (r.mode < 93 || r.mode > 111) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tones, r.tones);
    EXPECT_EQ(info->bandwidth_hz, r.bandwidth);
    EXPECT_EQ(info->in_menu, r.mode != 93);
    TransmitPath tx;
    ReceivePath rx;
    ModemParameters cfg;
    cfg.tones_index = 5;
    cfg.bandwidth_index = 1;
    OliviaModem m(ModemSetup{r.mode, 1500.0, ReceiverKind::Classic}, tx, rx, cfg);
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(m.tone_count(), r.tones);
    EXPECT_EQ(m.bandwidth_hz(), r.bandwidth);
    EXPECT_EQ(m.setup().centre_hz, 1500.0);
    EXPECT_EQ(m.MarkerSamples(), 8192u);
  }
  EXPECT_EQ(FindMode(kDefaultModeNumber)->Name(), "8/1000");
}

// Mode 93 takes its tones and bandwidth from the parameters record when it is made.
TEST(OliviaConfig, Mode93TakesItsToneLayoutFromTheParameters) {
  TransmitPath tx;
  ReceivePath rx;
  ModemParameters cfg;
  cfg.tones_index = 3;
  cfg.bandwidth_index = 2;
  OliviaModem m(ModemSetup{93, 1500.0, ReceiverKind::Classic}, tx, rx, cfg);
  EXPECT_EQ(m.tone_count(), 16u);
  EXPECT_EQ(m.bandwidth_hz(), 500u);
  OliviaModem fixed(ModemSetup{102, 1500.0, ReceiverKind::Classic}, tx, rx, cfg);  // any other mode keeps its row
  EXPECT_EQ(fixed.tone_count(), 8u);
}

// The SNR of the receiver's ratio, in 2500 Hz: the mode's own conversion, and the
// catalogue's for a mode by number.
TEST(OliviaConfig, SignalToNoiseInDbFollowsTheMode) {
  Rig rig;
  // The ratio is Es/N0: 0 dB in 2500 Hz is an Es/N0 of 2500 * 8 / 1000 = 20 at 8/1000.
  EXPECT_NEAR(rig.m->SnrDb(20.0), 0.0, 0.01);
  EXPECT_EQ(rig.m->SnrDb(20.0), ModeSnrDb(20.0, 102));
  EXPECT_TRUE(std::isnan(rig.m->SnrDb(0.0)));
  EXPECT_GT(rig.m->ReceiverDelaySeconds(), 2.0);
}

// The whole transmission of "abc": opening markers, five blocks (the first
// carries one code and two NULs, then three codes each), the final
// half-symbol, closing markers and 512 samples of silence.
TEST(OliviaTransmit, WholeTransmissionLayout) {
  Rig rig;
  const std::vector<double> audio = rig.Transmit(WithEnd(kAbcFrame));
  EXPECT_EQ(rig.tx.running.load(), 0);
  EXPECT_TRUE(rig.tx.codes.Empty());

  constexpr size_t kMarkers = 8192, kBlock = 4096, kHalfSymbol = 64;
  const size_t data = 5 * kBlock + kHalfSymbol;
  const size_t total = kMarkers + data + kMarkers + 512;
  // Whole blocks are published; the rest of the trailing silence waits in the
  // staging block and leads the next transmission.
  EXPECT_EQ(audio.size(), total / 512 * 512);
  EXPECT_EQ(static_cast<size_t>(rig.m->staged_samples()), total % 512);

  const double lo = 1062.5, hi = 1937.5;
  for (size_t seg = 0; seg < 4; ++seg) {
    for (size_t start : {seg * 2048, kMarkers + data + seg * 2048}) {
      const double a = ToneLevel(audio, start, 2048, lo), b = ToneLevel(audio, start, 2048, hi);
      if (seg % 2 == 0)
        EXPECT_GT(a, 100.0 * b) << "segment at " << start;
      else
        EXPECT_GT(b, 100.0 * a) << "segment at " << start;
    }
  }
  // Marker peak is the -3 dB level; data lies between the markers.
  double peak = 0;
  for (size_t i = 0; i < kMarkers; ++i) peak = std::max(peak, std::fabs(audio[i]));
  EXPECT_NEAR(peak, 0.7079457843841379, 1e-3);
  EXPECT_FALSE(AllZero(audio, kMarkers, data));
  EXPECT_TRUE(AllZero(audio, kMarkers + data + kMarkers, audio.size() - (kMarkers + data + kMarkers)));
}

// The station's transmit level scales the whole transmission; the default, -3 dB, is
// the level the modem always had, sample for sample.
TEST(OliviaTransmit, StationLevelScalesTheAudioAndTheDefaultIsMinusThreeDb) {
  Rig fixed;  // the station's default level, -3 dB, as every transmission had before
  const std::vector<double> reference = fixed.Transmit(WithEnd(kAbcFrame), StationSettings().tx_level_db);
  for (int32_t cdb : {-300, -1000, 0}) {
    SCOPED_TRACE(cdb);
    Rig rig;
    const std::vector<double> audio = rig.Transmit(WithEnd(kAbcFrame), cdb / 100.0);
    ASSERT_EQ(audio.size(), reference.size());
    // The gain stops at the modem's largest level, 0.95.
    const double ratio = std::min(std::pow(10.0, cdb / 2000.0), 0.95) / std::pow(10.0, -3.0 / 20.0);
    size_t differ = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
      if (cdb == -300)
        differ += audio[i] != reference[i];
      else
        EXPECT_NEAR(audio[i], std::clamp(reference[i] * ratio, -0.95, 0.95), 1e-12) << i;
    }
    EXPECT_EQ(differ, 0u);
  }
}

// Codes 128..255 go out as 127 and the code - 128, and come back whole once
// the receiving modem knows the escape.
TEST(OliviaLoop, EightBitCodesAreEscaped) {
  Rig tx, rx;
  const std::vector<double> audio = tx.Transmit({200, 65, 255, -3});
  EXPECT_TRUE(tx.cfg.ext_charset.load());
  rx.cfg.ext_charset = true;
  std::vector<double> padded = audio;
  padded.resize(padded.size() + 16 * 512, 0.0);  // the receiver decides about 2 s late
  EXPECT_TRUE(ContainsRun(rx.Receive(padded), {200, 65, 255}));
}

// The transmitted audio, received in 512-sample blocks, gives back exactly
// the frame's codes (NULs dropped; the low bytes of the deep receiver's
// values), also when the signal is mistuned.
TEST(OliviaLoop, FrameComesBackAtOffsets) {
  Rig tx;
  std::vector<double> audio(3 * 512, 0.0);  // the receiver hears some silence first
  const std::vector<double> sent = tx.Transmit(WithEnd(kAbcFrame));
  audio.insert(audio.end(), sent.begin(), sent.end());
  audio.resize(audio.size() + 16 * 512, 0.0);  // the receiver decides about 2 s late

  for (double shift : {0.0, 62.5, -62.5, -137.0, 30.0}) {
    ChannelModel ch;
    ch.FrequencyShift = shift;
    ch.Preset();
    std::vector<double> heard;
    if (shift == 0.0)
      heard = audio;
    else
      ch.Process(audio.data(), audio.size(), heard);
    for (ReceiverKind kind : {ReceiverKind::Classic, ReceiverKind::Deep}) {
      Rig rx(102, 1500.0, kind);
      std::vector<int32_t> got = rx.Receive(heard);
      for (int32_t& c : got) c = ReceivedCode(c);
      EXPECT_TRUE(ContainsRun(got, kAbcFrame)) << "shift " << shift << (kind == ReceiverKind::Deep ? ", deep" : "");
      for (int32_t c : got) EXPECT_GE(c, 8);  // NULs and control codes are dropped
    }
  }
}

// The deep receiver gives the same codes as the classic one (their low bytes; the
// upper bits carry second choices), escaped 8-bit codes included; the classic one
// gives plain codes.
TEST(OliviaLoop, TheDeepReceiverGivesTheFrameBackWithSecondChoices) {
  Rig tx;
  std::vector<double> audio(3 * 512, 0.0);
  std::vector<int32_t> frame = kAbcFrame;
  frame.insert(frame.end(), {200, 65, 255});
  const std::vector<double> sent = tx.Transmit(WithEnd(frame));
  audio.insert(audio.end(), sent.begin(), sent.end());
  audio.resize(audio.size() + 16 * 512, 0.0);
  const auto low_bytes = [](const std::vector<int32_t>& values) {
    std::vector<int32_t> out;
    for (int32_t v : values) out.push_back(ReceivedCode(v));
    return out;
  };
  Rig deep(102, 1500.0, ReceiverKind::Deep);
  deep.cfg.ext_charset = true;
  ASSERT_EQ(deep.m->receiver_kind(), ReceiverKind::Deep);
  const std::vector<int32_t> got = deep.Receive(audio);
  EXPECT_TRUE(ContainsRun(low_bytes(got), frame));
  bool any_second_choice = false;
  for (int32_t v : got) any_second_choice = any_second_choice || ReceivedMargin(v) > 0;
  EXPECT_TRUE(any_second_choice);
  Rig classic;
  classic.cfg.ext_charset = true;
  EXPECT_EQ(classic.m->receiver_kind(), ReceiverKind::Classic);
  const std::vector<int32_t> plain = classic.Receive(audio);
  EXPECT_TRUE(ContainsRun(plain, frame));
  for (int32_t v : plain) EXPECT_LT(v, 256);
}

// What the deep receiver's characters carry on the receive codes: the code,
// its runner-up and margin, the repeat mark and the stream of the
// transmission it belongs to, each read back as it went in; a margin too
// large to be a doubt is capped, never spilling into the stream.
TEST(OliviaConfig, ReceivedValuesCarryTheirStream) {
  for (int stream : {0, 1, 5, 7}) {
    MFSK_CharChoice choice;
    choice.Code = 'a';
    choice.Alternative = 'q';
    choice.Margin = stream == 5 ? 1e6f : 2.5f;
    choice.Combined = stream == 7;
    choice.Stream = static_cast<uint8_t>(stream);
    const int32_t value = ReceivedValue('a', choice, true);
    EXPECT_EQ(ReceivedCode(value), 'a');
    EXPECT_EQ(ReceivedAlternative(value), 'q');
    EXPECT_EQ(ReceivedStream(value), stream);
    EXPECT_EQ(ReceivedFromRepeat(value), stream == 7);
    EXPECT_NEAR(ReceivedMargin(value), stream == 5 ? kMaxMarginSteps * kMarginStep : 2.5, kMarginStep);
  }
  EXPECT_EQ(ReceivedStream(kReceivedStreamBreak), 0);
}

}  // namespace
