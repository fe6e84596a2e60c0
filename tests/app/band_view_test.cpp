// The band view and the signals' marks: the signals heard kept one row each from the
// station's frame events (many at once, their texts interleaved), newest first, a row
// taken over by a new frame of the same station; the lower pane and the status bar keep
// to the station's own centre; a row picked with the mouse or Enter, and a mark clicked
// on the waterfall, bring the station's mode and centre to that signal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/heard_signals.h"
#include "app/resources/resources.h"
#include "app_test_util.h"
#include "modem/mode_catalogue.h"
#include "platform/band_view.h"
#include "platform/waterfall.h"

namespace {

using apptest::W;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

unsigned ModeNumber(const std::string& name) {
  for (const ModeInfo& m : ModeCatalogue())
    if (m.in_menu && m.Name() == name) return m.number;
  ADD_FAILURE() << "no mode " << name;
  return 0;
}

// A frame event as the station core gives it: its signal, mode, centre and offset, and
// whether it is at the station's own centre.
StationEvent Event(StationEventKind kind, std::uint64_t signal, const std::string& mode, double centre_hz,
                   bool at_centre, const std::string& text = "", double offset_hz = kNaN) {
  StationEvent e;
  e.kind = kind;
  e.text = text;
  e.frame.signal = signal;
  e.frame.mode = ModeNumber(mode);
  e.frame.centre_hz = centre_hz;
  e.frame.frequency_offset_hz = offset_hz;
  e.frame.at_centre = at_centre;
  return e;
}

StationEvent Ended(std::uint64_t signal, const std::string& mode, double centre_hz, bool at_centre,
                   const std::string& text, bool passed, double offset_hz, double snr_db, bool at_least = false) {
  StationEvent e = Event(StationEventKind::Frame, signal, mode, centre_hz, at_centre, "", offset_hz);
  e.frame.text = text;
  e.frame.match = passed;
  e.frame.snr_db = snr_db;
  e.frame.snr_at_least = at_least;
  e.frame.started_utc_ms = 1699920000000 + 3600000 * 5 + 60000 * 7 + 9000;  // 05:07:09 UTC
  return e;
}

// The cells of the rows, top first: centre, mode, SNR, verdict, text.
std::vector<std::vector<std::string>> Shown(const std::vector<platform::BandViewRow>& rows) {
  std::vector<std::vector<std::string>> shown;
  for (const platform::BandViewRow& r : rows) shown.push_back({r.cells.begin() + 1, r.cells.end()});
  return shown;
}

TEST(HeardSignals, RowsPerSignalTakenOverByTheSameStationTextKeptAndMarksRemembered) {
  HeardSignals heard;
  EXPECT_EQ(heard.Take(Event(StationEventKind::Notice, 1, "8/1000", 1500, true), 0), nullptr);
  // A frame whose start was not seen (its events dropped) gets a row all the same.
  const HeardSignal* lone = heard.Take(Event(StationEventKind::FrameText, 7, "8/1000", 1500, true, "ab"), 42000);
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(lone->state, HeardState::Open);
  EXPECT_EQ(lone->started_utc_ms, 42000);
  EXPECT_EQ(lone->text, "ab");
  const std::uint64_t first_mark = lone->mark;
  heard.Take(Ended(7, "8/1000", 1500, true, "abc", true, 4.0, 3.0), 0);
  ASSERT_EQ(heard.rows().size(), 1u);
  EXPECT_EQ(heard.rows()[0].hz, 1504.0);
  // The same station again (half a tone step of 8/1000 is 62.5 Hz): its row, its measured
  // place kept while the new frame says only the centre; another mode, or farther, a row of
  // its own.
  heard.Take(Event(StationEventKind::FrameStarted, 8, "8/1000", 1500, true), 50000);
  heard.Take(Event(StationEventKind::FrameStarted, 9, "16/1000", 1500, false), 50000);
  heard.Take(Event(StationEventKind::FrameStarted, 10, "8/1000", 1570, false), 50000);
  ASSERT_EQ(heard.rows().size(), 3u);
  EXPECT_EQ(heard.rows()[2].signal, 8u);
  EXPECT_EQ(heard.rows()[2].hz, 1504.0);
  EXPECT_EQ(heard.rows()[2].state, HeardState::Open);
  EXPECT_TRUE(heard.rows()[2].text.empty());
  EXPECT_NE(heard.rows()[2].mark, first_mark);
  // The mark of the earlier frame still says where that frame was.
  ASSERT_NE(heard.FindMark(first_mark), nullptr);
  EXPECT_EQ(heard.FindMark(first_mark)->hz, 1504.0);
  EXPECT_EQ(heard.FindMark(first_mark)->mode, 102u);
  EXPECT_EQ(heard.FindMark(999), nullptr);
  EXPECT_EQ(heard.FindRow(heard.rows()[0].row)->signal, 10u);

  // A row's text is kept up to its bound; the oldest rows go beyond theirs.
  heard.Take(Event(StationEventKind::FrameText, 10, "8/1000", 1570, false, std::string(kHeardTextBytes + 10, 'x')), 0);
  EXPECT_EQ(heard.rows()[0].text.size(), kHeardTextBytes);
  for (std::uint64_t s = 100; s < 100 + kMostHeardRows; ++s)
    heard.Take(Event(StationEventKind::FrameStarted, s, "8/1000", 500.0 + static_cast<double>(s) * 10, false), 0);
  EXPECT_EQ(heard.rows().size(), kMostHeardRows);
  EXPECT_EQ(heard.rows().back().signal, 100u);
}

// One receiver's frame cut by a start marker in its data opens a frame numbered on its
// own, which the core then delivers inside the other receiver's whole frame: once that
// frame ends, no open row is left at its place; a frame elsewhere or in another mode stays.
TEST(HeardSignals, AnOpenPieceAtTheSamePlaceAndModeGoesWithTheFrameThatEnds) {
  HeardSignals heard;
  heard.Take(Event(StationEventKind::FrameStarted, 5, "8/1000", 1500, true), 0);
  const std::uint64_t piece_mark =
      heard.Take(Event(StationEventKind::FrameStarted, 6, "8/1000", 1500, true), 0)->mark;
  heard.Take(Event(StationEventKind::FrameStarted, 7, "16/1000", 1500, false), 0);
  heard.Take(Event(StationEventKind::FrameStarted, 8, "8/1000", 1700, false), 0);
  const HeardSignal* ended = heard.Take(Ended(5, "8/1000", 1500, true, "whole", true, 1.5, 6.0), 0);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->signal, 5u);
  EXPECT_EQ(ended->text, "whole");
  EXPECT_EQ(heard.merged_marks(), std::vector<std::uint64_t>{piece_mark});
  std::vector<std::uint64_t> left;
  for (const HeardSignal& r : heard.rows()) left.push_back(r.signal);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{8, 7, 5}));
  heard.Take(Event(StationEventKind::FrameText, 8, "8/1000", 1700, false, "x"), 0);
  EXPECT_TRUE(heard.merged_marks().empty());
}

TEST(HeardSignals, CellsSayTheTimeUtcCentreModeSnrVerdictAndTextOnOneLine) {
  HeardSignals heard;
  heard.Take(Event(StationEventKind::FrameStarted, 1, "8/1000", 1500, true), 1700000000000);  // 22:13:20 UTC
  EXPECT_EQ(BandViewCells(heard.rows()[0]),
            (std::vector<std::string>{"22:13:20", "1500", "8/1000", "", W("Приём…"), ""}));
  heard.Take(Ended(1, "8/1000", 1500, true, "CQ\r\n\r\nde\tUA3", false, -2.6, 25.0, true), 0);
  EXPECT_EQ(BandViewCells(heard.rows()[0]),
            (std::vector<std::string>{"05:07:09", "1497", "8/1000", ">= +25.0", W("Ошибка"), "CQ de UA3"}));
  heard.Take(Ended(2, "32/1000", 700, false, "x", true, kNaN, -11.04), 0);
  EXPECT_EQ(BandViewCells(heard.rows()[0]),
            (std::vector<std::string>{"05:07:09", "700", "32/1000", "-11.0", W("Успешно"), "x"}));
}

QTableView* BandTable() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("band_view") && w->isVisible())
      return w->findChild<QTableView*>(QStringLiteral("band_table"));
  return nullptr;
}

class BandViewWindow : public ::testing::Test, public apptest::WindowFixture {
 protected:
  void SetUp() override { ASSERT_NE(Create(), nullptr); }
  void Publish(const StationEvent& e) { core->events().Publish(e); }
  platform::BandViewState View() { return platform::GetBandViewState(window.main_window); }
};

// Many signals at once, their frames' texts interleaved, most not at the station's centre:
// each its own row, newest first; the lower pane and the status bar show only the one at
// the centre; picks go to each signal's mode and centre.
TEST_F(BandViewWindow, ManySignalsAtOnceKeepTheirRowsAndThePaneKeepsToTheCentre) {
  ASSERT_EQ(Command(kCmdBandView), 1);
  ASSERT_TRUE(View().open);
  EXPECT_TRUE(View().rows.empty());
  EXPECT_EQ(View().note, res::kBandNoteEmpty);

  platform::SetWindowText(window.receive_pane, "before");
  window.SetStatusText("status before");
  Publish(Event(StationEventKind::FrameStarted, 11, "16/500", 1000, false));
  Publish(Event(StationEventKind::FrameStarted, 12, "8/250", 2100, false));
  Publish(Event(StationEventKind::FrameText, 11, "16/500", 1000, false, "AB"));
  Publish(Event(StationEventKind::FrameText, 12, "8/250", 2100, false, "xy"));
  Publish(Event(StationEventKind::FrameText, 11, "16/500", 1000, false, "C"));
  Publish(Event(StationEventKind::FrameText, 12, "8/250", 2100, false, "z"));
  window.TakeStationEvents();
  EXPECT_EQ(platform::GetWindowText(window.receive_pane), "before");  // untouched by them
  Publish(Event(StationEventKind::FrameStarted, 13, "8/1000", 1500, true));
  Publish(Event(StationEventKind::FrameText, 13, "8/1000", 1500, true, "own"));
  Publish(Event(StationEventKind::FrameText, 11, "16/500", 1000, false, "D"));
  window.TakeStationEvents();
  const std::string receiving = W("Приём…");
  EXPECT_EQ(Shown(View().rows), (std::vector<std::vector<std::string>>{{"1500", "8/1000", "", receiving, "own"},
                                                                        {"2100", "8/250", "", receiving, "xyz"},
                                                                        {"1000", "16/500", "", receiving, "ABCD"}}));
  EXPECT_EQ(platform::GetWindowText(window.receive_pane), "own");

  // Their frames end: verdicts, offsets and SNR in their rows, in the same order; the
  // status bar and the pane are the centre's alone.
  Publish(Ended(11, "16/500", 1000, false, "ABCD", true, 3.2, -4.5));
  Publish(Ended(12, "8/250", 2100, false, "xyz!", false, -1.0, 25.0, true));
  window.TakeStationEvents();
  EXPECT_EQ(Shown(View().rows),
            (std::vector<std::vector<std::string>>{{"1500", "8/1000", "", receiving, "own"},
                                                   {"2099", "8/250", ">= +25.0", W("Ошибка"), "xyz!"},
                                                   {"1003", "16/500", "-4.5", W("Успешно"), "ABCD"}}));
  EXPECT_EQ(View().rows[2].tone, platform::BandViewTone::Passed);
  EXPECT_EQ(platform::GetWindowText(window.receive_pane), "own");
  EXPECT_EQ(platform::GetWindowText(window.status_bar), "status before");
  Publish(Ended(13, "8/1000", 1500, true, "own text", true, 0.4, 12.0));
  window.TakeStationEvents();
  EXPECT_EQ(platform::GetWindowText(window.receive_pane), "own text");
  EXPECT_EQ(platform::GetWindowText(window.status_bar).find("CRC"), 0u);

  // The first station calls again where it was: its row, at the top; a station 40 Hz off
  // it (more than half a tone step of 16/500) a row of its own.
  Publish(Event(StationEventKind::FrameStarted, 14, "16/500", 1000, false));
  Publish(Event(StationEventKind::FrameStarted, 15, "16/500", 1040, false, "", 0.0));
  window.TakeStationEvents();
  ASSERT_EQ(View().rows.size(), 4u);
  EXPECT_EQ(Shown(View().rows)[0], (std::vector<std::string>{"1040", "16/500", "", receiving, ""}));
  EXPECT_EQ(Shown(View().rows)[1], (std::vector<std::string>{"1003", "16/500", "", receiving, ""}));
  EXPECT_EQ(View().note.find(W("Сигналов: 4.")), 0u);

  // A click on the 8/250 row: the station goes there; Enter on the first station's row
  // brings it there.
  QTableView* table = BandTable();
  ASSERT_NE(table, nullptr);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(table->model()->index(3, 2)).center());
  EXPECT_EQ(window.options.mode, static_cast<int>(ModeNumber("8/250")));
  EXPECT_EQ(window.options.centre_hz, 2099);
  EXPECT_EQ(platform::GetWindowText(window.status_bar), W("Режим 8/250, центр 2099 Гц"));
  ASSERT_TRUE(platform::SelectBandViewRow(window.main_window, 1));
  EXPECT_EQ(window.options.centre_hz, 2099);  // selecting is not picking
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_EQ(window.options.mode, static_cast<int>(ModeNumber("16/500")));
  EXPECT_EQ(window.options.centre_hz, 1003);

  // A click on the waterfall at the newest station's open mark: its mode and centre; far
  // from every mark, the centre alone.
  window.options.mode = ModeNumber("8/1000");
  QWidget* strip = apptest::ChildWithPointer(Qt::CrossCursor);
  ASSERT_NE(strip, nullptr);
  apptest::ClickAt(strip, platform::WaterfallColumnOfHz(window.waterfall, 1040.0), 2);
  EXPECT_EQ(window.options.mode, static_cast<int>(ModeNumber("16/500")));
  EXPECT_EQ(window.options.centre_hz, 1040);
  window.options.mode = ModeNumber("8/1000");
  apptest::ClickAt(strip, platform::WaterfallColumnOfHz(window.waterfall, 2600.0), 2);
  EXPECT_EQ(window.options.mode, static_cast<int>(ModeNumber("8/1000")));
  EXPECT_EQ(window.options.centre_hz, 2500);  // 2600 Hz fitted to the 8/1000 band
}

}  // namespace
