// The window over a running station, against the private server of scripts/with-pulse.sh
// (the default output's monitor is the default input: the station hears itself): the
// GUI thread held while a message comes back delays nothing of it but the window; a
// mode change and a click on the waterfall during a reception leave that frame its own
// mode, centre and report.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "app/archive_files.h"
#include "app/archive_writer.h"
#include "app/station_menus.h"
#include "app_test_util.h"
#include "audio/station_audio.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "platform/waterfall.h"
#include "tests/support/test_files.h"

namespace {

using namespace platform;
using apptest::W;
using Clock = std::chrono::steady_clock;

// A station as the program runs it: its threads around the fixture's core, the
// window's settings board, the archive writer in the working folder.
class StationWindow : public apptest::WindowFixture {
 public:
  StationWindow() : audio(*core, settings), archive(core->events(), MakeStationArchiveWriter(CurrentDirectory())) {
    window.PublishSettings();
    EXPECT_NE(Create(), nullptr);
    EXPECT_EQ(audio.StartCapture(-1), 1);
    EXPECT_EQ(audio.StartPlayback(-1), 1);
    audio.StartDriver();
  }
  ~StationWindow() {
    audio.Stop();
    audio.StopPlayback();
    audio.StopCapture();
    audio.Join();
    archive.Stop(0);
  }
  std::string Log() const { return testsupport::ReadFile(ArchivePath(CurrentDirectory())); }

  StationAudio audio;
  ArchiveWriterThread archive;
};

// Seconds from the moment the last entry's frame ended (its header's time stamp, local
// time to the millisecond) to the time log.txt was last written.
double EntryDelaySeconds(const std::string& log_path) {
  const std::string log = testsupport::ReadFile(log_path);
  const std::size_t header = log.rfind("------------   CRC ");
  if (header == std::string::npos) return NAN;
  const std::string line = log.substr(header, log.find("\r\n", header) - header);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  const std::size_t stamp_at = line.find(" / ") - 4;
  if (std::sscanf(line.c_str() + stamp_at, "%d / %d / %d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7) return NAN;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const double stamp = static_cast<double>(std::mktime(&tm)) + ms / 1000.0;
  struct stat sb {};
  if (::stat(log_path.c_str(), &sb) != 0) return NAN;
  return static_cast<double>(sb.st_mtim.tv_sec) + sb.st_mtim.tv_nsec * 1e-9 - stamp;
}

TEST(StationWindowPulse, TheGuiThreadHeldWhileAMessageComesBackDelaysNothingButTheWindow) {
  apptest::ScratchDir dir("held");
  StationWindow s;
  // Short enough that its frame and the trailer after it (the window's messages ask for
  // a confirmation) end within the 5 s.
  const std::string text = "GUI HELD 5 S UA3";
  SetWindowText(s.window.send_pane, text);
  ASSERT_EQ(s.Command(kIdTransmit, BN_CLICKED), 1);
  ASSERT_TRUE(apptest::PumpUntil([&] { return s.flags.receiving.load() == 1; }, 15000));
  // The GUI thread does nothing for 5 s, the frame's end within them.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::vector<ArchiveRecord> entries = ParseArchive(s.Log());
  ASSERT_EQ(entries.size(), 1u) << "not archived while the window was held";
  EXPECT_EQ(entries[0].text, text);
  const double delay = EntryDelaySeconds(ArchivePath(CurrentDirectory()));
  std::printf("[ figures ] archived %.3f s after its frame's end, the GUI thread held\n", delay);
  EXPECT_GE(delay, -0.01);
  // Its trailer ends up to two blocks (1.024 s in 8/1000) after the check digits its time
  // stamp is taken at: the entry is written within 0.1 s of that.
  EXPECT_LE(delay, 1.024 + 0.1);
  // The window catches up once it runs: the text and its verdict (or, after it, what the
  // sending station says of its message: sent, waiting for its confirmation).
  EXPECT_TRUE(apptest::PumpUntil([&] { return GetWindowText(s.window.receive_pane) == text; }, 3000));
  const std::string status = GetWindowText(s.window.status_bar);
  EXPECT_TRUE(status.rfind("CRC ", 0) == 0 || status.rfind(W("Отправлено"), 0) == 0) << status;
}

TEST(StationWindowPulse, AModeChangeAndAWaterfallClickDuringAReceptionLeaveThatFrameItsOwnContext) {
  apptest::ScratchDir dir("context");
  StationWindow s;
  const std::string text = "CONTEXT TEST de UA3ABC 599";
  SetWindowText(s.window.send_pane, text);
  ASSERT_EQ(s.Command(kIdTransmit, BN_CLICKED), 1);
  ASSERT_TRUE(apptest::PumpUntil([&] { return s.flags.receiving.load() == 1; }, 15000));
  // During the reception: another mode, and a click on the waterfall at 1000 Hz.
  ASSERT_EQ(s.Command(ModeCommand(104)), 1);
  QWidget* strip = apptest::ChildWithPointer(Qt::CrossCursor);
  ASSERT_NE(strip, nullptr);
  const int x_1000 = WaterfallColumnOfHz(s.window.waterfall, 1000.0);
  apptest::ClickAt(strip, x_1000, 5);
  EXPECT_EQ(s.window.options.centre_hz, 1000);
  EXPECT_EQ(s.window.options.mode, 104);

  ASSERT_TRUE(apptest::PumpUntil([&] { return GetWindowText(s.window.receive_pane) == text &&
                                              GetWindowText(s.window.status_bar).rfind("CRC ", 0) == 0; },
                                 30000));
  // The status: its own offset (near 0 at 1500 Hz) and SNR, not the new mode's reading.
  const std::string status = GetWindowText(s.window.status_bar);
  EXPECT_NE(status.find(W("Успешно")), std::string::npos) << status;
  EXPECT_NE(status.find("SNR >= +23.0"), std::string::npos) << status;
  // Its archive entry: the mode it was heard in, its offset and SNR.
  // The entry goes to log.txt first and its record to the index right after it.
  const std::string log_path = ArchivePath(CurrentDirectory());
  ASSERT_TRUE(apptest::PumpUntil([&] { return testsupport::ReadFile(ArchiveIndexPath(log_path)).size() >= kIndexRecordSize; },
                                 5000));
  ASSERT_FALSE(ParseArchive(s.Log()).empty());
  const std::string index = testsupport::ReadFile(ArchiveIndexPath(log_path));
  ASSERT_GE(index.size(), kIndexRecordSize);
  const std::optional<ArchiveIndexRecord> record = DecodeIndexRecord(index.substr(0, kIndexRecordSize));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->mode, 102);
  EXPECT_TRUE(record->success);
  EXPECT_NEAR(record->frequency_offset_hz, 0.0, 2.0);
  EXPECT_GE(record->snr_db, 22.0);
  // Its mark on the waterfall: where it was heard, 1500 Hz, not at the new centre.
  const QImage picture = strip->grab().toImage();
  const auto green = [&](int x) {
    const QColor c = picture.pixelColor(x, 1);
    return c.green() > 150 && c.red() < 100 && c.blue() < 100;
  };
  const int x_1500 = WaterfallColumnOfHz(s.window.waterfall, 1500.0);
  bool at_1500 = false, at_1000 = false;
  for (int dx = -2; dx <= 2; ++dx) {
    at_1500 = at_1500 || green(x_1500 + dx);
    at_1000 = at_1000 || green(x_1000 + dx);
  }
  EXPECT_TRUE(at_1500);
  EXPECT_FALSE(at_1000);
}

}  // namespace
