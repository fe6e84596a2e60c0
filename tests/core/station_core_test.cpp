// The station core end to end in one process, no threads: one station's core frames a
// text and its transmitter turns it into audio; another station's core hears it with
// its receivers, keeps one record of the frame and tells its listeners.
#include "core/station_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "frame/frame_format.h"
#include "link/link_test_support.h"
#include "sim/olivia_audio.h"

namespace {

StationTime FixedTime() { return StationTime{linktest::FixedTime(), 1709647387045}; }

// One station without threads, and a listener that takes everything it tells.
struct Station {
  explicit Station(const CoreSetup& setup = {}) : core(setup, FixedTime), events(core.events().Listen("test", 1 << 16)) {}

  void Send(const std::string& text) {
    core.send_queue().Put(text);
    core.Tick();
  }
  // The transmission the way the playback thread pulls it: the 16-bit samples played.
  std::vector<int16_t> Play() {
    std::vector<int16_t> out;
    for (;;) {
      core.GenerateTransmitAudio();
      AudioBlock block;
      if (!core.transmit_path().audio.Pop(block)) break;
      for (double x : block) out.push_back(PlaybackSample(x));
    }
    return out;
  }
  // Feeds captured blocks as the driver thread does, with a tick after every block
  // (`each_block` runs before it), then the receivers' longest delay of silence.
  template <class EachBlock>
  void Hear(std::vector<int16_t> audio, EachBlock each_block) {
    audio.resize(audio.size() + static_cast<std::size_t>((core.DecisionDelaySeconds() + 4.0) * kStationRate), 0);
    std::vector<double> block(kSamplesPerBlock);
    for (size_t pos = 0; pos + kSamplesPerBlock <= audio.size(); pos += kSamplesPerBlock) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = CaptureSample(audio[pos + i]);
      core.Receive(block.data(), kSamplesPerBlock);
      each_block(static_cast<double>(pos) / kStationRate);
      core.Tick();
      Take();
    }
  }
  void Hear(const std::vector<int16_t>& audio) {
    Hear(audio, [](double) {});
  }
  void Take() {
    StationEvent e;
    while (events->Pop(e)) {
      kinds.push_back(e.kind);
      if (e.kind == StationEventKind::FrameStarted || e.kind == StationEventKind::FrameText) signals.insert(e.frame.signal);
      if (e.kind == StationEventKind::Frame) frames.push_back(e.frame), frame_at.push_back(core.AudioSeconds());
      if (e.kind == StationEventKind::FrameText) shown += e.text;
      if (e.kind == StationEventKind::FrameStarted) shown.clear();
    }
  }
  int Count(StationEventKind kind) const { return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)); }

  StationCore core;
  std::shared_ptr<ListenerQueue> events;
  std::vector<StationEventKind> kinds;
  std::vector<FrameReport> frames;
  std::vector<double> frame_at;  // the audio heard when each frame was delivered
  std::string shown;  // the open frame's text as a window shows it
  std::set<std::uint64_t> signals;  // the signals of the frame starts and texts told
};

std::vector<int16_t> Sent(const std::string& text, const CoreSetup& setup = {}) {
  Station tx(setup);
  tx.Send(text);
  return tx.Play();
}

// White noise at `snr_db` (in 2500 Hz, against the signal's mean power) over `sent`, cut
// after `keep` of its length and followed by `noise_s` seconds of the same noise alone.
std::vector<int16_t> InNoise(const std::vector<int16_t>& sent, double snr_db, double keep = 1.0, double noise_s = 0.0,
                             unsigned seed = 7) {
  double power = 0.0;
  size_t loud = 0;
  for (int16_t x : sent)
    if (x != 0) power += double(x) * x, ++loud;
  power /= double(std::max<size_t>(loud, 1));
  const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0) / 2500.0 * 4000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<int16_t> out(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(double(sent.size()) * keep));
  out.resize(out.size() + static_cast<size_t>(noise_s * kStationRate), 0);
  for (int16_t& x : out) x = static_cast<int16_t>(std::clamp(std::lround(x + gauss(rng)), -32767L, 32767L));
  return out;
}

const std::string kMixedText =
    "Call UA3ABC, tel. +7 (495) 123-45-67\r\n"
    "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! e-mail: op@example.org\r\n"
    "\xB8\xC9\xFF 73!";

// Each choice of receivers delivers the frame once, with its own context, and a window
// shows its text as it arrived, once: a long frame both receivers have open together and
// a short one the deep receiver has ended before the classic one opens it.
TEST(StationCore, AFrameIsDeliveredOnceWithItsContextWhicheverReceiversHear) {
  for (const std::string& text : {kMixedText, std::string("73")}) {
    SCOPED_TRACE(text);
    const std::vector<int16_t> audio = Sent(text);
    const struct {
      ReceiverChoice choice;
      std::uint8_t heard_by;  // the receivers the record names (the first passing one)
      int duplicates;
    } cases[] = {
        {ReceiverChoice::Both, kHeardByDeep, 1},
        {ReceiverChoice::Deep, kHeardByDeep, 0},
        {ReceiverChoice::Classic, kHeardByClassic, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.choice));
      // The receivers at the centre alone (the band receivers add a version of their own).
      CoreSetup setup{102, 1500.0, c.choice};
      setup.hearing.only_my_centre = true;
      Station rx(setup);
      rx.Hear(audio);
      ASSERT_EQ(rx.frames.size(), 1u);
      const FrameReport& r = rx.frames[0];
      EXPECT_EQ(r.text, text);
      EXPECT_TRUE(r.match);
      EXPECT_EQ(r.mode, 102u);
      EXPECT_EQ(r.centre_hz, 1500.0);
      EXPECT_EQ(r.receivers, c.heard_by);
      EXPECT_NEAR(r.frequency_offset_hz, 0.0, 2.0);
      EXPECT_GT(r.snr_db, 20.0);
      EXPECT_EQ(r.time_utc_ms, 1709647387045);
      EXPECT_EQ(rx.core.duplicate_frames(), static_cast<std::uint64_t>(c.duplicates));
      EXPECT_EQ(rx.Count(StationEventKind::FrameStarted), 1);
      EXPECT_EQ(rx.shown, text);  // the text as it arrived, from one receiver
      // Its start, its text and the frame name one signal.
      EXPECT_EQ(rx.signals, (std::set<std::uint64_t>{r.signal}));
      EXPECT_NE(r.signal, 0u);
      EXPECT_EQ(rx.core.flags().last_frame_passed.load(), 1);
      EXPECT_EQ(rx.core.flags().receiving.load(), 0);
    }
  }
}

// The sender tells a transmission's start, its progress and its end (after the
// hold-off); messages asked for meanwhile go after it, in order.
TEST(StationCore, TheSenderTellsItsTransmissionsAndSendsWaitingMessagesInOrder) {
  Station tx;
  tx.Send("first");
  tx.core.send_queue().Put("second");
  std::vector<int16_t> air = tx.Play();
  tx.core.Tick();
  for (int tick = 0; tick <= FrameSender::kHoldOffTicks + 1; ++tick) tx.core.Tick();
  const std::vector<int16_t> second = tx.Play();
  air.insert(air.end(), second.begin(), second.end());
  for (int tick = 0; tick <= FrameSender::kHoldOffTicks + 1; ++tick) tx.core.Tick();
  tx.Take();
  EXPECT_EQ(tx.Count(StationEventKind::TransmitStarted), 2);
  EXPECT_EQ(tx.Count(StationEventKind::TransmitEnded), 2);
  EXPECT_GE(tx.Count(StationEventKind::TransmitProgress), 1);

  Station rx;
  rx.Hear(air);
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(rx.frames[0].text, "first");
  EXPECT_EQ(rx.frames[1].text, "second");
}

// A transmission that stops part way ends as one failure soon after, whichever of the
// two receivers ends it first; heard whole through the same noise it passes.
TEST(StationCore, ATransmissionCutOffEndsAsOneFailureSoonAfter) {
  const std::string text = "CQ CQ de UA3ABC: the band is open, all stations please answer on this frequency 73";
  const std::vector<int16_t> sent = Sent(text);
  {
    SCOPED_TRACE("whole");
    Station rx;
    rx.Hear(InNoise(sent, -4.0, 1.0, 12.0));
    ASSERT_EQ(rx.frames.size(), 1u);
    EXPECT_TRUE(rx.frames[0].match);
    EXPECT_EQ(rx.frames[0].text, text);
  }
  Station rx;
  const double cut_s = 0.6 * double(sent.size()) / kStationRate;
  double first_at = -1;
  rx.Hear(InNoise(sent, -4.0, 0.6, 100.0), [&](double at) {
    if (first_at < 0 && !rx.frames.empty()) first_at = at;
  });
  ASSERT_EQ(rx.frames.size(), 1u) << "the frame did not end, or the noise made more frames";
  const FrameReport& r = rx.frames[0];
  EXPECT_LT(first_at - cut_s, 25.0);  // the receivers' delays and the lost signal, not 100 s
  EXPECT_FALSE(r.match);
  EXPECT_EQ(r.text.substr(0, 20), text.substr(0, 20));
  EXPECT_LE(r.text.size(), text.size() * 6 / 10 + 40);
  const std::string header = r.entry.substr(0, r.entry.find("\r\n"));
  for (unsigned char c : header) EXPECT_GE(c, 0x20) << "a control byte in the header line";
  EXPECT_EQ(rx.core.flags().receiving.load(), 0);
  EXPECT_EQ(rx.core.flags().last_frame_passed.load(), 0);

  // Cut by the sender ("Стоп"): silence after it. One failure; the station is no longer
  // receiving once the first receiver has ended the frame, though the other follows on.
  Station quiet;
  double delivered_at = -1, receiving_after = -1;
  std::vector<int16_t> stopped(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sent.size() * 6 / 10));
  stopped.resize(stopped.size() + 30 * kStationRate, 0);
  quiet.Hear(stopped, [&](double at) {
    if (delivered_at < 0 && !quiet.frames.empty()) delivered_at = at;
    if (delivered_at >= 0 && receiving_after < 0 && quiet.core.flags().receiving.load() == 0) receiving_after = at;
  });
  ASSERT_EQ(quiet.frames.size(), 1u);
  EXPECT_FALSE(quiet.frames[0].match);
  EXPECT_LE(receiving_after - delivered_at, 0.2);
}

// A retune asked for during a reception waits until the frame is complete, and the
// frame keeps the mode and centre it was heard on.
TEST(StationCore, ARetuneDuringAReceptionChangesNothingOfThatFrame) {
  Station rx;
  const CoreSetup other{104, 1200.0, ReceiverChoice::Both};
  int refused = 0;
  bool applied_during = false;
  rx.Hear(Sent("QTH Moscow, name Ivan, 73"), [&](double) {
    const bool receiving = rx.core.flags().receiving.load() != 0;
    if (!receiving) return;
    if (rx.core.ApplySetup(other)) applied_during = true;
    else ++refused;
  });
  EXPECT_FALSE(applied_during);
  EXPECT_GT(refused, 0);
  ASSERT_EQ(rx.frames.size(), 1u);
  EXPECT_EQ(rx.frames[0].mode, 102u);
  EXPECT_EQ(rx.frames[0].centre_hz, 1500.0);
  EXPECT_TRUE(rx.frames[0].match);
  EXPECT_TRUE(rx.core.ApplySetup(other));
  EXPECT_EQ(rx.core.setup(), other);
  // A frame heard after the retune carries the new context.
  rx.frames.clear();
  rx.Hear(Sent("73", other));
  ASSERT_EQ(rx.frames.size(), 1u);
  EXPECT_EQ(rx.frames[0].mode, 104u);
  EXPECT_EQ(rx.frames[0].centre_hz, 1200.0);
}

// Each frame's start asks for a fresh reading of the rig's dial, and the frame carries the
// reading the keying handed in meanwhile; the state tells every new reading.
TEST(StationCore, AFrameCarriesTheRigsDialReadAfterItsStart) {
  Station rx;
  rx.core.rig_dial().Set({7000000, "USB"});
  std::uint32_t asked_at_start = rx.core.rig_dial().Requests();
  bool answered = false;
  rx.Hear(Sent("CQ CQ"), [&](double) {
    // The keying's part: a request seen, the rig read.
    if (!answered && rx.core.rig_dial().Requests() != asked_at_start) {
      rx.core.rig_dial().Set({14072500, "PKTUSB"});
      answered = true;
    }
  });
  EXPECT_TRUE(answered);
  ASSERT_EQ(rx.frames.size(), 1u);
  EXPECT_EQ(rx.frames[0].dial.hz, 14072500);
  EXPECT_EQ(rx.frames[0].dial.mode, "PKTUSB");
  EXPECT_EQ(rx.frames[0].rf_hz(), 14074000.0);
  // Without a rig (no CAT) the frame's dial is not known.
  rx.core.rig_dial().Set({});
  rx.frames.clear();
  rx.Hear(Sent("73"));
  ASSERT_EQ(rx.frames.size(), 1u);
  EXPECT_EQ(rx.frames[0].dial.hz, 0);
  EXPECT_EQ(rx.frames[0].rf_hz(), 0.0);
}

// A listener that never reads fills only its own queue: the station goes on and every
// other listener hears everything; its drops are counted.
TEST(StationCore, AListenerThatNeverReadsHoldsUpNothing) {
  Station rx;
  const auto stuck = rx.core.events().Listen("stuck", 4);
  rx.Hear(Sent("one"));
  rx.Hear(Sent("two"));
  ASSERT_EQ(rx.frames.size(), 2u);
  EXPECT_EQ(stuck->Waiting(), 4u);
  EXPECT_GT(stuck->Dropped(), 0u);
  EXPECT_EQ(rx.events->Dropped(), 0u);
}

// Frames placed otherwise than our transmitter places them (an idle block first, the
// start marker at each place of a block, two frames in one transmission): the default
// receivers lose none that the classic receiver reads.
TEST(StationCore, TheDefaultReceiversHearFramesPlacedOtherwise) {
  const auto frame = [](const std::string& text) {
    const std::vector<int32_t> f = linktest::Frame(text);
    return f;
  };
  const struct {
    const char* name;
    std::vector<int32_t> codes;
    std::vector<std::string> texts;
  } cases[] = {
      {"an idle block first", linktest::Concat({{0, 0, 0, 0}, frame("idle block first")}), {"idle block first"}},
      {"marker at a block's second place", linktest::Concat({{0, 0}, frame("second place")}), {"second place"}},
      {"marker at a block's third place", linktest::Concat({{0, 0, 0}, frame("third place")}), {"third place"}},
      {"text before the frame", linktest::Concat({{'h', 'e', 'l', 'l', 'o', ' '}, frame("after text")}), {"after text"}},
      {"two frames", linktest::Concat({frame("first of two"), frame("second of two")}),
       {"first of two", "second of two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OliviaAudio made = MakeStationAudio(c.codes, 102, 1500.0);
    std::vector<int16_t> audio;
    for (double x : made.Samples) audio.push_back(static_cast<int16_t>(std::lround(x * 32767.0)));
    for (ReceiverChoice choice : {ReceiverChoice::Classic, ReceiverChoice::Both}) {
      Station rx(CoreSetup{102, 1500.0, choice});
      rx.Hear(audio);
      std::vector<std::string> passed;
      for (const FrameReport& f : rx.frames)
        if (f.match) passed.push_back(f.text);
      EXPECT_EQ(passed, c.texts) << (choice == ReceiverChoice::Both ? "both" : "classic");
    }
  }
}

}  // namespace

namespace {

// Transmissions mixed on one channel: each `gain` times its own level, from `start_s`,
// in white noise that puts the first at `snr_db` (2500 Hz).
struct Track {
  std::vector<int16_t> audio;
  double start_s = 0;
  double gain = 1;
};
std::vector<int16_t> Mixed(const std::vector<Track>& tracks, double snr_db, unsigned seed = 11) {
  std::size_t length = 0;
  for (const Track& t : tracks)
    length = std::max(length, static_cast<std::size_t>(t.start_s * kStationRate) + t.audio.size());
  std::vector<double> sum(length + kStationRate, 0.0);
  for (const Track& t : tracks) {
    const auto at = static_cast<std::size_t>(t.start_s * kStationRate);
    for (std::size_t i = 0; i < t.audio.size(); ++i) sum[at + i] += t.gain * t.audio[i];
  }
  double power = 0.0;
  std::size_t loud = 0;
  for (int16_t x : tracks.front().audio)
    if (x != 0) power += double(x) * x, ++loud;
  power *= tracks.front().gain * tracks.front().gain / double(std::max<std::size_t>(loud, 1));
  const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0) / 2500.0 * 4000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  std::vector<int16_t> out(sum.size());
  for (std::size_t i = 0; i < sum.size(); ++i)
    out[i] = static_cast<int16_t>(std::clamp(std::lround(sum[i] + gauss(rng)), -32767L, 32767L));
  return out;
}

CoreSetup SentAt(unsigned mode, double centre_hz) { return CoreSetup{mode, centre_hz, ReceiverChoice::Classic}; }

const FrameReport* Passed(const Station& s, const std::string& text) {
  for (const FrameReport& f : s.frames)
    if (f.match && f.text == text) return &f;
  return nullptr;
}

}  // namespace

// Two framed messages at once, 1000 and 2100 Hz, the second 2 s later: each to its own
// record with its heard centre, each delivered once it ended, not after the other.
TEST(StationCoreWholeBand, TwoTransmissionsAtOnceEachToItsOwnRecord) {
  const std::string first = "first at 1000 Hz de R1ABC, tel. +7 495 123-45-67";
  const std::string second = "second at 2100 de R2XYZ";
  const std::vector<int16_t> a = Sent(first, SentAt(102, 1000.0)), b = Sent(second, SentAt(102, 2100.0));
  Station rx;
  rx.Hear(Mixed({{a, 0.5, 0.7}, {b, 2.5, 0.7}}, 0.0));
  ASSERT_EQ(rx.frames.size(), 2u);
  const FrameReport* fa = Passed(rx, first);
  const FrameReport* fb = Passed(rx, second);
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_NEAR(fa->heard_hz(), 1000.0, 3.0);
  EXPECT_NEAR(fb->heard_hz(), 2100.0, 3.0);
  EXPECT_NEAR(fb->centre_hz, 2100.0, 3.0);
  EXPECT_EQ(fa->mode, 102u);
  EXPECT_EQ(fb->mode, 102u);
  EXPECT_NE(fa->signal, fb->signal);
  EXPECT_TRUE(fa->at_centre);   // within the centre receivers' ±500 Hz
  EXPECT_FALSE(fb->at_centre);  // away from it
  // Each comes out within seconds of its own end, not held for the other.
  for (std::size_t i = 0; i < rx.frames.size(); ++i) {
    const bool is_first = rx.frames[i].text == first;
    EXPECT_LT(rx.frame_at[i], (is_first ? 0.5 + a.size() / double(kStationRate) : 2.5 + b.size() / double(kStationRate)) + 3.0);
  }
}

// What the whole band hears that a station at its centre alone does not: a station
// 650 Hz below the centre, a signal in another mode (reported in its own), a -10 dB
// signal 300 Hz clear of a +20 dB one; only_my_centre keeps the centre's ±500 Hz.
TEST(StationCoreWholeBand, HearsAwayFromTheCentreAndInOtherModes) {
  const std::string text = "QTH Tver, op Ivan 73";
  const std::string strong = "the loud one, +20 dB";
  const struct {
    const char* what;
    std::vector<Track> tracks;
    double snr_db;
    bool only_my_centre;
    unsigned heard_mode;  // 0: not heard
    double heard_hz;
  } cases[] = {
      {"650 Hz below", {{Sent(text, SentAt(102, 850.0)), 0.5, 1.0}}, 0.0, false, 102, 850.0},
      {"16/500 at the centre", {{Sent(text, SentAt(104, 1500.0)), 0.5, 1.0}}, 0.0, false, 104, 1500.0},
      {"8/250 up the band", {{Sent(text, SentAt(100, 3200.0)), 0.5, 1.0}}, 0.0, false, 100, 3200.0},
      {"-10 dB beside +20 dB",
       {{Sent(text, SentAt(102, 2300.0)), 0.5, std::pow(10.0, -1.5)}, {Sent(strong, SentAt(102, 1000.0)), 0.3, 1.0}},
       -10.0, false, 102, 2300.0},
      {"only my centre: 650 Hz below", {{Sent(text, SentAt(102, 850.0)), 0.5, 1.0}}, 0.0, true, 0, 0},
      {"only my centre: 16/500", {{Sent(text, SentAt(104, 1500.0)), 0.5, 1.0}}, 0.0, true, 0, 0},
      {"only my centre: 400 Hz above", {{Sent(text, SentAt(102, 1900.0)), 0.5, 1.0}}, 0.0, true, 102, 1900.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CoreSetup setup;
    setup.hearing.only_my_centre = c.only_my_centre;
    Station rx(setup);
    rx.Hear(Mixed(c.tracks, c.snr_db));
    const FrameReport* f = Passed(rx, text);
    for (const FrameReport& other : rx.frames) {
      if (other.match) {
        EXPECT_TRUE(other.text == text || other.text == strong) << other.text;
      }
    }
    if (c.heard_mode == 0) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mode, c.heard_mode);
    EXPECT_NEAR(f->heard_hz(), c.heard_hz, 3.0);
    EXPECT_EQ(f->at_centre, c.heard_mode == 102 && std::abs(c.heard_hz - 1500.0) <= 500.0);
    // Every frame of the signal is told under one number, its text from one receiver.
    EXPECT_EQ(std::count_if(rx.frames.begin(), rx.frames.end(), [&](const FrameReport& o) { return o.signal == f->signal; }), 1);
  }
}
