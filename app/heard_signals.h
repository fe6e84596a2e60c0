// What the station hears, signal by signal: the rows of the band view and what the
// waterfall's marks of the signals stand for, from the station's frame events (GUI
// thread).
//
// One row per signal the station core numbers (FrameReport::signal), newest first (by
// the start of its latest frame): the text so far while its frame is open, then its
// message, SNR and verdict. A new frame in the mode of a row whose frame has ended, heard
// within half a tone step of where that row was, takes that row over and moves it to the
// top (a station calling again keeps its row); any other frame gets a row of its own.
// Beyond kMostHeardRows the oldest row goes. Every frame gets a mark key of its own,
// which keeps its mode and place for a click on its mark after its row has moved on.
// Two frames open at one place in one mode are one signal: when one of them ends, the
// other one's row goes (the station core may have numbered a piece of a transmission on
// its own, which it then delivers inside the whole frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "core/station_events.h"

inline constexpr std::size_t kMostHeardRows = 200;
inline constexpr std::size_t kHeardTextBytes = 4096;  // of a row's text, kept
inline constexpr std::size_t kHeardMarksKept = 512;   // frames whose marks a click still finds

enum class HeardState { Open, Passed, Failed };

struct HeardSignal {
  std::uint64_t row = 0;     // the row's number, kept for its life (the band view's key)
  std::uint64_t mark = 0;    // the waterfall mark's key of its latest frame
  std::uint64_t signal = 0;  // the station core's number of its latest frame; 0 not known
  HeardState state = HeardState::Open;
  bool at_centre = true;
  unsigned mode = 0;         // 0 not known
  double hz = std::numeric_limits<double>::quiet_NaN();  // where heard: centre and offset
  bool hz_measured = false;  // from an offset a receiver measured, not the centre alone
  double snr_db = std::numeric_limits<double>::quiet_NaN();
  bool snr_at_least = false;
  std::int64_t started_utc_ms = 0;  // its latest frame's start
  std::string text;          // Windows-1251
};

// A frame's mark: the signal's mode and where it was heard.
struct HeardMark {
  std::uint64_t mark = 0;
  unsigned mode = 0;
  double hz = std::numeric_limits<double>::quiet_NaN();
};

class HeardSignals {
 public:
  // Takes a frame's event (FrameStarted, FrameText, Frame; any other changes nothing);
  // `now_utc_ms` stands for a frame's start that its events do not give. The row it
  // changed; nullptr when none.
  const HeardSignal* Take(const StationEvent& e, std::int64_t now_utc_ms);

  const std::vector<HeardSignal>& rows() const { return rows_; }
  const HeardSignal* FindRow(std::uint64_t row) const;
  const HeardMark* FindMark(std::uint64_t mark) const;
  // The open marks of the rows the latest Take merged into the frame it ended (their
  // marks end with it).
  const std::vector<std::uint64_t>& merged_marks() const { return merged_marks_; }

 private:
  HeardSignal* RowOfFrame(const FrameReport& frame);
  HeardSignal* Begin(const FrameReport& frame, std::int64_t now_utc_ms);
  void Place(HeardSignal& row, const FrameReport& frame);
  void NoteMark(const HeardSignal& row);
  void MergeOpenPieces(const HeardSignal& ended);

  std::vector<HeardSignal> rows_;  // newest first
  std::deque<HeardMark> marks_;
  std::vector<std::uint64_t> merged_marks_;
  std::uint64_t rows_made_ = 0;
  std::uint64_t marks_made_ = 0;
};

// Half the step between a mode's tones, Hz: how near a new frame must be to take a row
// over.
double HeardRowReachHz(unsigned mode);
