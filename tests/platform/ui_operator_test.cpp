// The window layer's operator aids under the offscreen platform: a pane's scroll bar
// shows only when its text overflows, keyboard shortcuts reach the window procedure
// from whichever pane has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <vector>

#include "platform/ui.h"
#include "platform/qt/ui_internal.h"

namespace {

using namespace platform;

class SmallWindow {
 public:
  SmallWindow() {
    WindowSpec spec;
    spec.title = "  Veskor";
    // The procedure holds this object's address, so the window must not be copied or moved while
    // it exists. It answers 0 to all messages and leaves out the pane's own notifications, id 551,
    // so commands holds only what shortcuts posted.
    spec.proc = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_CREATE) pane = CreateControl(h, ControlKind::Edit, 551, 0, 0, 200, 60, "");
      if (m == WM_COMMAND && LoWord(w) != 551) commands.push_back(LoWord(w));
      if (m == WM_DESTROY) PostQuitMessage(0);
      return 0;
    };
    hwnd = CreateMainWindow(spec);
  }
  ~SmallWindow() {
    // WM_DESTROY posts a quit message, and running the loop takes it out again. Left behind, it
    // could end the next window's loop early.
    if (hwnd != nullptr && DestroyWindow(hwnd)) RunMessageLoop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  HWND hwnd = nullptr;
  HWND pane = nullptr;
  std::vector<std::uint16_t> commands;
};

TEST(UiOperator, PaneScrollBarShowsOnlyWhenTheTextOverflows) {
  SmallWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  auto* edit = static_cast<QPlainTextEdit*>(detail::WidgetOf(win.pane));
  const auto bar_shown = [&] {
    QCoreApplication::processEvents();
    return edit->verticalScrollBar()->isVisible();
  };
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string text;
    bool shown;
  };
  // The 3000 letters contain no line break, so they overflow by wrapping alone. The empty text
  // comes last to show that the bar also goes away again.
  for (const Case& c : {Case{"short", false}, Case{lines, true}, Case{std::string(3000, 'x'), true},
                        Case{"", false}}) {
    SCOPED_TRACE(c.text.substr(0, 12));
    SetWindowText(win.pane, c.text);
    EXPECT_EQ(bar_shown(), c.shown);
  }
  // The last line of a long text can be reached.
  SetWindowText(win.pane, lines);
  // Called only to process events, so that the scroll range is up to date before it is used.
  bar_shown();
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(edit->cursorForPosition(QPoint(5, 5)).blockNumber() > 20, true);
}

TEST(UiOperator, ShortcutsPostTheirCommandFromThePane) {
  SmallWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  ASSERT_TRUE(AddShortcut(win.hwnd, "Ctrl+Return", 301));
  ASSERT_TRUE(AddShortcut(win.hwnd, "Esc", 302));
  ASSERT_TRUE(AddShortcut(win.hwnd, "Ctrl+Q", 108));
  // A key name that cannot be parsed and a null window are refused through the return value.
  EXPECT_FALSE(AddShortcut(win.hwnd, "Ctrl+NoSuchKey", 303));
  EXPECT_FALSE(AddShortcut(nullptr, "Esc", 302));
  QWidget* top = detail::WidgetOf(win.hwnd);
  // Qt fires a window's shortcuts only while that window is active, so the keys have to wait for
  // it.
  QApplication::setActiveWindow(top);
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QWidget* pane = detail::WidgetOf(win.pane);
  pane->setFocus();
  QTest::keyClicks(pane, QStringLiteral("ab"));
  QTest::keyClick(pane, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(pane, Qt::Key_Escape);
  QTest::keyClick(pane, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::processEvents();
  // The order of the commands must match the order of the key presses.
  EXPECT_EQ(win.commands, (std::vector<std::uint16_t>{301, 302, 108}));
  EXPECT_EQ(GetWindowText(win.pane), "ab");  // the shortcuts typed nothing
}

}  // namespace
