#include "modem/olivia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "modem/station_modem.h"
#include "sim/channel_model.h"
#include "station/received_code.h"

namespace {

// One station with its own configuration record and an Olivia modem set up the
// way the driver thread does it.
struct Rig {
  std::unique_ptr<Station> st = std::make_unique<Station>();
  configuration cfg;
  std::unique_ptr<olivia> m;

  // The classic receiver unless said otherwise: the receive path as the
  // Olivia modem's own (escapes, dropped control codes) is tested with it.
  explicit Rig(unsigned mode = 102, double centre = 1500.0, ReceiverKind kind = ReceiverKind::Classic) {
    m = MakeOliviaModem(*st, {mode, centre, kind}, cfg);
  }

  // Queues codes (the caller adds -3), starts, and plays the transmission the
  // way the playback thread pulls it: tx_process while the ring is empty and
  // start_prd is set, one ring block at a time. Returns the published audio.
  std::vector<double> Transmit(const std::vector<int32_t>& codes) {
    for (int32_t c : codes) st->CBufer.Push(c);
    m->Start();
    st->start_prd = 1;
    std::vector<double> audio;
    for (int guard = 0; guard < 100000; ++guard) {
      while (st->PBuferG.Empty() && st->start_prd) m->tx_process();
      AudioBlock block;
      if (!st->PBuferG.Pop(block)) break;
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
      m->rx_process(block.data(), kSamplesPerBlock);
    }
    std::vector<int32_t> got;
    int32_t c;
    while (st->Bufer_Olivia.Pop(c)) got.push_back(c);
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

TEST(OliviaConfig, Mode102Is8TonesIn1000Hz) {
  Station st;
  configuration cfg;
  olivia m(st, 102, cfg);
  EXPECT_EQ(m.cur_tones_index, 2);
  EXPECT_EQ(m.cur_bandwidth_index, 3);
  EXPECT_EQ(cfg.tones_index, 2);
  EXPECT_EQ(cfg.bandwidth_index, 3);
  EXPECT_EQ(m.tx_buffer, nullptr);
  m.restart();
  EXPECT_EQ(m.transmitter->ToneCount, 8u);
  EXPECT_EQ(m.transmitter->BandwidthHz, 1000u);
  EXPECT_EQ(m.bandwidth_hz, 875.0);
  EXPECT_EQ(m.tx_buffer_len, 66u);
  EXPECT_EQ(m.transmitter->CarrierFactor, 2.064f);
  EXPECT_EQ(m.transmitter->Modulator.FirstBin, 17u);
  m.tx_init();
  EXPECT_EQ(m.transmitter->CarrierFactor, 2.0625f);
  EXPECT_EQ(m.transmitter->Modulator.FirstBin, 17u);
  EXPECT_EQ(cfg.tx_level_db, -3.0);
}

TEST(OliviaConfig, ModeTable) {
  struct Row {
    unsigned mode;
    uint32_t tones, bandwidth;
  };
  const Row rows[] = {{0, 64, 250},     {93, 64, 250},    {112, 64, 250},   {94, 4, 125},
                      {98, 4, 2000},    {99, 8, 125},     {103, 8, 2000},   {104, 16, 500},
                      {106, 16, 2000},  {107, 32, 1000},  {108, 32, 2000},  {109, 64, 500},
                      {111, 64, 2000}};
  for (const Row& r : rows) {
    Station st;
    configuration cfg;
    olivia m(st, r.mode, cfg);
    m.restart();
    EXPECT_EQ(m.transmitter->ToneCount, r.tones) << "mode " << r.mode;
    EXPECT_EQ(m.transmitter->BandwidthHz, r.bandwidth) << "mode " << r.mode;
    EXPECT_EQ(m.receiver->ToneCount, r.tones) << "mode " << r.mode;
    EXPECT_EQ(cfg.search_margin, 8);
    EXPECT_EQ(cfg.integration_depth, 4);
  }
}

TEST(OliviaConfig, Mode93FollowsTheRecordOnTheNextStep) {
  Rig rig(93);
  EXPECT_EQ(rig.m->transmitter->ToneCount, 64u);
  rig.cfg.tones_index = 3;
  std::vector<double> silence(512, 0.0);
  rig.m->rx_process(silence.data(), 512);
  EXPECT_EQ(rig.m->cur_tones_index, 3);
  EXPECT_EQ(rig.m->transmitter->ToneCount, 16u);
  EXPECT_EQ(rig.m->receiver->ToneCount, 16u);

  Rig fixed(102);  // any other mode keeps its row
  fixed.cfg.tones_index = 3;
  fixed.m->rx_process(silence.data(), 512);
  EXPECT_EQ(fixed.m->transmitter->ToneCount, 8u);
}

TEST(OliviaConfig, RestartTwiceAndDestroyWithoutRestartLeakNothing) {
  Station st;
  configuration cfg;
  { olivia never_started(st, 102, cfg); }
  olivia m(st, 102, cfg);
  m.restart();
  const double* first = m.tx_buffer;
  m.restart();
  EXPECT_NE(m.tx_buffer, nullptr);
  EXPECT_EQ(m.tx_buffer_len, 66u);
  (void)first;  // released by the second restart; the sanitizer run checks it
}

TEST(OliviaReceive, TunesOnFirstCallAndOnFrequencyChange) {
  Rig rig;
  std::vector<double> silence(512, 0.0);
  rig.m->rx_tuned_freq = 0.0;
  rig.m->rx_process(silence.data(), 512);
  EXPECT_EQ(rig.m->receiver->CarrierFactor, 2.064f);
  EXPECT_EQ(rig.m->rx_tuned_freq, 1500.0);
  rig.m->set_freq(1200.0);
  rig.m->rx_process(silence.data(), 512);
  EXPECT_EQ(rig.m->receiver->CarrierFactor, 1.464f);
  EXPECT_EQ(rig.m->receiver->AcceptThreshold, 0.0);
}

TEST(OliviaReceive, SquelchThreshold) {
  Rig rig;
  std::vector<double> silence(512, 0.0);
  sqlonoff = true;
  rig.m->rx_process(silence.data(), 512);
  EXPECT_EQ(rig.m->receiver->AcceptThreshold, 4.0);
  sldrSquelchValue = 500.0;
  rig.m->rx_process(silence.data(), 512);
  EXPECT_EQ(rig.m->receiver->AcceptThreshold, 90.0);
  sqlonoff = false;
  sldrSquelchValue = 5.0;
}

TEST(OliviaReceive, Unescape) {
  Rig rig;
  struct Case {
    bool ext;
    std::vector<int> in, out;
  };
  const Case cases[] = {
      {false, {127, 65}, {127, 65}},
      {true, {127, 72}, {200}},
      {true, {127, 127}, {255}},
      {true, {127, 3}, {131}},
      {true, {65, 127, 0, 66}, {65, 128, 66}},
  };
  for (const Case& c : cases) {
    rig.cfg.ext_charset = c.ext;
    rig.m->escape_pending = 0;
    std::vector<int> got;
    for (int code : c.in) {
      const int m = rig.m->unescape(code);
      if (m != -1) got.push_back(m);
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST(OliviaTransmit, GetTxCharTakesCodesInOrderThenMinusOne) {
  Station st;
  st.CBufer.Push(22);
  st.CBufer.Push(-3);
  EXPECT_EQ(get_tx_char(st), 22);
  EXPECT_EQ(get_tx_char(st), -3);
  EXPECT_EQ(get_tx_char(st), -1);
}

// The whole transmission of "abc": opening markers, five blocks (the first
// carries one code and two NULs, then three codes each), the final
// half-symbol, closing markers and 512 samples of silence.
TEST(OliviaTransmit, WholeTransmissionLayout) {
  Rig rig;
  const std::vector<double> audio = rig.Transmit(WithEnd(kAbcFrame));
  EXPECT_EQ(rig.st->start_prd.load(), 0);
  EXPECT_FALSE(rig.m->stop_tx);
  EXPECT_TRUE(rig.st->CBufer.Empty());

  constexpr size_t kMarkers = 8192, kBlock = 4096, kHalfSymbol = 64;
  const size_t data = 5 * kBlock + kHalfSymbol;
  const size_t total = kMarkers + data + kMarkers + 512;
  // Whole blocks are published; the rest of the trailing silence waits in the
  // staging block and leads the next transmission.
  EXPECT_EQ(audio.size(), total / 512 * 512);
  EXPECT_EQ(static_cast<size_t>(rig.st->markerGL), total % 512);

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
  Rig fixed;  // a modem whose record says -3 dB, as every transmission did before
  const std::vector<double> reference = fixed.Transmit(WithEnd(kAbcFrame));
  EXPECT_EQ(fixed.cfg.tx_level_db.load(), -3.0);
  for (int32_t cdb : {-300, -1000, 0}) {
    SCOPED_TRACE(cdb);
    Rig rig;
    rig.st->tx_level_cdb = cdb;
    const std::vector<double> audio = rig.Transmit(WithEnd(kAbcFrame));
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

// The deep receiver, chosen at build or switched to later on the receiving
// thread, gives the same codes (their low bytes; the upper bits carry
// second choices), escaped 8-bit codes included; switching back restores
// plain codes.
TEST(OliviaLoop, TheDeepReceiverGivesTheFrameBackAndCanBeSwitched) {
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
  Rig built;
  built.m = MakeOliviaModem(*built.st, OliviaSetup{102, 1500.0, ReceiverKind::Deep}, built.cfg);
  Rig switched;
  switched.m->SelectReceiver(ReceiverKind::Deep);
  for (Rig* rx : {&built, &switched}) {
    rx->cfg.ext_charset = true;
    ASSERT_EQ(rx->m->receiver_kind(), ReceiverKind::Deep);
    const std::vector<int32_t> got = rx->Receive(audio);
    EXPECT_TRUE(ContainsRun(low_bytes(got), frame));
    bool any_second_choice = false;
    for (int32_t v : got) any_second_choice = any_second_choice || ReceivedMargin(v) > 0;
    EXPECT_TRUE(any_second_choice);
  }
  switched.m->SelectReceiver(ReceiverKind::Classic);
  EXPECT_EQ(switched.m->receiver_kind(), ReceiverKind::Classic);
  const std::vector<int32_t> plain = switched.Receive(audio);
  EXPECT_TRUE(ContainsRun(plain, frame));
  for (int32_t v : plain) EXPECT_LT(v, 256);
}

}  // namespace
