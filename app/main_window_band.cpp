// The main window's band view and the waterfall's marks of the signals heard: every frame
// event of the station goes to the list of signals heard (app/heard_signals.h), which
// the band view shows, newest first, and each frame is marked on the waterfall where it
// is heard, while it is under way and once it is decoded. A row picked in the view, or a
// mark clicked, brings the station's mode and centre to that signal.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/centre_choice.h"
#include "app/main_window.h"
#include "app/resources/resources.h"
#include "app/station_menus.h"
#include "link/archive.h"
#include "platform/band_view.h"
#include "platform/waterfall.h"

namespace {

constexpr std::size_t kShownTextChars = 300;  // of a row's text, on its line

std::int64_t NowUtcMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "hh:mm:ss" UTC of a time in milliseconds since 1970.
std::string UtcClock(std::int64_t ms) {
  if (ms <= 0) return "";
  const std::int64_t day_s = (ms / 1000) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(day_s / 3600), static_cast<int>(day_s / 60 % 60),
                static_cast<int>(day_s % 60));
  return text;
}

// The text on one line: a space for each run of line breaks, tabs as spaces.
std::string OneLine(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, kShownTextChars)) {
    const bool brk = c == '\r' || c == '\n' || c == '\t';
    if (!brk)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

platform::BandViewTone ToneOf(HeardState state) {
  switch (state) {
    case HeardState::Open:
      return platform::BandViewTone::Open;
    case HeardState::Passed:
      return platform::BandViewTone::Passed;
    case HeardState::Failed:
      return platform::BandViewTone::Failed;
  }
  return platform::BandViewTone::Plain;
}

platform::WaterfallMarkKind MarkKindOf(HeardState state) {
  switch (state) {
    case HeardState::Open:
      break;
    case HeardState::Passed:
      return platform::WaterfallMarkKind::Passed;
    case HeardState::Failed:
      return platform::WaterfallMarkKind::Failed;
  }
  return platform::WaterfallMarkKind::Open;
}

std::vector<platform::BandViewRow> BandRows(const HeardSignals& heard) {
  std::vector<platform::BandViewRow> rows;
  rows.reserve(heard.rows().size());
  for (const HeardSignal& s : heard.rows()) rows.push_back({s.row, BandViewCells(s), ToneOf(s.state)});
  return rows;
}

std::string BandNote(const HeardSignals& heard) {
  if (heard.rows().empty()) return res::kBandNoteEmpty;
  char text[512];
  std::snprintf(text, sizeof text, res::kBandNoteFormat, heard.rows().size());
  return text;
}

}  // namespace

std::vector<std::string> BandViewCells(const HeardSignal& s) {
  char centre[32] = "";
  if (std::isfinite(s.hz)) std::snprintf(centre, sizeof centre, "%.0f", s.hz);
  char snr[32] = "";
  if (s.state != HeardState::Open && std::isfinite(s.snr_db))
    std::snprintf(snr, sizeof snr, "%s%+.1f", s.snr_at_least ? ">= " : "", s.snr_db);
  const char* verdict = s.state == HeardState::Open     ? res::kBandReceiving
                        : s.state == HeardState::Passed ? kVerdictSuccess
                                                        : kVerdictFailure;
  return {UtcClock(s.started_utc_ms), centre, s.mode != 0 ? ModeName(s.mode) : std::string(), snr, verdict,
          OneLine(s.text)};
}

void MainWindow::ShowBandView() {
  platform::BandViewContent content;
  content.title = res::kBandViewTitle;
  content.columns = {res::kBandColumnTime, res::kBandColumnCentre, res::kBandColumnMode,
                     res::kBandColumnSnr,  res::kBandColumnVerdict, res::kBandColumnText};
  // The widest each column shows.
  content.samples = {"00:00:00", "0000", "32/1000", ">= +25.0", kVerdictSuccess};
  content.verdict_column = 4;
  content.note = BandNote(heard_);
  content.icon_svg = res::IconByName("A");
  content.rows = BandRows(heard_);
  content.pick = [this](std::uint64_t row) { PickHeardRow(row); };
  platform::ShowBandView(main_window, content);
  heard_changed_ = false;
}

void MainWindow::NoteHeard(const StationEvent& e) {
  const HeardSignal* row = heard_.Take(e, NowUtcMs());
  if (row == nullptr) return;
  heard_changed_ = true;
  // Marked where it is heard, from its own centre and offset, across its mode's band.
  platform::WaterfallSignalMark mark;
  mark.key = row->mark;
  mark.hz = row->hz;
  mark.width_hz = row->mode != 0 ? ModeBandwidthHz(row->mode) : 0.0;
  mark.kind = MarkKindOf(row->state);
  platform::MarkWaterfallSignal(waterfall, mark);
  // The open marks of pieces of that frame end with it.
  for (const std::uint64_t piece : heard_.merged_marks()) {
    mark.key = piece;
    platform::MarkWaterfallSignal(waterfall, mark);
  }
}

void MainWindow::RefreshBandView() {
  if (!heard_changed_) return;
  heard_changed_ = false;
  platform::SetBandViewRows(main_window, BandRows(heard_), BandNote(heard_));
}

void MainWindow::PickHeardRow(std::uint64_t row) {
  if (const HeardSignal* s = heard_.FindRow(row)) PickSignal(s->mode, s->hz);
}

bool MainWindow::PickMarkedSignal(std::uint64_t mark) {
  const HeardMark* m = mark != 0 ? heard_.FindMark(mark) : nullptr;
  if (m == nullptr) return false;
  PickSignal(m->mode, m->hz);
  return true;
}

// As the mode's menu item and a click on the waterfall do it: the mode first, then the
// centre fitted to the mode's band.
void MainWindow::PickSignal(unsigned mode, double hz) {
  const std::uint16_t command = ModeCommand(mode);
  const bool mode_set = command != 0 && ApplyStationMenuCommand(command, options);
  if (std::isfinite(hz)) options.centre_hz = FitCentre(hz, static_cast<unsigned>(options.mode));
  FitCentreToMode(options);
  PublishSettings();
  SaveOptions();
  CheckStationMenu(main_window, options);
  ShowBand();
  ShowStationState();
  char text[96];
  if (mode_set)
    std::snprintf(text, sizeof text, res::kPickedFormat, ModeName(static_cast<unsigned>(options.mode)).c_str(),
                  options.centre_hz);
  else
    std::snprintf(text, sizeof text, res::kCentreFormat, options.centre_hz);
  SetStatusText(text);
}
