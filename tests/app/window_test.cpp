// The main window under the offscreen platform: layout, placement record, size limits,
// commands against the flags, the icon table, the pane operations of the link controller.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <array>
#include <optional>

#include "app/resources/resources.h"
#include "app_test_util.h"

namespace {

using namespace platform;
using apptest::W;

// ---------------------------------------------------------------------------------------
// Layout.

TEST(Layout, ArithmeticOfTheWorkedExampleAndOfTinyAreas) {
  struct Case {
    int w, h, s;
    ControlBox upper, lower, transmit, archive;
  };
  const Case cases[] = {
      // 300 x 180 with a 20-pixel status bar: Y 160, half 80, B 64, T 8.
      {300, 180, 20, {0, 0, 200, 76}, {0, 82, 200, 76}, {205, 8, 90, 64}, {205, 88, 90, 64}},
      // half 20: 4 * (20 / 5) = 16 is raised to the 20-pixel minimum, T 0.
      {230, 60, 20, {0, 0, 130, 16}, {0, 22, 130, 16}, {135, 0, 90, 20}, {135, 20, 90, 20}},
      // odd heights drop remainders: Y 101, half 50, B 40, T 5.
      {400, 123, 22, {0, 0, 300, 46}, {0, 52, 300, 46}, {305, 5, 90, 40}, {305, 55, 90, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const WindowLayout l = ComputeLayout(c.w, c.h, c.s);
    EXPECT_EQ(l.upper, c.upper);
    EXPECT_EQ(l.lower, c.lower);
    EXPECT_EQ(l.transmit, c.transmit);
    EXPECT_EQ(l.archive, c.archive);
  }
}

// A control's box in the main window's client coordinates (the upper pane sits at 0, 0).
ControlBox BoxOf(const MainWindow& w, HWND control) {
  const RECT origin = GetWindowRect(w.send_pane);
  const RECT r = GetWindowRect(control);
  return {r.left - origin.left, r.top - origin.top, r.right - r.left, r.bottom - r.top};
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

TEST_F(WindowTest, ControlsFollowTheLayoutAtEverySizeWithinTheLimits) {
  struct Size {
    int w, h;
  };
  // The example, the default, the smallest and largest allowed and beyond both limits.
  for (const Size& s : {Size{300, 180}, Size{400, 200}, Size{230, 130}, Size{10, 10}, Size{900, 600},
                        Size{2000, 1500}, Size{517, 333}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    SetClientSize(s.w, s.h);
    const RECT outer = GetWindowRect(window.main_window);
    const RECT client = GetClientRect(window.main_window);
    const RECT sb = GetWindowRect(window.status_bar);
    const int outer_w = outer.right - outer.left;
    const int outer_h = outer.bottom - outer.top;
    EXPECT_GE(outer_w, kMinWidth);
    EXPECT_LE(outer_w, kMaxWidth);
    EXPECT_GE(outer_h, kMinHeight);
    EXPECT_LE(outer_h, kMaxHeight);

    // The panes and buttons keep their layout above the waterfall strip.
    const ControlBox strip = ComputeWaterfallBox(client.right, client.bottom, sb.bottom - sb.top);
    EXPECT_EQ(BoxOf(window, window.waterfall), strip);
    const WindowLayout l = ComputeLayout(client.right, client.bottom, sb.bottom - sb.top + strip.h);
    EXPECT_EQ(BoxOf(window, window.send_pane), l.upper);
    EXPECT_EQ(BoxOf(window, window.receive_pane), l.lower);
    EXPECT_EQ(BoxOf(window, window.transmit_button), l.transmit);
    EXPECT_EQ(BoxOf(window, window.archive_button), l.archive);
    EXPECT_GE(BoxOf(window, window.transmit_button).h, 20);
    EXPECT_GE(BoxOf(window, window.archive_button).h, 20);
    // The status bar spans the bottom of the client area.
    EXPECT_EQ(sb.bottom - GetWindowRect(window.send_pane).top, client.bottom);

    // The placement record holds the frame as it is now.
    EXPECT_EQ(record[4], outer.left);
    EXPECT_EQ(record[5], outer.top);
    EXPECT_EQ(record[6], outer.right);
    EXPECT_EQ(record[7], outer.bottom);
  }
  SetClientSize(300, 180);
  const RECT sb = GetWindowRect(window.status_bar);
  if (sb.bottom - sb.top == 20) {  // the worked example, when the style's status bar is 20 high
    // The waterfall strip takes 72 of the 160 pixels above the status bar, leaving each
    // pane 44; the layout's arithmetic applies to the 108-pixel area that is left.
    EXPECT_EQ(ComputeWaterfallBox(300, 180, 20), (ControlBox{0, 88, 300, 72}));
    EXPECT_EQ(BoxOf(window, window.archive_button), ComputeLayout(300, 108, 20).archive);
    // At 144 DPI every fixed size is half as large again.
    EXPECT_EQ(ComputeWaterfallBox(450, 270, 30, 1.5), (ControlBox{0, 132, 450, 108}));
    EXPECT_EQ(ComputeLayout(450, 162, 30, 1.5).transmit, (ControlBox{450 - 143, 7, 135, 52}));
  }
}

TEST_F(WindowTest, MovesAndResizesAreRecordedForTheSettingsFile) {
  // Frame last at left 100, top 50, 420 x 260: the record reads 100 50 100 50 520 310.
  MoveWindow(window.main_window, 100, 50, 420, 260);
  apptest::Pump(30);
  const std::array<int32_t, 6> expected = {100, 50, 100, 50, 520, 310};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(record[static_cast<std::size_t>(i) + 2], expected[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(record[0], 501);
  EXPECT_EQ(record[1], 401);

  MINMAXINFO info;
  EXPECT_EQ(window.WndProc(window.main_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 230);
  EXPECT_EQ(info.ptMinTrackSize.y, 130);
  EXPECT_EQ(info.ptMaxTrackSize.x, 900);
  EXPECT_EQ(info.ptMaxTrackSize.y, 600);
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
  s.ura = p.flags.send_requested;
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
      {0, 1, 0, 1, 0},  // a request pending: it stays the one request (the text waits)
      {0, 1, 1, 1, 0},
  };
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  SetWindowText(window.send_pane, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.prd) + std::to_string(c.ura) + std::to_string(c.usp));
    flags.transmitting = c.prd;
    tx->running = c.prd;
    tx->stop_requested = 0;
    flags.send_requested = c.ura;
    flags.last_frame_passed = c.usp;
    window.UpdateIcon();
    EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
    EXPECT_EQ(flags.send_requested.load(), c.ura_after);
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
  EXPECT_EQ(flags.send_requested.load(), 0);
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
  const std::string help = W(
      "Программа предназначена для передачи коротких текстов\n"
      "через радио канал. Это могут быть электронная почта,\n"
      "телефоны, ссылки на интернет ресурсы, все то, что\n"
      "иногда при сеансе связи хочется сообщить корреспонденту,\n"
      "но что бы надежно, без испорченного телефона. \n"
      "Программа проста в использовании, в верхнее\n"
      "текстовое окно необходимо ввести текст, включить \n"
      "ваш трансивер на передачу и нажать \n"
      "кнопку [Передать]. Дождаться когда прекратится \n"
      "передача и перейти на прием. При приеме текста \n"
      "из эфира сообщение появится в нижнем текстовом \n"
      "окне. При каждом новом сообщении новый текст затирает\n"
      "предыдущий текст. Но увидеть все сообщения можно \n"
      "нажав кнопку [Архив].\n");
  EXPECT_EQ(shown[0].text, help);
  EXPECT_EQ(shown[0].caption, W("Описание"));
  EXPECT_EQ(shown[0].icon, MessageBoxIcon::None);
  EXPECT_EQ(shown[1].caption, W("Автор"));
  EXPECT_FALSE(shown[1].text.empty());
  EXPECT_EQ(shown[1].icon, MessageBoxIcon::None);
}

TEST_F(WindowTest, MenuBarTextsAndTheExitCommandEndTheLoop) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(GetWindowText(window.main_window), "  Veskor");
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
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{W("&Вход звука"), 101},
                                                             {W("&Выход звука"), 102},
                                                             {W("&Рация…"), 130},
                                                             {W("&Выход"), 108},
                                                             {W("&Описание"), 201},
                                                             {W("&Автор"), 202}}));

  EXPECT_EQ(Command(kCmdExit), 1);
  EXPECT_EQ(GetWindowRect(window.main_window).right, 0);  // gone
  EXPECT_EQ(RunMessageLoop(), 0);                     // the quit message was posted
}

// ---------------------------------------------------------------------------------------
// The link controller's window operations.

TEST_F(WindowTest, PaneOperationsOfTheLinkController) {
  const unsigned char empty[] = "";
  window.SetReceivedText(reinterpret_cast<const unsigned char*>("old text"));
  window.SetReceivedText(empty);
  EXPECT_EQ(GetWindowText(window.receive_pane), "");
  const std::string da = W("Да, ok");
  window.AppendReceivedText(reinterpret_cast<const unsigned char*>(da.c_str()));
  EXPECT_EQ(GetWindowText(window.receive_pane), da);

  const std::string status = W("Осталось    7");
  window.SetStatusText(status.c_str());
  EXPECT_EQ(GetWindowText(window.status_bar), status);
}

}  // namespace
