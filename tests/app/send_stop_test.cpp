// Sending from the window: the upper pane gets the stand-ins before a request and shows
// what goes out, a character without one is refused with a status text; while sending
// the transmit button is "Стоп" and asks the playback side to stop; the keyboard's
// Ctrl+Enter, Esc and Ctrl+Q.
#include <gtest/gtest.h>

#include <chrono>

#include <QPushButton>
#include <QTest>

#include "app_test_util.h"

namespace {

using namespace platform;
using apptest::W;

class SendTest : public ::testing::Test, public apptest::WindowFixture {
 protected:
  void SetUp() override { ASSERT_NE(Create(), nullptr); }
  std::string ButtonText() { return GetWindowText(window.transmit_button); }
};

TEST_F(SendTest, StandInsGoIntoThePaneAndAnUnsendableCharacterQueuesNothing) {
  struct Case {
    const char* typed;   // UTF-8
    const char* pane;    // UTF-8, after the click
    int queued;          // messages queued by the click
    const char* status;  // UTF-8; "" when the status bar is not touched
  };
  const Case cases[] = {
      {"Тест № 5 «ёлка»", "Тест N 5 \"ёлка\"", 1, ""},
      {"“a” – b…", "\"a\" - b...", 1, ""},
      {"plain", "plain", 1, ""},
      {"5 °C «x»", "5 °C «x»", 0, "Нельзя передать \"°\" (U+00B0): сообщение не отправлено"},
      {"Ґанок", "Ґанок", 0, "Нельзя передать \"Ґ\" (U+0490): сообщение не отправлено"},
      // Characters Windows-1251 lacks stay in the pane as they are and are named.
      {"A\U0001F600B", "A\U0001F600B", 0, "Нельзя передать знак U+1F600: сообщение не отправлено"},
      {"X\u4E2D\u2713Y", "X\u4E2D\u2713Y", 0, "Нельзя передать знак U+4E2D: сообщение не отправлено"},
      {"Привет \U0001F600 мир", "Привет \U0001F600 мир", 0, "Нельзя передать знак U+1F600: сообщение не отправлено"},
      {"", "", 0, "Нечего передавать: верхнее поле пусто"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetStatusText(window.status_bar, "");
    apptest::TypeUtf8(window.send_pane, c.typed);
    EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
    EXPECT_EQ(GetPaneTextUtf8(window.send_pane), c.pane);
    EXPECT_EQ(static_cast<int>(send.Waiting()), c.queued);
    EXPECT_EQ(GetWindowText(window.status_bar), W(c.status));
    // What the link thread gets with the request is what the pane shows; typing after
    // the click changes nothing of it.
    if (c.queued != 0) {
      SetWindowText(window.send_pane, W("№1 °"));
      EXPECT_EQ(send.Take().value_or(OutgoingMessage{}).text, W(c.pane));
    } else {
      EXPECT_FALSE(send.Take().has_value());
    }
  }
}

TEST_F(SendTest, TransmitButtonIsStopWhileSendingAndAsksForTheStop) {
  EXPECT_EQ(ButtonText(), W("Передать"));
  flags.transmitting = 1;
  tx->running = 1;
  window.UpdateIcon();
  EXPECT_EQ(ButtonText(), W("Стоп"));
  SetWindowText(window.send_pane, "next");
  EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
  EXPECT_EQ(tx->stop_requested.load(), 1);
  EXPECT_EQ(send.Waiting(), 0u);  // a stop is not a new request
  EXPECT_EQ(flags.transmitting.load(), 1);  // the link thread lowers it after the hold-off
  EXPECT_EQ(GetWindowText(window.status_bar), W("Передача остановлена"));
  // Asked to stop, the transmission is finishing: the button sends again.
  EXPECT_EQ(ButtonText(), W("Передать"));

  tx->stop_requested = 0;
  tx->running = 0;
  flags.transmitting = 0;
  window.UpdateIcon();
  EXPECT_EQ(ButtonText(), W("Передать"));
  EXPECT_EQ(Command(kCmdStop), 1);  // Esc while idle: nothing
  EXPECT_EQ(tx->stop_requested.load(), 0);
  EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
  EXPECT_EQ(tx->stop_requested.load(), 0);
  EXPECT_EQ(send.Waiting(), 1u);
}

TEST_F(SendTest, KeyboardSendsStopsAndQuits) {
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  QApplication::setActiveWindow(top);
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QWidget* pane = QApplication::focusWidget();
  SetFocus(window.send_pane);
  pane = QApplication::focusWidget();
  ASSERT_NE(pane, nullptr);

  SetWindowText(window.send_pane, W("«x»"));
  QTest::keyClick(pane, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(apptest::PumpUntil([&] { return send.Waiting() == 1; }, 2000));
  EXPECT_EQ(GetWindowText(window.send_pane), "\"x\"");  // no line break typed

  // Ctrl+Enter while sending does not stop: the text waits its turn. Esc stops the
  // transmission and drops the waiting texts with it.
  send.Clear();
  flags.transmitting = 1;
  tx->running = 1;
  window.UpdateIcon();
  QTest::keyClick(pane, Qt::Key_Enter, Qt::ControlModifier);
  EXPECT_TRUE(apptest::PumpUntil(
      [&] { return GetWindowText(window.status_bar) == W("Сообщение ждёт: уйдёт после текущей передачи (в очереди: 1)"); },
      2000));
  EXPECT_EQ(tx->stop_requested.load(), 0);
  QTest::keyClick(pane, Qt::Key_Escape);
  EXPECT_TRUE(apptest::PumpUntil([&] { return tx->stop_requested.load() == 1; }, 2000));
  EXPECT_EQ(GetWindowText(window.status_bar), W("Передача остановлена, ждавшие сообщения отменены"));
  EXPECT_EQ(send.Waiting(), 0u);  // nothing was left waiting
  tx->running = 0;
  flags.transmitting = 0;

  QTest::keyClick(pane, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(apptest::PumpUntil([&] { return apptest::VeskorWidget() == nullptr; }, 2000));
  EXPECT_EQ(RunMessageLoop(), 0);  // the quit message was posted
}

// A refusal while sending is not overwritten by the progress of the transmission at
// once: the count comes back only after the message has been in view a while; a new
// transmission's count replaces what was said before it at once.
TEST_F(SendTest, AMessageDuringATransmissionStaysAgainstItsProgressForAWhile) {
  const auto station_says = [&](StationEventKind kind, int count) {
    StationEvent e;
    e.kind = kind;
    e.count = count;
    core->events().Publish(e);
    window.TakeStationEvents();
  };
  flags.transmitting = 1;
  tx->running = 1;
  window.UpdateIcon();
  EXPECT_EQ(Command(kCmdTune), 1);
  const std::string refused = W("Настройка передатчика невозможна: идёт передача");
  EXPECT_EQ(GetWindowText(window.status_bar), refused);
  const auto started = std::chrono::steady_clock::now();
  for (int tick = 0; tick < 5; ++tick) {
    station_says(StationEventKind::TransmitProgress, 21);
    apptest::Pump(20);
  }
  EXPECT_EQ(GetWindowText(window.status_bar), refused);
  EXPECT_TRUE(apptest::PumpUntil(
      [&] {
        station_says(StationEventKind::TransmitProgress, 20);
        return GetWindowText(window.status_bar) == W("Осталось    20");
      },
      15000));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kStatusMessageHold);

  // A new message is held again; a new transmission's count takes the bar at once.
  window.SetStatusText(refused.c_str());
  station_says(StationEventKind::TransmitProgress, 19);
  EXPECT_EQ(GetWindowText(window.status_bar), refused);
  station_says(StationEventKind::TransmitStarted, 3);
  station_says(StationEventKind::TransmitProgress, 5);
  EXPECT_EQ(GetWindowText(window.status_bar), W("Осталось    5"));
}

// Presses while the station is busy queue the texts as they were then, in order; every
// status text meanwhile says how many wait; they go (the link thread takes them) once
// the station is free, whatever the pane holds by then.
TEST_F(SendTest, PressesWhileBusyQueueInOrder) {
  flags.transmitting = 1;  // a transmission finishing (hold-off after the modem ended)
  window.UpdateIcon();
  EXPECT_EQ(ButtonText(), W("Передать"));
  SetWindowText(window.send_pane, "first");
  EXPECT_EQ(Command(kIdTransmit, BN_CLICKED), 1);
  EXPECT_EQ(GetWindowText(window.status_bar), W("Сообщение ждёт: уйдёт после текущей передачи (в очереди: 1)"));
  SetWindowText(window.send_pane, W("второй"));
  EXPECT_EQ(Command(kCmdSend), 1);
  EXPECT_EQ(GetWindowText(window.status_bar), W("Сообщение ждёт: уйдёт после текущей передачи (в очереди: 2)"));
  window.SetStatusText(W("Осталось    3").c_str());
  EXPECT_EQ(GetWindowText(window.status_bar), W("Осталось    3   (в очереди: 2)"));
  SetWindowText(window.send_pane, "typed since");
  ASSERT_EQ(send.Waiting(), 2u);
  EXPECT_EQ(send.Take().value_or(OutgoingMessage{}).text, "first");
  EXPECT_EQ(send.Take().value_or(OutgoingMessage{}).text, W("второй"));
  window.SetStatusText("x");
  EXPECT_EQ(GetWindowText(window.status_bar), "x");  // nothing waits any more
}

}  // namespace
