// The window with a running link thread (the station core ticked every 100 ms): a typed
// text and a press of "Передать" queue a frame; closing the window while a worker
// floods it with the station's events never hangs.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <thread>

#include "app_test_util.h"

namespace {

using namespace platform;
using apptest::W;

QPushButton* ButtonOf(const std::string& cp1251_text) {
  QWidget* top = apptest::VeskorWidget();
  if (top == nullptr) return nullptr;
  for (QPushButton* b : top->findChildren<QPushButton*>()) {
    if (b->text().toStdString() == Cp1251ToUtf8(cp1251_text)) return b;
  }
  return nullptr;
}

// A thread must end within a few seconds; a hang ends the run with a message instead of
// blocking it.
void JoinWithin(std::thread& t, std::future<void>& done, int seconds, const char* what) {
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "%s still running after %d s: deadlock\n", what, seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  t.join();
}

// The link thread as the station runs it: the core's tick every 100 ms until stopped.
std::thread LinkThread(StationCore& core, std::atomic<bool>& stopping, std::promise<void>& finished) {
  return std::thread([&] {
    while (!stopping.load()) {
      core.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    core.Close();
    finished.set_value();
  });
}

TEST(LinkThread, TypedTextAndTransmitPressQueueTheFrameAndStartTheModem) {
  apptest::WindowFixture f;
  ASSERT_NE(f.Create(), nullptr);
  std::atomic<bool> stopping{false};
  SetWindowText(f.window.send_pane, "abc");

  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread link = LinkThread(*f.core, stopping, finished);

  QPushButton* transmit = ButtonOf(W("Передать"));
  ASSERT_NE(transmit, nullptr);
  transmit->click();
  ASSERT_TRUE(apptest::PumpUntil([&] { return f.tx->running.load() == 1; }));
  EXPECT_EQ(f.flags.transmitting.load(), 1);
  EXPECT_EQ(f.send.Waiting(), 0u);

  std::vector<int32_t> codes;
  for (int32_t c = 0; f.tx->codes.Pop(c);) codes.push_back(c);
  EXPECT_EQ(codes, (std::vector<int32_t>{22, 15, 15, 15, 15, 97, 98, 99, 22, 57, 69, 50, 53, -3}));

  // The icon turns red at the window's next tick, and the progress text shows.
  QWidget* top = apptest::VeskorWidget();
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(apptest::PumpUntil([&] {
    const QColor body = top->windowIcon().pixmap(32, 32).toImage().pixelColor(16, 18);
    return body.red() > 150 && body.green() < 100;
  }));
  EXPECT_TRUE(apptest::PumpUntil([&] { return GetWindowText(f.window.status_bar) == W("Осталось    0"); }));

  // A second press while transmitting is "Стоп": it queues nothing.
  transmit->click();
  EXPECT_EQ(f.send.Waiting(), 0u);

  // Shutdown as the program does it: the window goes, then stopping, then the join.
  f.Close();
  stopping = true;
  JoinWithin(link, done, 5, "link thread");
}

TEST(LinkThread, ClosingTheWindowDuringABurstOfStationEventsNeverHangs) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    apptest::WindowFixture f;
    ASSERT_NE(f.Create(), nullptr);
    SetWindowText(f.window.send_pane, "burst");

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread worker([&] {
      StationEvent text;
      text.kind = StationEventKind::FrameText;
      text.text = "x";
      StationEvent start;
      start.kind = StationEventKind::FrameStarted;
      while (!stop.load()) {
        f.core->events().Publish(text);
        f.core->events().Notify("burst");
        if (calls.load() % 8 == 7) f.core->events().Publish(start);
        ++calls;
      }
      finished.set_value();
    });

    // Close when the worker is well into its burst: by the close box, or by "&Выход".
    const int after = std::uniform_int_distribution<int>(1, 40)(rng);
    const bool close_box = round % 2 == 0;
    QTimer timer;
    bool closed = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (closed || calls.load() < after) return;
      closed = true;
      QWidget* top = apptest::VeskorWidget();
      ASSERT_NE(top, nullptr);
      if (close_box) {
        top->close();
      } else {
        for (QAction* a : top->findChildren<QAction*>()) {
          if (a->data().toInt() == kCmdExit) a->trigger();
        }
      }
    });
    timer.start(0);
    EXPECT_EQ(RunMessageLoop(), 0);
    timer.stop();
    EXPECT_TRUE(closed);
    EXPECT_GE(calls.load(), after);

    // The worker never waited for the window, closed or not.
    const int before_stop = calls.load();
    ASSERT_TRUE(apptest::PumpUntil([&] { return calls.load() > before_stop + 10; }, 2000));
    stop = true;
    JoinWithin(worker, done, 5, "window worker");
  }
}

}  // namespace
