// The modem choices in the window, under the offscreen platform: the modes and levels of
// the "Режимы" menu with the current ones checked, a waterfall click choosing the centre,
// the rows and the receive level the window takes from the station, and the status text
// of a received frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/receive_level.h"
#include "app/station_menus.h"
#include "platform/form_dialog.h"
#include "app_test_util.h"
#include "platform/waterfall.h"

namespace {

using namespace platform;
using apptest::W;

// Every command of the window's menu bar by its text (UTF-8): whether it is checked.
std::map<std::string, bool> MenuChecks(QWidget* top, const QString& popup_title) {
  std::map<std::string, bool> out;
  for (QMenu* menu : top->findChildren<QMenu*>()) {
    if (menu->title() != popup_title) continue;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->menu() == nullptr) out[a->text().toStdString()] = a->isChecked();
  }
  return out;
}

class StationMenuTest : public ::testing::Test, public apptest::WindowFixture {
 protected:
  void SetUp() override { ASSERT_NE(Create(), nullptr); }
};

TEST_F(StationMenuTest, ModesAndLevelsAreListedWithTheCurrentOnesChecked) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  const auto modes = MenuChecks(top, QStringLiteral("Режим &Olivia"));
  for (const char* name : {"8/1000", "8/250", "8/500", "16/500", "16/1000", "32/1000", "64/2000", "4/125"})
    EXPECT_EQ(modes.count(name), 1u) << name;
  EXPECT_EQ(modes.size(), 18u);
  EXPECT_TRUE(modes.at("8/1000"));
  const auto levels = MenuChecks(top, QStringLiteral("&Уровень передачи"));
  EXPECT_TRUE(levels.at("-3 дБ"));
  EXPECT_FALSE(levels.at("0 дБ"));

  // 16/500 (mode 104) and -10 dB: the station follows, the checks move.
  const std::uint16_t mode_16_500 = ModeCommand(104);
  EXPECT_EQ(Command(mode_16_500), 1);
  std::uint16_t level_10 = 0;
  for (std::uint16_t id = kCmdLevelFirst; id <= kCmdLevelLast; ++id)
    if (kTransmitLevelsDb[id - kCmdLevelFirst] == -10) level_10 = id;
  EXPECT_EQ(Command(level_10), 1);
  EXPECT_EQ(window.options.mode, 104);
  EXPECT_EQ(settings.Latest()->mode_number, 104u);
  EXPECT_EQ(window.options.tx_level_db, -10.0);
  EXPECT_EQ(settings.Latest()->tx_level_db, -10.0);
  const auto modes_after = MenuChecks(top, QStringLiteral("Режим &Olivia"));
  EXPECT_TRUE(modes_after.at("16/500"));
  EXPECT_FALSE(modes_after.at("8/1000"));
  const auto levels_after = MenuChecks(top, QStringLiteral("&Уровень передачи"));
  EXPECT_TRUE(levels_after.at("-10 дБ"));
  EXPECT_FALSE(levels_after.at("-3 дБ"));
  EXPECT_EQ(ModeName(104), "16/500");

  // Both receivers together are the default; each alone is a choice of the same
  // submenu, checked when chosen.
  const auto items = [&] { return MenuChecks(top, QStringLiteral("&Приёмник")); };
  EXPECT_TRUE(items().at("&Оба приёмника"));
  EXPECT_FALSE(items().at("&Классический приёмник"));
  EXPECT_EQ(settings.Latest()->receivers, ReceiverChoice::Both);
  const struct {
    std::uint16_t command;
    const char* word;
    ReceiverChoice choice;
    const char* item;
  } choices[] = {{kCmdClassicReceiver, "classic", ReceiverChoice::Classic, "&Классический приёмник"},
                 {kCmdDeepReceiver, "deep", ReceiverChoice::Deep, "&Глубокий приёмник"},
                 {kCmdBothReceivers, "both", ReceiverChoice::Both, "&Оба приёмника"}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Command(c.command), 1);
    EXPECT_EQ(window.options.receiver, c.word);
    EXPECT_EQ(settings.Latest()->receivers, c.choice);
    const auto checks = items();
    for (const auto& other : choices) EXPECT_EQ(checks.at(other.item), other.command == c.command) << other.item;
  }
  // "только мой центр" in the same submenu: off by default (the whole band heard), a
  // click turns it on and another off again, the receivers chosen left as they are.
  EXPECT_FALSE(items().at("&только мой центр"));
  EXPECT_FALSE(settings.Latest()->only_my_centre);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    EXPECT_EQ(Command(kCmdOnlyMyCentre), 1);
    EXPECT_EQ(window.options.only_my_centre, on ? "on" : "off");
    EXPECT_EQ(settings.Latest()->only_my_centre, on);
    EXPECT_EQ(items().at("&только мой центр"), on);
    EXPECT_TRUE(items().at("&Оба приёмника"));
  }
}

TEST_F(StationMenuTest, AClickOnTheWaterfallSetsTheCentreForTheStation) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  const RECT r = GetWindowRect(window.waterfall);
  ASSERT_GT(r.right - r.left, 100);
  ASSERT_GT(r.bottom - r.top, 10);
  QWidget* strip = top->childAt(top->mapFromGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
  ASSERT_NE(strip, nullptr);
  const double hz_per_px = (kWaterfallHighHz - kWaterfallLowHz) / (r.right - r.left);
  for (double target : {1000.0, 2000.0, 1500.0}) {
    SCOPED_TRACE(target);
    const QPointF at((target - kWaterfallLowHz) / hz_per_px, 5.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, strip->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(strip, &press);
    EXPECT_NEAR(window.options.centre_hz, target, hz_per_px + 1);
    EXPECT_EQ(settings.Latest()->centre_hz, window.options.centre_hz);
    EXPECT_NEAR(WaterfallClickHz(window.waterfall), target, hz_per_px + 1);
  }
}

TEST_F(StationMenuTest, RowsReachTheStripAndItsCaptionShowsThePeakOfTheLastSecond) {
  WaterfallRow row{};
  row.peak_dbfs = -12.5f;
  waterfall.Push(row);
  row.peak_dbfs = -30.0f;
  waterfall.Push(row);
  EXPECT_TRUE(apptest::PumpUntil([&] { return GetWindowText(window.waterfall) == "-12.5 dBFS"; }, 2000))
      << GetWindowText(window.waterfall);
  EXPECT_TRUE(waterfall.Empty());
}

// "Центр…" takes the centre typed, in whole Hz within the mode's range; anything else is
// refused with what is allowed, and the centre stays.
TEST_F(StationMenuTest, TheCentreTypedInItsFormBecomesTheStationsCentre) {
  std::string typed;
  std::string label;
  bool confirm = true;
  platform::SetFormDialogHook([&](FormSpec& form) {
    label = form.fields.at(0).label;
    EXPECT_EQ(form.fields.at(0).text, std::to_string(window.options.centre_hz));
    form.fields.at(0).text = typed;
    return confirm;
  });
  struct Case {
    const char* typed;
    int centre;  // 0: refused
  };
  for (const Case& c : {Case{"1531", 1531}, Case{" 1201 ", 1201}, Case{"1531.5", 0}, Case{"abc", 0}, Case{"", 0},
                        Case{"499", 0}, Case{"2501", 0}, Case{"500", 500}, Case{"2500", 2500}, Case{"1531", 1531}}) {
    SCOPED_TRACE(c.typed);
    const int before = window.options.centre_hz;
    typed = c.typed;
    EXPECT_EQ(Command(kCmdCentreForm), 1);
    EXPECT_EQ(label, W("Центр, Гц (от 500 до 2500)"));
    const int expected = c.centre != 0 ? c.centre : before;
    EXPECT_EQ(window.options.centre_hz, expected);
    EXPECT_EQ(settings.Latest()->centre_hz, expected);
    EXPECT_EQ(GetWindowText(window.status_bar),
              c.centre != 0 ? W("Центр " + std::to_string(c.centre) + " Гц")
                            : W("Центр не изменён: нужно целое число герц от 500 до 2500"));
  }
  // Cancel changes nothing.
  typed = "900";
  confirm = false;
  EXPECT_EQ(Command(kCmdCentreForm), 1);
  EXPECT_EQ(window.options.centre_hz, 1531);

  // A mode too wide for the centre moves it (8/2000 needs 1000 Hz from the edges), and
  // says so; its form offers its own range, a click too.
  confirm = true;
  typed = "600";
  EXPECT_EQ(Command(kCmdCentreForm), 1);
  ASSERT_EQ(window.options.centre_hz, 600);
  EXPECT_EQ(Command(ModeCommand(103)), 1);
  EXPECT_EQ(window.options.centre_hz, 1000);
  EXPECT_EQ(settings.Latest()->centre_hz, 1000.0);
  EXPECT_EQ(GetWindowText(window.status_bar), W("Центр 1000 Гц"));
  typed = "700";
  EXPECT_EQ(Command(kCmdCentreForm), 1);
  EXPECT_EQ(label, W("Центр, Гц (от 1000 до 2500)"));
  EXPECT_EQ(window.options.centre_hz, 1000);
  platform::SetFormDialogHook({});
}

// "Водопад": three contrasts and three speeds, one of each checked, kept in the options.
TEST_F(StationMenuTest, TheWaterfallsContrastAndSpeedAreChosenInItsMenu) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  const auto items = [&] { return MenuChecks(top, QStringLiteral("Во&допад")); };
  ASSERT_EQ(items().size(), 6u);
  EXPECT_TRUE(items().at("Контраст: &обычный"));
  EXPECT_TRUE(items().at("Скорость: &средне"));
  EXPECT_EQ(Command(kCmdWaterfallContrastFirst), 1);
  EXPECT_EQ(Command(kCmdWaterfallSpeedFirst + 2), 1);
  EXPECT_EQ(window.options.waterfall_contrast, "high");
  EXPECT_EQ(window.options.waterfall_speed, "slow");
  EXPECT_TRUE(items().at("Контраст: &высокий"));
  EXPECT_FALSE(items().at("Контраст: &обычный"));
  EXPECT_TRUE(items().at("Скорость: &медленно"));
  EXPECT_FALSE(items().at("Скорость: &средне"));
  EXPECT_FALSE(ApplyStationMenuCommand(kCmdWaterfallSpeedFirst + 3, window.options));
}

// Slowly, four of the station's rows make a line of the picture; the receive level
// shows an overload for two seconds of rows after a peak at full scale.
TEST_F(StationMenuTest, LinesComeAtTheSpeedChosenAndAnOverloadIsShown) {
  EXPECT_EQ(Command(kCmdWaterfallSpeedFirst + 2), 1);  // slow
  WaterfallRow row{};
  row.level.fill(0);
  row.peak_dbfs = 0.0f;
  for (int i = 0; i < 4; ++i) waterfall.Push(row);
  EXPECT_TRUE(apptest::PumpUntil([&] { return waterfall.Empty(); }, 2000));
  EXPECT_TRUE(apptest::PumpUntil([&] { return GetWindowText(window.waterfall) == W("ПЕРЕГРУЗКА"); }, 2000))
      << GetWindowText(window.waterfall);
  row.peak_dbfs = -20.0f;
  for (int pushed = 0; pushed <= ReceiveLevel::kOverloadRows; pushed += 10) {
    for (int i = 0; i < 10; ++i) waterfall.Push(row);  // fewer than the ring holds at a time
    EXPECT_TRUE(apptest::PumpUntil([&] { return waterfall.Empty(); }, 2000));
  }
  EXPECT_TRUE(apptest::PumpUntil([&] { return GetWindowText(window.waterfall) == "-20.0 dBFS"; }, 4000))
      << GetWindowText(window.waterfall);
}

TEST(FrameStatus, VerdictInWordsWithOffsetAndSnrWhenKnown) {
  FrameReport ok;
  ok.crc = 0x8D43;
  ok.digits = {'8', 'D', '4', '3'};
  ok.match = true;
  ok.frequency_offset_hz = 3.2;
  ok.snr_db = 0.0;
  EXPECT_EQ(FrameStatusText(ok), W("CRC 8D43 = 8D43 Успешно   +3.2 Гц   SNR +0.0 дБ"));
  FrameReport strong = ok;
  strong.snr_db = 23.0;
  strong.snr_at_least = true;  // the most the receiver tells apart: a lower limit
  EXPECT_EQ(FrameStatusText(strong), W("CRC 8D43 = 8D43 Успешно   +3.2 Гц   SNR >= +23.0 дБ"));
  FrameReport bad;
  bad.crc = 0x1234;
  bad.digits = {'1', 0, 0, 0};
  EXPECT_EQ(FrameStatusText(bad), W("CRC 1234 != 1??? Ошибка"));
  // A frame without a signal report of its own (a cut frame's record has none).
  FrameReport cut;
  cut.crc = 0x8D43;
  cut.end = FrameEnd::CaptureLost;
  EXPECT_EQ(FrameStatusText(cut), W("CRC 8D43 != ???? Ошибка"));
  // The deep receiver says how a frame got through its check.
  FrameReport repeat;
  repeat.crc = 0x8D43;
  repeat.digits = {'8', 'D', '4', '3'};
  repeat.match = true;
  repeat.from_repeat = true;
  EXPECT_EQ(FrameStatusText(repeat), W("CRC 8D43 = 8D43 Успешно   по повтору"));
  repeat.from_repeat = false;
  repeat.repaired = 2;
  EXPECT_EQ(FrameStatusText(repeat), W("CRC 8D43 = 8D43 Успешно   исправлено"));
}

}  // namespace

namespace {

// Every menu's items have mnemonics of their own (a letter twice would make Alt+letter
// pick the first and hide the second), in the menu bar and in each popup below it.
void ExpectUniqueMnemonics(const std::vector<MenuItem>& items, const std::string& where) {
  std::map<unsigned char, std::string> seen;
  for (const MenuItem& item : items) {
    const unsigned char m = MenuMnemonic(item.text);
    if (m != 0) {
      const auto [it, fresh] = seen.emplace(m, item.text);
      EXPECT_TRUE(fresh) << where << ": '" << item.text << "' and '" << it->second << "' share a mnemonic";
    }
    if (!item.items.empty()) ExpectUniqueMnemonics(item.items, where + " / " + item.text);
  }
}

TEST(StationMenuBar, EveryMenuHasUniqueMnemonicsAndTheArchiveAndTuneHaveShortcuts) {
  EXPECT_EQ(MenuMnemonic(apptest::W("Вх&од")), static_cast<unsigned char>(0xEE));  // 'о'
  EXPECT_EQ(MenuMnemonic(apptest::W("&Выход")), static_cast<unsigned char>(0xE2));  // 'В' lowered
  EXPECT_EQ(MenuMnemonic("R&&D"), 0);                                             // "&&" is a plain '&'
  const std::vector<MenuItem> bar = StationMenuBar(StationOptions{});
  ExpectUniqueMnemonics(bar, "menu bar");
  std::vector<std::string> texts;
  for (const MenuItem& item : bar.at(0).items) texts.push_back(item.text);
  for (const char* shown : {"&Архив\tCtrl+L", "&Настройка передатчика\tCtrl+T", "&Выход\tCtrl+Q"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), apptest::W(shown)), texts.end()) << shown;
}

}  // namespace
