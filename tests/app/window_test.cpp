// The main window under the offscreen platform: layout, placement record, size limits,
// commands against the flags, the icon table, what the window shows of the station's events.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <array>
#include <optional>

#include "app/resources/resources.h"
#include "app/station_menus.h"
#include "platform/form_dialog.h"
#include "platform/waterfall.h"
#include "app_test_util.h"

namespace {

using namespace platform;
using apptest::W;

// ---------------------------------------------------------------------------------------
// Layout.

TEST(Layout, ArithmeticOfTheDefaultSizeASmallAreaAndTheShareBounds) {
  struct Case {
    int w, h, s;
    double share;
    ControlBox upper, lower, transmit, archive, splitter, waterfall;
  };
  const LayoutMetrics m{1.0, 16, 90};
  const Case cases[] = {
      // 720 x 440 under a 20-pixel status bar: 416 below the top margin, the waterfall
      // 0.45 of it (187), the panes share what is left less the splitter (223).
      {720, 440, 20, 0.45, {4, 4, 618, 109}, {4, 117, 618, 109}, {626, 4, 90, 42}, {626, 117, 90, 42},
       {0, 227, 720, 6}, {0, 233, 720, 187}},
      // The largest share still leaves each pane its two lines (44).
      {720, 440, 20, 0.9, {4, 4, 618, 44}, {4, 52, 618, 44}, {626, 4, 90, 42}, {626, 52, 90, 42},
       {0, 96, 720, 6}, {0, 102, 720, 318}},
      // Too low for both: the panes keep their two lines, the waterfall gets the rest.
      {300, 150, 20, 0.45, {4, 4, 198, 44}, {4, 52, 198, 44}, {206, 4, 90, 42}, {206, 52, 90, 42},
       {0, 96, 300, 6}, {0, 102, 300, 28}},
      // The smallest share still gives the waterfall two lines and its scale (56).
      {720, 440, 20, 0.0, {4, 4, 618, 175}, {4, 183, 618, 175}, {626, 4, 90, 42}, {626, 183, 90, 42},
       {0, 358, 720, 6}, {0, 364, 720, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " share " + std::to_string(c.share));
    const WindowLayout l = ComputeLayout(c.w, c.h, c.s, m, c.share);
    EXPECT_EQ(l.upper, c.upper);
    EXPECT_EQ(l.lower, c.lower);
    EXPECT_EQ(l.transmit, c.transmit);
    EXPECT_EQ(l.archive, c.archive);
    EXPECT_EQ(l.splitter, c.splitter);
    EXPECT_EQ(l.waterfall, c.waterfall);
  }
  // A drag of the splitter gives back the share that put it there.
  for (const double share : {0.2, 0.45, 0.7}) {
    const WindowLayout l = ComputeLayout(720, 440, 20, m, share);
    EXPECT_NEAR(WaterfallShareAt(l.splitter.y, 440, 20, m), share, 1.0 / 416);
  }
  EXPECT_EQ(WaterfallShareAt(-500, 440, 20, m), kMaxWaterfallShare);
  EXPECT_EQ(WaterfallShareAt(5000, 440, 20, m), kMinWaterfallShare);
  // At 144 DPI the fixed sizes grow by half: the margin is 6 and the splitter 9.
  const WindowLayout big = ComputeLayout(1080, 660, 30, LayoutMetrics{1.5, 24, 135}, 0.45);
  EXPECT_EQ(big.upper.x, 6);
  EXPECT_EQ(big.splitter.h, 9);
  EXPECT_EQ(big.waterfall.y + big.waterfall.h, 630);
}

// A control's box in the main window's client coordinates.
ControlBox BoxOf(const MainWindow& w, HWND control) {
  const RECT origin = GetWindowRect(w.send_pane);
  const RECT r = GetWindowRect(control);
  const ControlBox upper = ComputeLayout(0, 0, 0, w.Metrics(), 0.45).upper;  // the upper pane's margin
  return {r.left - origin.left + upper.x, r.top - origin.top + upper.y, r.right - r.left, r.bottom - r.top};
}

class WindowTest : public ::testing::Test, public apptest::WindowFixture {
 protected:
  void SetUp() override { ASSERT_NE(Create(), nullptr); }

  // Resizes the window so that its client area is w x h (as far as the limits allow).
  void SetClientSize(int w, int h) {
    const RECT outer = GetWindowRect(window.main_window);
    const RECT client = GetClientRect(window.main_window);
    MoveWindow(window.main_window, 10, 10, w + (outer.right - outer.left) - client.right,
               h + (outer.bottom - outer.top) - client.bottom);
    apptest::Pump(30);
  }
};

TEST_F(WindowTest, ControlsFollowTheLayoutAtEverySizeAboveTheSmallestWithNoLargest) {
  MINMAXINFO info;
  EXPECT_EQ(window.WndProc(window.main_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_GE(info.ptMinTrackSize.x, kMinWidth);
  EXPECT_GE(info.ptMinTrackSize.y, kMinHeight);
  EXPECT_EQ(info.ptMaxTrackSize.x, 0);  // no largest size
  EXPECT_EQ(info.ptMaxTrackSize.y, 0);

  struct Size {
    int w, h;
  };
  int default_waterfall_h = 0;
  for (const Size& s : {Size{704, 400}, Size{10, 10}, Size{2400, 1500}, Size{517, 333}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    SetClientSize(s.w, s.h);
    const RECT outer = GetWindowRect(window.main_window);
    const RECT client = GetClientRect(window.main_window);
    const RECT sb = GetWindowRect(window.status_bar);
    EXPECT_GE(outer.right - outer.left, info.ptMinTrackSize.x);
    EXPECT_GE(outer.bottom - outer.top, info.ptMinTrackSize.y);
    if (s.w > 2000) {  // far above the old largest size
      EXPECT_GE(client.right, 2000);
      EXPECT_GT(BoxOf(window, window.waterfall).h, default_waterfall_h);
    }
    if (s.w == 704) default_waterfall_h = BoxOf(window, window.waterfall).h;

    // Every control where the layout puts it, for the window's own metrics.
    const WindowLayout l = ComputeLayout(client.right, client.bottom, sb.bottom - sb.top, window.Metrics(),
                                         window.options.waterfall_share);
    EXPECT_EQ(BoxOf(window, window.send_pane), l.upper);
    EXPECT_EQ(BoxOf(window, window.receive_pane), l.lower);
    EXPECT_EQ(BoxOf(window, window.transmit_button), l.transmit);
    EXPECT_EQ(BoxOf(window, window.archive_button), l.archive);
    EXPECT_EQ(BoxOf(window, window.splitter), l.splitter);
    EXPECT_EQ(BoxOf(window, window.waterfall), l.waterfall);
    // The buttons keep a button's size, the status bar spans the bottom.
    EXPECT_LE(BoxOf(window, window.transmit_button).h, 3 * window.Metrics().line_h + 12);
    EXPECT_EQ(sb.bottom - GetWindowRect(window.send_pane).top + l.upper.y, client.bottom);

    // The placement record holds the frame as it is now.
    EXPECT_EQ(record[4], outer.left);
    EXPECT_EQ(record[5], outer.top);
    EXPECT_EQ(record[6], outer.right);
    EXPECT_EQ(record[7], outer.bottom);
  }
}

TEST_F(WindowTest, DraggingTheSplitterMovesTheWaterfallAndKeepsItsShare) {
  apptest::ScratchDir dir;
  window.options_path = StationOptionsPath(platform::CurrentDirectory());
  SetClientSize(704, 400);
  const int before = BoxOf(window, window.waterfall).h;
  // Drag the bar 60 pixels up, as the splitter reports it, and let go.
  ASSERT_TRUE(apptest::DragSplitterBy(-60));
  apptest::Pump(30);
  EXPECT_NEAR(BoxOf(window, window.waterfall).h, before + 60, 1);
  const StationOptions saved = ReadStationOptions(window.options_path);
  EXPECT_NEAR(saved.waterfall_share, window.options.waterfall_share, 1e-9);
  EXPECT_GT(saved.waterfall_share, 0.45);
}

// The permanent part of the status bar says mode, centre, receiver and keying, with the
// devices on hover, and follows each change; "ПЕРЕДАЧА" in red while on the air.
TEST_F(WindowTest, TheStateLineShowsModeCentreReceiverAndKeyingAndFollowsEachChange) {
  apptest::ScratchDir dir;
  const auto state = [&] {
    apptest::Pump(20);
    const std::vector<StatusPart> parts = GetStatusParts(window.status_bar);
    return parts.empty() ? std::string() : parts[0].text;
  };
  const std::string dot = " \xB7 ";
  EXPECT_EQ(state(), W("8/1000") + dot + W("Центр 1500 Гц") + dot + W("приёмники оба") + dot + W("PTT: нет (VOX)"));
  const std::vector<StatusPart> parts = GetStatusParts(window.status_bar);
  ASSERT_EQ(parts.size(), 1u);  // not on the air
  EXPECT_NE(parts[0].tip.find(W("Вход звука: ")), std::string::npos);
  EXPECT_NE(parts[0].tip.find(W("Выход звука: ")), std::string::npos);

  // Each change shows at once: mode, receiver, keying, and the centre by a click on the
  // waterfall, which the status text confirms.
  Command(ModeCommand(104));
  EXPECT_EQ(state().rfind(ModeName(104) + dot, 0), 0u) << state();
  Command(kCmdClassicReceiver);
  EXPECT_NE(state().find(W("приёмник классический")), std::string::npos) << state();
  Command(kCmdDeepReceiver);
  EXPECT_NE(state().find(W("приёмник глубокий")), std::string::npos) << state();
  SetFormDialogHook([](FormSpec& f) {
    f.fields[0].chosen = 2;  // RTS
    f.fields[2].text = "/dev/ttyUSB0";
    return true;
  });
  Command(kCmdRigMenu);
  SetFormDialogHook({});
  EXPECT_NE(state().find(W("PTT: RTS")), std::string::npos) << state();
  QWidget* picture = apptest::ChildWithPointer(Qt::CrossCursor);
  ASSERT_NE(picture, nullptr);
  apptest::ClickAt(picture, WaterfallColumnOfHz(window.waterfall, 1000.0), 10);
  apptest::Pump(20);
  EXPECT_NE(state().find(W("Центр 1000 Гц")), std::string::npos) << state();
  // The pointer over the picture tells its frequency: 1200 Hz's column reads 1200 Hz
  // within half a column.
  const int column = WaterfallColumnOfHz(window.waterfall, 1200.0);
  const QPointF at(column + 0.5, 10.5);
  QMouseEvent move(QEvent::MouseMove, at, picture->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(picture, &move);
  const double half_column = (kWaterfallHighHz - kWaterfallLowHz) / picture->width() / 2;
  EXPECT_NEAR(WaterfallPointerHz(window.waterfall), 1200.0, half_column + 1e-9);
  EXPECT_EQ(GetWindowText(window.status_bar), W("Центр 1000 Гц"));

  // On the air: a second part, red.
  flags.transmitting = 1;
  apptest::Pump(3 * kWaterfallPollMs);
  const std::vector<StatusPart> on_air = GetStatusParts(window.status_bar);
  ASSERT_EQ(on_air.size(), 2u);
  EXPECT_EQ(on_air[1].text, W("ПЕРЕДАЧА"));
  EXPECT_TRUE(on_air[1].alert);
  flags.transmitting = 0;
  apptest::Pump(3 * kWaterfallPollMs);
  EXPECT_EQ(GetStatusParts(window.status_bar).size(), 1u);
}

// After a send by button or keys the operator types on in the upper pane; Tab goes on
// to the next control and puts nothing into the text.
TEST_F(WindowTest, AfterASendTypingLandsInTheUpperPaneAndTabMovesOn) {
  for (const std::uint16_t id : {kIdTransmit, kCmdSend}) {
    SetFocus(window.archive_button);
    apptest::Pump(20);
    SetWindowText(window.send_pane, "73");
    Command(id);
    apptest::Pump(20);
    EXPECT_EQ(GetFocus(), window.send_pane) << id;
    send.Clear();
  }
  SetWindowText(window.send_pane, "ab");
  QWidget* pane = QApplication::focusWidget();
  ASSERT_NE(pane, nullptr);
  QTest::keyClick(pane, Qt::Key_Tab);
  apptest::Pump(20);
  EXPECT_EQ(GetWindowText(window.send_pane), "ab");
  EXPECT_EQ(GetFocus(), window.transmit_button);
}

TEST_F(WindowTest, MovesAndResizesAreRecordedForTheSettingsFile) {
  // Frame last at left 100, top 50, 820 x 560: the record reads 100 50 100 50 920 610.
  MoveWindow(window.main_window, 100, 50, 820, 560);
  apptest::Pump(30);
  const std::array<int32_t, 6> expected = {100, 50, 100, 50, 920, 610};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record[static_cast<std::size_t>(i) + 2], expected[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(record[0], 501);
  EXPECT_EQ(record[1], 401);
}

// ---------------------------------------------------------------------------------------
// Icons.

enum class Hue { None, Red, Yellow, Green, Blue };

// The colour most of the icon's strongly coloured pixels have.
Hue DominantHue(const QIcon& icon) {
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  std::array<int, 5> count{};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 200) continue;
      Hue h = Hue::None;
      if (c.red() > 150 && c.green() > 150 && c.blue() < 100) {
        h = Hue::Yellow;
      } else if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
        h = Hue::Red;
      } else if (c.green() > 120 && c.red() < 100 && c.blue() < 120) {
        h = Hue::Green;
      } else if (c.blue() > 150 && c.red() < 100) {
        h = Hue::Blue;
      }
      ++count[static_cast<std::size_t>(h)];
    }
  }
  count[0] = 0;
  return static_cast<Hue>(std::max_element(count.begin(), count.end()) - count.begin());
}

TEST(Icons, EveryIconIsAPictureOfItsOwnColour) {
  const std::array<Hue, res::kIconCount> hues = {Hue::Blue, Hue::Yellow, Hue::Green, Hue::Red};
  for (int i = 0; i < res::kIconCount; ++i) {
    const std::string_view svg = res::Icon(i);
    QPixmap pixmap;
    ASSERT_TRUE(pixmap.loadFromData(reinterpret_cast<const uchar*>(svg.data()), static_cast<uint>(svg.size()), "SVG")) << i;
    EXPECT_EQ(DominantHue(QIcon(pixmap)), hues[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_EQ(res::IconByName("A"), res::IconByName("ICON_0"));
  EXPECT_EQ(res::IconByName("ICON_3"), res::Icon(3));
  EXPECT_TRUE(res::IconByName("ICON_4").empty());
  EXPECT_TRUE(res::Icon(4).empty());
}

TEST_F(WindowTest, WindowIconFollowsTheFlagTable) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(DominantHue(top->windowIcon()), Hue::Blue);  // the globe from the start

  struct Row {
    int prd, prm, usp;
    int icon;
    Hue hue;
  };
  const Row rows[] = {
      {0, 0, 0, 0, Hue::Blue},  {0, 0, 1, 2, Hue::Green}, {0, 1, 0, 1, Hue::Yellow}, {0, 1, 1, 2, Hue::Green},
      {1, 0, 0, 3, Hue::Red},   {1, 0, 1, 3, Hue::Red},   {1, 1, 0, 3, Hue::Red},    {1, 1, 1, 3, Hue::Red},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.prd) + std::to_string(r.prm) + std::to_string(r.usp));
    EXPECT_EQ(IconIndex(r.prd, r.prm, r.usp), r.icon);
    flags.transmitting = r.prd;
    flags.receiving = r.prm;
    flags.last_frame_passed = r.usp;
    window.UpdateIcon();
    EXPECT_EQ(DominantHue(top->windowIcon()), r.hue);
  }
}

// ---------------------------------------------------------------------------------------
// Commands.

struct Snapshot {
  SettingsValues settings_record;
  int32_t in, out, ura, prd, prm, usp, stop;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const apptest::WindowPieces& p) {
  Snapshot s{};
  s.settings_record = p.record;
  s.in = p.settings.Latest()->input_device;
  s.out = p.settings.Latest()->output_device;
  s.ura = static_cast<int32_t>(p.send.Waiting());
  s.prd = p.flags.transmitting;
  s.prm = p.flags.receiving;
  s.usp = p.flags.last_frame_passed;
  s.stop = p.tx->stop_requested;
  return s;
}

TEST_F(WindowTest, TransmitButtonRequestsWhenIdleStopsWhenSendingAndAlwaysClearsTheGreenBell) {
  struct Case {
    int prd, ura, usp;
    int ura_after, stop_after;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 0},  // idle: a request
      {0, 0, 1, 1, 0},  // after a good message: request, bell cleared
      {1, 0, 0, 0, 1},  // transmitting: the button is "Стоп"
      {1, 0, 1, 0, 1},  // transmitting after a good message: stop, the bell cleared
      {0, 1, 0, 2, 0},  // a message waiting: the new one queues behind it
      {0, 1, 1, 2, 0},
  };
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  SetWindowText(window.send_pane, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.prd) + std::to_string(c.ura) + std::to_string(c.usp));
    flags.transmitting = c.prd;
    tx->running = c.prd;
    tx->stop_requested = 0;
    send.Clear();
    for (int i = 0; i < c.ura; ++i) send.Put("waiting");
    flags.last_frame_passed = c.usp;
    window.UpdateIcon();
    EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
    EXPECT_EQ(static_cast<int>(send.Waiting()), c.ura_after);
    EXPECT_EQ(tx->stop_requested.load(), c.stop_after);
    EXPECT_EQ(flags.last_frame_passed.load(), 0);
    EXPECT_EQ(flags.transmitting.load(), c.prd);
    EXPECT_EQ(DominantHue(top->windowIcon()), c.prd != 0 ? Hue::Red : Hue::Blue);
  }
}

TEST_F(WindowTest, ArchiveButtonAndLowerPaneClearTheGreenBellButNotDuringAReception) {
  apptest::ScopedEnv path("PATH", "/nonexistent");  // no opener: the command goes on all the same
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);

  flags.last_frame_passed = 1;
  window.UpdateIcon();
  ASSERT_EQ(DominantHue(top->windowIcon()), Hue::Green);
  EXPECT_EQ(Command(kIdArchive, BN_CLICKED), 1);
  EXPECT_EQ(flags.last_frame_passed.load(), 0);
  EXPECT_EQ(send.Waiting(), 0u);
  EXPECT_EQ(DominantHue(top->windowIcon()), Hue::Blue);

  // A notification of the lower pane while a frame comes in changes nothing.
  flags.last_frame_passed = 1;
  flags.receiving = 1;
  EXPECT_EQ(Command(kIdLowerPane, EN_CHANGE), 1);
  EXPECT_EQ(flags.last_frame_passed.load(), 1);
  // Once the reception is over, a click into the pane clears the bell.
  flags.receiving = 0;
  window.UpdateIcon();
  EXPECT_EQ(Command(kIdLowerPane, EN_CLICK), 1);
  EXPECT_EQ(flags.last_frame_passed.load(), 0);
  EXPECT_EQ(DominantHue(top->windowIcon()), Hue::Blue);

  // Typing into the real pane notifies the window the same way.
  flags.last_frame_passed = 1;
  window.UpdateIcon();
  SendChar(window.receive_pane, 'x');
  EXPECT_EQ(flags.last_frame_passed.load(), 0);
}

TEST_F(WindowTest, DeviceCommandsSetTheDeviceNumberAndTheRecord) {
  struct Case {
    std::uint16_t id;
    int32_t in, out, v0, v1;
  };
  const Case cases[] = {
      {405, 3, -1, 501, 405}, {401, -1, -1, 501, 401}, {417, 15, -1, 501, 417},
      {502, 15, 0, 502, 417}, {517, 15, 15, 517, 417}, {501, 15, -1, 501, 417},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Command(c.id), 1);
    EXPECT_EQ(settings.Latest()->input_device, c.in);
    EXPECT_EQ(settings.Latest()->output_device, c.out);
    EXPECT_EQ(record[0], c.v0);
    EXPECT_EQ(record[1], c.v1);
  }
}

TEST_F(WindowTest, IdsOutsideTheTableGiveZeroAndChangeNothing) {
  int boxes = 0;
  int menus = 0;
  SetMessageBoxHook([&](std::string_view, std::string_view, MessageBoxIcon) { return ++boxes, IDOK; });
  SetPopupMenuHook([&](const std::vector<MenuItem>&) { return ++menus, 0; });
  flags.last_frame_passed = 1;
  flags.transmitting = 0;
  const Snapshot before = Take(*this);
  for (std::uint16_t id : {418, 518, 400, 500, 0, 100, 103, 109, 203, 551, 553, 600, 603, 0xFFFF}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Command(id), 0);
    EXPECT_EQ(Take(*this), before);
  }
  // The notification code in the high half does not matter.
  EXPECT_EQ(window.WndProc(window.main_window, WM_COMMAND, MakeWParam(418, EN_CHANGE), 0), 0);
  apptest::Pump(20);
  EXPECT_EQ(Take(*this), before);
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(menus, 0);
  EXPECT_NE(GetWindowRect(window.main_window).right, 0);  // still there
  SetMessageBoxHook({});
  SetPopupMenuHook({});
}

TEST_F(WindowTest, HelpAndAuthorBoxes) {
  struct Box {
    std::string text, caption;
    MessageBoxIcon icon;
  };
  std::vector<Box> shown;
  SetMessageBoxHook([&](std::string_view text, std::string_view caption, MessageBoxIcon icon) {
    shown.push_back({std::string(text), std::string(caption), icon});
    return IDOK;
  });
  EXPECT_EQ(Command(kCmdHelp), 1);
  EXPECT_EQ(Command(kCmdAuthor), 1);
  SetMessageBoxHook({});
  ASSERT_EQ(shown.size(), 2u);
  // Flowing paragraphs: a line break only between paragraphs, no typo, and today's
  // program in it: keying, the keys, the waterfall, the receivers, the archive view.
  const std::string& help = shown[0].text;
  for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 2)) {
    ASSERT_LT(at + 1, help.size());
    EXPECT_EQ(help[at + 1], '\n') << "a hand break at " << at;
  }
  EXPECT_EQ(help.find(W("что бы")), std::string::npos);
  for (const char* piece : {"Ctrl+Enter", "Esc", "Ctrl+L", "Ctrl+T", "Tab", "Водопад", "CAT, RTS или DTR",
                            "Классический приёмник", "глубокий приёмник", "Архив", "8/1000", "10 секунд"})
    EXPECT_NE(help.find(W(piece)), std::string::npos) << piece;
  EXPECT_EQ(help.find(W("перейти на прием")), std::string::npos);
  EXPECT_EQ(shown[0].caption, W("Описание"));
  EXPECT_EQ(shown[0].icon, MessageBoxIcon::None);
  EXPECT_EQ(shown[1].caption, W("Автор"));
  // The program, its version, who wrote it and where the archive is, in native form.
  for (const std::string& piece : {std::string("Veskor"), W("Версия ") + VESKOR_VERSION, W("Авторы: "),
                                   W("Архив: ") + platform::CurrentDirectory() + "/log.txt"})
    EXPECT_NE(shown[1].text.find(piece), std::string::npos) << piece;
  EXPECT_EQ(shown[1].icon, MessageBoxIcon::None);
}

TEST_F(WindowTest, MenuBarTextsAndTheExitCommandEndTheLoop) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(GetWindowText(window.main_window), "Veskor");
  EXPECT_EQ(GetWindowText(window.transmit_button), W("Передать"));
  EXPECT_EQ(GetWindowText(window.archive_button), W("Архив"));
  const std::vector<MenuItem>* bar = res::LoadMenu("MENU_1");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->size(), 2u);
  EXPECT_EQ((*bar)[0].text, W("&Режимы"));
  EXPECT_EQ((*bar)[1].text, W("&О программе"));
  std::vector<std::pair<std::string, int>> items;
  for (const MenuItem& popup : *bar) {
    for (const MenuItem& item : popup.items) items.emplace_back(item.text, item.id);
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{W("Вх&од звука"), 101},
                                                             {W("Вы&ход звука"), 102},
                                                             {W("&Рация…"), 130},
                                                             {W("&Выход\tCtrl+Q"), 108},
                                                             {W("&Описание"), 201},
                                                             {W("&Автор"), 202}}));

  EXPECT_EQ(Command(kCmdExit), 1);
  EXPECT_EQ(GetWindowRect(window.main_window).right, 0);  // gone
  EXPECT_EQ(RunMessageLoop(), 0);                     // the quit message was posted
}

// ---------------------------------------------------------------------------------------
// The station's events as the window shows them.

// A frame's start clears the lower pane, its text comes in batches, its record sets the
// text and the status; a transmission's progress shows while it goes out.
TEST_F(WindowTest, TheStationsEventsReachThePanesAndTheStatusBar) {
  const auto publish = [&](StationEventKind kind, const std::string& text = "", int count = 0) {
    StationEvent e;
    e.kind = kind;
    e.text = text;
    e.count = count;
    core->events().Publish(e);
  };
  SetWindowText(window.receive_pane, "old text");
  publish(StationEventKind::FrameStarted);
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.receive_pane), "");
  const std::string da = W("Да, ok");
  publish(StationEventKind::FrameText, da.substr(0, 3));
  publish(StationEventKind::FrameText, da.substr(3));
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.receive_pane), da);

  StationEvent frame;
  frame.kind = StationEventKind::Frame;
  frame.frame.text = W("Да, ok!");
  frame.frame.crc = 0x1234;
  frame.frame.digits = {'1', '2', '3', '4'};
  frame.frame.match = true;
  frame.frame.frequency_offset_hz = -2.5;
  frame.frame.snr_db = -7.0;
  core->events().Publish(frame);
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.receive_pane), W("Да, ok!"));
  EXPECT_EQ(GetWindowText(window.status_bar), W("CRC 1234 = 1234 Успешно   -2.5 Гц   SNR -7.0 дБ"));

  // Progress only while a transmission goes out (not once a stop was asked); its start
  // gives the count the bar at once, whatever was said just before.
  flags.transmitting = 1;
  tx->running = 1;
  publish(StationEventKind::TransmitStarted, "", 3);
  publish(StationEventKind::TransmitProgress, "", 7);
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.status_bar), W("Осталось    7"));
  tx->stop_requested = 1;
  publish(StationEventKind::TransmitProgress, "", 6);
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.status_bar), W("Осталось    7"));
  tx->stop_requested = 0;
  tx->running = 0;
  flags.transmitting = 0;

  // A problem of the transmission stays in view after every status text until it ends.
  core->events().Notify(W("Ошибка PTT: рация не отвечает"), NoticeKind::TransmitProblem);
  flags.transmitting = 1;
  window.TakeStationEvents();
  window.SetStatusText("x");
  EXPECT_EQ(GetWindowText(window.status_bar), "x   " + W("Ошибка PTT: рация не отвечает"));
  flags.transmitting = 0;
  apptest::Pump(3 * kWaterfallPollMs);
  window.SetStatusText("y");
  EXPECT_EQ(GetWindowText(window.status_bar), "y");
}

// Events the window could not take (its queue full while the GUI thread was held) are
// dropped for it alone, and it says so.
TEST_F(WindowTest, EventsDroppedForTheWindowAreSaid) {
  for (int i = 0; i < 5000; ++i) core->events().Notify("n");
  window.TakeStationEvents();
  EXPECT_EQ(GetWindowText(window.status_bar).rfind(W("Окно не успевало: пропущено событий станции: 904"), 0), 0u)
      << GetWindowText(window.status_bar);
}

}  // namespace
