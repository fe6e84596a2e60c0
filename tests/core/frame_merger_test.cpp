/*
 * Feeds a FrameMerger hand-written receptions and checks which frames come out, and when. A table
 * row of Heard values becomes a report and a place, which Merge adds to the merger at their
 * completion times while it polls for settled frames on a simulated audio clock. Expected strings
 * therefore pin down text, pass or fail, order and delivery time together. No audio is decoded, so
 * timing and overlap come entirely from the numbers in the rows.
 */
#include "core/frame_merger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One receiver's version of a frame. The rows fill it by position, so the order of the fields
// matters; whatever a row leaves out keeps the default, which describes a passing or failing copy
// from the deep receiver at 1500 Hz in mode 102.
struct Heard {
  const char* text;
  bool match;
  double start_s, end_s;  // its audio
  double at_s;            // when its receiver completed it
  // Goes into the report as the receiver's bit and, for a centre receiver, also serves as its
  // channel in PlaceOf.
  std::uint8_t receiver = kHeardByDeep;
  FrameEnd end = FrameEnd::Checked;
  double snr_db = 0.0;
  // Where it was heard: by a band receiver (else one at the station's centre), the
  // mode's number, tones' bandwidth and the centre heard.
  bool band = false;
  unsigned mode = 102;
  double bandwidth_hz = 1000;
  double heard_hz = 1500;
  bool at_centre = true;
};

FrameReport ReportOf(const Heard& h) {
  FrameReport r;
  r.text = h.text;
  // Not a real check value, just a hash cut to 16 bits: equal texts get equal values, which is
  // what two copies of one frame need.
  r.crc = static_cast<std::uint16_t>(std::hash<std::string>{}(r.text));
  r.match = h.match;
  r.receivers = h.receiver;
  r.end = h.end;
  r.snr_db = h.snr_db;
  r.mode = h.mode;
  r.at_centre = h.at_centre;
  return r;
}

FramePlace PlaceOf(const Heard& h) {
  FramePlace p;
  // Band receivers get one bit per mode from bit 8 up, clear of the 8-bit receiver values: mode
  // 102 gives 102 % 32 = 6, so bit 14, and mode 105 gives bit 17. Modes 32 apart would share a
  // bit.
  p.channel = h.band ? std::uint64_t{1} << (8 + h.mode % 32) : h.receiver;
  p.centre_receiver = !h.band;
  p.at_centre = h.at_centre;
  p.heard_hz = h.heard_hz;
  // A quarter of the bandwidth: 250 Hz for 1000 Hz tones, 125 Hz for 500 Hz.
  p.near_hz = h.bandwidth_hz / 4;
  p.bandwidth_hz = h.bandwidth_hz;
  return p;
}

// Runs the frames through a merger (failing frames held 3 s, blocks of 0.5 s), taking
// out what is settled every 0.1 s of audio up to `until_s`; what came out, as
// "text+@time" (passed) or "text-@time".
std::vector<std::string> Merge(const std::vector<Heard>& heard, double until_s, FrameMerger& merger) {
  std::vector<std::string> out;
  std::size_t next = 0;
  // Time is computed from a whole tick count, so rounding errors do not add up over the run.
  for (int tick = 0; tick * 0.1 <= until_s; ++tick) {
    const double now = tick * 0.1;
    // Stops at the first frame not yet due, so `heard` must be sorted by at_s. The 1e-9 keeps a
    // frame due exactly on a tick from slipping to the next one through rounding.
    while (next < heard.size() && heard[next].at_s <= now + 1e-9) {
      merger.Add(ReportOf(heard[next]), heard[next].start_s, heard[next].end_s, now, PlaceOf(heard[next]));
      ++next;
    }
    FrameReport r;
    // Drained until empty, since one settled frame can release others behind it in the same tick.
    // The small slack lets a hold that ends on this tick count as over: 5.1 + 3.0 comes out as
    // @8.1, not @8.2.
    while (merger.Next(r, now + 1e-6)) {
      char at[32];
      std::snprintf(at, sizeof at, "@%.1f", now);
      out.push_back(r.text + (r.match ? "+" : "-") + at);
    }
  }
  return out;
}

TEST(FrameMerger, KeepsOneFramePerTransmission) {
  const std::uint8_t kClassic = kHeardByClassic;
  // The times in `out` show the hold at work. A failing frame goes 3 s after it was added, and a
  // failing copy that takes its place starts the hold anew: "abx" completed at 6.0 replaces "ab"
  // from 4.1 and leaves at 9.0, not 7.1. A passing copy ends the wait at once. `duplicates` counts
  // extra copies of a passed frame, `replaced` the failing versions given up for a better one.
  const struct {
    const char* name;
    std::vector<Heard> heard;
    std::vector<std::string> out;
    int duplicates, replaced;
  } cases[] = {
      {"a passing frame goes at once; the other receiver's copy is a duplicate",
       {{"abc", true, 1, 5, 5.1}, {"abc", true, 1.2, 5.2, 7.2, kClassic}},
       {"abc+@5.1"}, 1, 0},
      {"a failing frame waits; the other receiver's passing copy replaces it",
       {{"abx", false, 1, 5, 5.1}, {"abc", true, 1.1, 5.1, 7.1, kClassic}},
       {"abc+@7.1"}, 0, 1},
      {"a failing frame alone goes after the hold",
       {{"abx", false, 1, 5, 5.1}},
       {"abx-@8.1"}, 0, 0},
      {"of two failing copies the one with its check digits is kept",
       {{"ab", false, 1, 4, 4.1, kHeardByDeep, FrameEnd::SignalLost}, {"abx", false, 1, 5, 6.0, kClassic}},
       {"abx-@9.0"}, 0, 1},
      {"of two failing checked copies the stronger is kept",
       {{"abx", false, 1, 5, 5.1, kHeardByDeep, FrameEnd::Checked, -9.0}, {"aby", false, 1, 5, 7.0, kClassic,
                                                                          FrameEnd::Checked, -7.0}},
       {"aby-@10.0"}, 0, 1},
      {"a passing copy after the failing one went out is a frame of its own",
       {{"abx", false, 1, 5, 5.1}, {"abc", true, 1, 5, 9.0, kClassic}},
       {"abx-@8.1", "abc+@9.0"}, 0, 0},
      {"a later frame waits behind an earlier failing one still held: order kept",
       {{"one", false, 1, 3, 3.1}, {"two", true, 6, 9, 9.1}},
       {"one-@6.1", "two+@9.1"}, 0, 0},
      {"one receiver's frames are never merged with each other",
       {{"abx", false, 1, 5, 5.1}, {"abc", true, 1.1, 5.1, 5.2}},
       {"abx-@8.1", "abc+@8.1"}, 0, 0},
      {"the same text sent again later is a second frame",
       {{"abc", true, 1, 5, 5.1}, {"abc", true, 20, 24, 24.1}},
       {"abc+@5.1", "abc+@24.1"}, 0, 0},
      {"two frames of one transmission back to back stay two",
       {{"one", true, 1, 3, 3.1}, {"one", true, 1.1, 3.1, 5.1, kClassic}, {"two", false, 3.1, 6, 6.1},
        {"two", true, 3.2, 6.1, 8.1, kClassic}},
       {"one+@3.1", "two+@8.1"}, 1, 1},
      {"a failing frame back to back after a passing one is not replaced by it",
       {{"one", true, 1, 3, 3.1}, {"twx", false, 3.1, 6, 6.1, kClassic}},
       {"one+@3.1", "twx-@9.1"}, 0, 0},
      {"a failing piece inside a passing frame is dropped",
       {{"ne", false, 2, 3, 3.1}, {"one", true, 1, 3, 5.1, kClassic}},
       {"one+@5.1"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new merger for each row, so its counters start from zero and no frame carries over.
    FrameMerger merger(3.0, 0.5);
    EXPECT_EQ(Merge(c.heard, 30.0, merger), c.out);
    EXPECT_EQ(merger.duplicates(), static_cast<std::uint64_t>(c.duplicates));
    EXPECT_EQ(merger.replaced(), static_cast<std::uint64_t>(c.replaced));
    // The run lasts 30 s, well past the latest hold, so nothing may be left inside.
    EXPECT_FALSE(merger.Holding());
  }
}

// A passing copy that joins a frame still held adds its receiver to the record.
TEST(FrameMerger, AJoiningCopyAddsItsReceiver) {
  FrameMerger merger(3.0, 0.5);
  // This failing frame keeps "two" queued behind it. Next is not called between the Adds, so both
  // are still in the merger when the second copy of "two" arrives; had "two" been taken out
  // already, its record could no longer gain a receiver.
  merger.Add(ReportOf({"one", false, 1, 3, 3.0}), 1, 3, 3.0);
  merger.Add(ReportOf({"two", true, 4, 6, 6.0}), 4, 6, 6.0);
  merger.Add(ReportOf({"two", true, 4, 6, 6.5, kHeardByClassic}), 4, 6, 6.5);
  merger.Settle();
  FrameReport a, b;
  ASSERT_TRUE(merger.Next(a, 6.5));
  ASSERT_TRUE(merger.Next(b, 6.5));
  EXPECT_EQ(a.text, "one");
  EXPECT_EQ(b.text, "two");
  // Both receivers' bits are set in the one record, and the joining copy still counts as a
  // duplicate.
  EXPECT_EQ(b.receivers, kHeardByDeep | kHeardByClassic);
  EXPECT_EQ(merger.duplicates(), 1u);
}

// Without a hold (one receiver) every frame goes at once, failing or not.
TEST(FrameMerger, WithoutAHoldEveryFrameGoesAtOnce) {
  // Built without arguments, so with no hold: the failing "abx" leaves at 5.1, the tick it was
  // added, where a 3 s hold would give 8.1.
  FrameMerger merger;
  EXPECT_EQ(Merge({{"abx", false, 1, 5, 5.1}, {"abc", true, 7, 9, 9.1}}, 10.0, merger),
            (std::vector<std::string>{"abx-@5.1", "abc+@9.1"}));
}

}  // namespace

// Receivers all over the band: versions of one frame are heard at one place in one mode;
// a signal read in a wrong mode never stands beside the right one; frames elsewhere in
// the band do not wait on each other.
TEST(FrameMerger, KeepsOneFramePerPlaceAndMode) {
  // Band receivers: 8/1000 (102), 16/1000 (105) and 8/500 (101), and the centre's own.
  const auto band = [](const char* text, bool match, double start_s, double end_s, double at_s, unsigned mode,
                       double heard_hz, double bandwidth_hz = 1000, bool at_centre = false) {
    // The remaining fields start from their defaults. The receiver stays kHeardByDeep, but PlaceOf
    // ignores it for a band frame and takes the channel from the mode.
    Heard h{text, match, start_s, end_s, at_s};
    h.band = true;
    h.mode = mode;
    h.heard_hz = heard_hz;
    h.bandwidth_hz = bandwidth_hz;
    h.at_centre = at_centre;
    return h;
  };
  // Place and mode decide here which versions compete. In the row with two failing versions, "cut"
  // wins though it lost its signal and is 5 dB weaker: being in the station's mode at its centre
  // outweighs the check digits. In the last row, 600 Hz with 500 Hz of tones covers 350 to 850 Hz
  // and 1500 Hz with 1000 Hz covers 1000 to 2000 Hz, so both frames stand.
  const struct {
    const char* name;
    std::vector<Heard> heard;
    std::vector<std::string> out;
  } cases[] = {
      {"the centre's deep receiver and the band's of its mode: one frame",
       {{"msg", true, 1.0, 9.0, 9.1}, band("msg", true, 1.0, 9.0, 9.2, 102, 1502, 1000, true)},
       {"msg+@9.1"}},
      {"the same text at two places: two stations, two frames",
       {band("cq", true, 1.0, 5.0, 5.1, 102, 1000), band("cq", true, 1.5, 5.0, 5.1, 102, 2200)},
       {"cq+@5.1", "cq+@5.1"}},
      {"the same place in another mode: failing, dropped for the passing one",
       {band("zz", false, 1.2, 8.0, 8.1, 105, 1500), {"msg", true, 1.0, 9.0, 9.1}},
       {"msg+@9.1"}},
      {"a wrong mode's failing frame after the passing one went out: dropped",
       {{"msg", true, 1.0, 9.0, 9.1}, band("zz", false, 1.2, 9.5, 9.6, 105, 1500)},
       {"msg+@9.1"}},
      {"two failing versions in two modes: the one in the station's mode at its centre",
       {band("zz", false, 1.2, 6.0, 6.1, 101, 1500, 500, false), {"cut", false, 1.0, 6.0, 6.1, kHeardByDeep,
                                                                  FrameEnd::SignalLost, -5.0}},
       {"cut-@9.1"}},
      {"a passing frame elsewhere does not wait behind a failing one held",
       {{"cut", false, 1.0, 6.0, 6.1, kHeardByDeep, FrameEnd::SignalLost}, band("far", true, 2.0, 6.5, 6.6, 102, 2800)},
       {"far+@6.6", "cut-@9.1"}},
      {"another mode whose band does not overlap: both",
       {band("a", true, 1.0, 6.0, 6.1, 101, 600, 500), band("b", false, 1.0, 6.0, 6.1, 102, 1500)},
       {"a+@6.1", "b-@9.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameMerger merger(3.0, 0.5);
    EXPECT_EQ(Merge(c.heard, 20.0, merger), c.out);
  }
}
