// What the Qt backend of platform/ui.h has beyond the contract (tests/platform/contract):
// the frame, menu bar and client area as Qt lays them out, the real menus and message
// boxes, typing through Qt's key events, SVG icons, and finding the display before Qt
// is asked for one.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "platform/cp1251.h"
#include "platform/form_dialog.h"
#include "platform/ui.h"
#include "platform/ui_common.h"
#include "platform/qt/ui_internal.h"
#include "test_window.h"
#include "window_driver.h"

namespace {

using namespace platform;

using testwindow::Msg;
using testwindow::W;

// The layout the program computed for a client area of w x h before it grew (the panes
// at the left, a button beside each), to see the backend place what it is told.
struct Boxes {
  QRect ed1, ed2, kn1, kn2;
};
// Integer division makes the button height a multiple of 4, and 20 is its floor. With 151 pixels
// above the status bar, half is 75, b is 60 and t is 7, so the panes start at 0 and 77 with height
// 71 and the buttons at 7 and 82 with height 60. With half at 24, b would be 16, is raised to 20,
// and t becomes 2.
Boxes Expected(const testwindow::TestWindow& win, int w, int h) {
  const RECT sbr = GetWindowRect(win.sb);
  const int y = h - (sbr.bottom - sbr.top);
  const int half = y / 2;
  int b = 4 * (half / 5);
  if (b < 20) b = 20;
  const int t = (half - b) / 2;
  return {QRect(0, 0, w - 100, half - 4), QRect(0, half + 2, w - 100, half - 4), QRect(w - 95, t, 90, b),
          QRect(w - 95, half + t, 90, b)};
}

// The shared test window with that layout; closing also lets Qt delete what it deferred.
class TestWindow : public testwindow::TestWindow {
 public:
  // The base constructor creates the window, so the layout already runs before this derived object
  // exists. That is why the callback captures nothing and works on the base class reference it is
  // handed.
  explicit TestWindow(std::vector<MenuItem> menu = DefaultMenu())
      : testwindow::TestWindow(std::move(menu), [](testwindow::TestWindow& win, int w, int h) {
          // Expected reads the status bar's rectangle, so it relies on the controls made in
          // WM_CREATE being there by the time WM_SIZE arrives.
          const Boxes e = Expected(win, w, h);
          for (auto [c, r] : {std::pair{win.ed1, e.ed1}, {win.ed2, e.ed2}, {win.kn1, e.kn1}, {win.kn2, e.kn2}})
            MoveWindow(c, r.x(), r.y(), r.width(), r.height());
        }) {}
  // The order matters: the window must be destroyed before the deferred deletions are flushed, as
  // processEvents() alone does not carry them out outside a running event loop. The base
  // destructor calls Close() again, which does nothing because the handle is null by then.
  ~TestWindow() {
    Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

QWidget* Widget(HWND h) { return detail::WidgetOf(h); }

// What the window's frame adds to its size (none under the X server without a window
// manager, a little under the offscreen platform).
QSize FrameExtra(HWND main) { return Widget(main)->frameGeometry().size() - Widget(main)->size(); }

// Sends text as key presses, as a keyboard layout with those characters would.
void TypeText(QWidget* w, const QString& text) {
  // The character travels only in the event's text, with the key code left unknown, so letters
  // that no Qt key stands for can be typed too. Each QChar is one UTF-16 unit, so a character
  // outside the basic plane would arrive as two presses.
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

void ExpectLayout(const TestWindow& win) {
  const QWidget* client = detail::ClientAreaOf(win.hwnd);
  // The expectation is computed from the client area's present size, so the same check holds after
  // creation and after each move.
  const auto e = Expected(win, client->width(), client->height());
  EXPECT_EQ(Widget(win.ed1)->geometry(), e.ed1);
  EXPECT_EQ(Widget(win.ed2)->geometry(), e.ed2);
  EXPECT_EQ(Widget(win.kn1)->geometry(), e.kn1);
  EXPECT_EQ(Widget(win.kn2)->geometry(), e.kn2);
  // The status bar spans the bottom of the client area.
  const QRect sb = Widget(win.sb)->geometry();
  EXPECT_EQ(sb.left(), 0);
  EXPECT_EQ(sb.width(), client->width());
  // QRect::bottom() is top + height - 1, hence the added one.
  EXPECT_EQ(sb.bottom() + 1, client->height());
  EXPECT_GT(sb.height(), 10);
}

TEST(UiQt, CreationPlacesTheMenuBarTheClientAreaAndTheChildren) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // The outer size is the one asked for; the client area lies below the menu bar.
  const QWidget* top = Widget(win.hwnd);
  const QWidget* client = detail::ClientAreaOf(win.hwnd);
  const QMenuBar* bar = detail::MenuBarOf(win.hwnd);
  const RECT outer = GetWindowRect(win.hwnd);
  // The shared test window leaves the size in its WindowSpec alone, so 400 x 200 is the default.
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(outer.bottom - outer.top, 200);
  EXPECT_EQ(top->frameGeometry().size(), QSize(400, 200));
  EXPECT_EQ(client->y(), bar->height());
  EXPECT_GT(bar->height(), 10);
  const QSize frame = FrameExtra(win.hwnd);
  // Only the height loses the menu bar. With no frame and a bar of 22 pixels, the client area
  // would be 400 x 178.
  EXPECT_EQ(client->size(), QSize(400 - frame.width(), 200 - frame.height() - bar->height()));
  // The last WM_SIZE counts, since creation may send more than one. The low word of its LPARAM
  // holds the width and the high word the height.
  const Msg size = win.Of(WM_SIZE).back();
  EXPECT_EQ(LoWord(static_cast<WPARAM>(size.l)), client->width());
  EXPECT_EQ(HiWord(static_cast<WPARAM>(size.l)), client->height());
  const RECT cr = GetClientRect(win.hwnd);
  EXPECT_EQ(cr.right, client->width());
  EXPECT_EQ(cr.bottom, client->height());
  ExpectLayout(win);
}

TEST(UiQt, MovingTheWindowSetsTheOuterRectangleAndDeliversTheClientSize) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const int bar_h = detail::MenuBarOf(win.hwnd)->height();
  const QSize frame = FrameExtra(win.hwnd);
  struct Case {
    int x, y, w, h;     // asked for
    int ew, eh;         // outer size after the tracking limits
  };
  // The limits come from the test window's WM_GETMINMAXINFO answer, 230 x 130 to 900 x 600, and
  // apply to the outer size. So 100 x 50 grows to 230 x 130 and 2000 x 2000 shrinks to 900 x 600,
  // while the first two cases pass unchanged.
  for (const Case& c : {Case{100, 50, 500, 300, 500, 300}, Case{10, 20, 300, 180 + bar_h, 300, 180 + bar_h},
                        Case{0, 0, 100, 50, 230, 130}, Case{5, 5, 2000, 2000, 900, 600}}) {
    // Emptying the log for each case lets the count below prove that one move gives exactly one
    // WM_SIZE.
    win.log.clear();
    ASSERT_TRUE(MoveWindow(win.hwnd, c.x, c.y, c.w, c.h));
    QCoreApplication::processEvents();
    const RECT r = GetWindowRect(win.hwnd);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(r.right - r.left, c.ew);
    EXPECT_EQ(r.bottom - r.top, c.eh);
    const auto sizes = win.Of(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u) << c.w << "x" << c.h;
    EXPECT_EQ(LoWord(static_cast<WPARAM>(sizes[0].l)), c.ew - frame.width());
    EXPECT_EQ(HiWord(static_cast<WPARAM>(sizes[0].l)), c.eh - frame.height() - bar_h);
    EXPECT_FALSE(win.Of(WM_MOVE).empty());
    ExpectLayout(win);
  }
  // The same rectangle again changes nothing and sends no size message.
  win.log.clear();
  // This is where the last case ended after clamping, not the 2000 x 2000 it asked for.
  MoveWindow(win.hwnd, 5, 5, 900, 600);
  QCoreApplication::processEvents();
  EXPECT_TRUE(win.Of(WM_SIZE).empty());
}

TEST(UiQt, MenuBarItemsDeliverTheirCommandIds) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // Every menu bar item reaches the window procedure, after the menu has closed.
  win.log.clear();
  std::vector<std::uint16_t> expected;
  for (QAction* top : detail::MenuBarOf(win.hwnd)->actions()) {
    ASSERT_NE(top->menu(), nullptr);
    for (QAction* item : top->menu()->actions()) {
      // Separators are actions in Qt's menu as well, but carry no command.
      if (item->isSeparator()) continue;
      expected.push_back(static_cast<std::uint16_t>(item->data().toInt()));
      item->trigger();
    }
  }
  // trigger() must only queue the command. Nothing may reach the window procedure until events are
  // processed, or a handler would run while the menu is still closing.
  EXPECT_TRUE(win.CommandIds().empty());
  QCoreApplication::processEvents();
  // The ids are also compared with a literal list, because an empty or wrongly filled menu would
  // otherwise agree with itself.
  EXPECT_EQ(expected, (std::vector<std::uint16_t>{101, 102, 108, 201, 202}));
  EXPECT_EQ(win.CommandIds(), expected);
  // The ampersand stays in the text, where Qt takes it as the mnemonic marker just as Win32 does.
  EXPECT_EQ(detail::MenuBarOf(win.hwnd)->actions()[0]->text(), QString::fromUtf8("&Режимы"));
}

// The menus from the keyboard with a Latin layout: Alt and the key of a Cyrillic
// mnemonic open its menu, in which the key of an item's letter chooses it; F10 opens
// the first menu.
TEST(UiQt, MenusOpenFromTheKeysOfTheirLettersInALatinLayout) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  window_driver::Activate(win.hwnd);
  ASSERT_TRUE(SetFocus(win.ed1));
  QWidget* pane = QApplication::focusWidget();
  ASSERT_NE(pane, nullptr);
  QMenuBar* bar = detail::MenuBarOf(win.hwnd);
  const auto open_menu = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };

  QTest::keyClick(pane, Qt::Key_J, Qt::AltModifier, 0);  // the key of "О": "&О программе"
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return open_menu() != nullptr; }, 2000));
  EXPECT_EQ(open_menu(), bar->actions()[1]->menu());
  win.log.clear();
  QTest::keyClick(open_menu(), Qt::Key_F, Qt::NoModifier, 0);  // the key of "А": "&Автор"
  EXPECT_TRUE(window_driver::ProcessEventsUntil([&] { return win.CommandIds() == std::vector<std::uint16_t>{202}; }, 2000));
  EXPECT_EQ(open_menu(), nullptr);

  window_driver::Activate(win.hwnd);
  ASSERT_TRUE(SetFocus(win.ed1));
  QTest::keyClick(detail::WidgetOf(win.ed1), Qt::Key_F10, Qt::NoModifier, 0);
  ASSERT_TRUE(window_driver::ProcessEventsUntil([&] { return open_menu() != nullptr; }, 2000));
  EXPECT_EQ(open_menu(), bar->actions()[0]->menu());
  QTest::keyClick(open_menu(), Qt::Key_Escape);
  QCoreApplication::processEvents();
}

// Beyond the printable bytes of the contract: 0x7F and 0x98 come back too.
TEST(UiQt, PaneTextRoundTripsEveryByteAndHoldsPlainLineBreaks) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  std::string all;
  // The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
  // end. It yields 224 bytes, among them 0x98, to which code page 1251 assigns no character.
  for (int b = 0x20; b <= 0xFF; ++b) all += static_cast<char>(b);
  for (HWND pane : {win.ed1, win.ed2}) {
    ASSERT_TRUE(SetWindowText(pane, all));
    EXPECT_EQ(GetWindowText(pane), all);
  }
  // A lone LF, a lone CR and a CR LF pair each count as one line break. Treating CR and LF
  // separately would leave an empty line after "c".
  SetWindowText(win.ed1, "a\nb\rc\r\n");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(Widget(win.ed1))->toPlainText(), QString::fromUtf8("a\nb\nc\n"));
}

// ui.h: EN_CHANGE is told when a pane's text is typed or set. The Win32 backend tells
// it for typing only (a multi-line edit control is silent about WM_SETTEXT).
TEST(UiQt, ATextSetByTheProgramIsToldAsAChange) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  win.log.clear();
  SetWindowText(win.ed2, "new");
  // Exactly one notification is expected: a set that Qt saw as a removal followed by an insertion
  // must not be told twice.
  ASSERT_EQ(win.Of(WM_COMMAND).size(), 1u);
  // The low word is the pane's control id and the high word the notification code, with the pane's
  // handle in the LPARAM.
  EXPECT_EQ(win.Of(WM_COMMAND)[0].w, MakeWParam(552, EN_CHANGE));
  EXPECT_EQ(win.Of(WM_COMMAND)[0].l, reinterpret_cast<LPARAM>(win.ed2));
}

TEST(UiQt, CharactersTheUserTypesOutsideTheCodePageBecomeQuestionMarks) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  QWidget* pane = Widget(win.ed1);
  TypeText(pane, QString::fromUtf8("Жук é 中 №"));
  // The two characters code page 1251 lacks turn into one question mark each, while № has a place
  // in it and survives.
  EXPECT_EQ(GetWindowText(win.ed1), W("Жук ? ? №"));
  // Qt stores the Return as a single line break, and GetWindowText gives it back as CR LF.
  QTest::keyClick(pane, Qt::Key_Return);
  QTest::keyClicks(pane, QStringLiteral("x"));
  EXPECT_EQ(GetWindowText(win.ed1), W("Жук ? ? №\r\nx"));
}

TEST(UiQt, ShortcutMenuShowsItsItemsReturnsTheChoiceAndDeliversItAsACommand) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const std::vector<MenuItem> items = {MenuCommand(W("&Вход по умолчанию"), 401), MenuCommand(W("Устройство 1"), 402),
                                       MenuCommand(W("Устройство 2"), 403, true)};
  // The real menu, at the cursor, with its check mark; Enter chooses the active item.
  QTimer::singleShot(50, [] {
    // TrackPopupMenu does not return until the menu closes, so this has to run from the event loop
    // inside that call. The timer is therefore started beforehand, and the delay gives the menu
    // time to open.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("&Вход по умолчанию"));
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isChecked());
    // Without an active item Return would have nothing to choose. Making the second one active
    // selects command 402.
    menu->setActiveAction(actions[1]);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  win.log.clear();
  // The choice is told twice: at once as the return value, and later as a WM_COMMAND that arrives
  // only when events are processed.
  EXPECT_EQ(TrackPopupMenu(win.hwnd, items), 402);
  EXPECT_TRUE(win.CommandIds().empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(win.CommandIds(), std::vector<std::uint16_t>{402});

  // Escape closes it without a command.
  QTimer::singleShot(50, [] {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  win.log.clear();
  // Zero stands for "nothing chosen", so no menu item may use it as its id.
  EXPECT_EQ(TrackPopupMenu(win.hwnd, items), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(win.CommandIds().empty());
}

TEST(UiQt, MessageBoxesShowTextTitleAndIconAndCanBeDismissed) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  struct Seen {
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };
  for (auto [icon, qicon] : {std::pair{MessageBoxIcon::None, QMessageBox::NoIcon},
                             std::pair{MessageBoxIcon::Warning, QMessageBox::Warning}}) {
    Seen seen;
    // Capturing a local by reference works here because MessageBox blocks until the box is closed,
    // so the callback runs while seen is still alive.
    QTimer::singleShot(50, [&seen] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = {box->text(), box->windowTitle(), box->icon()};
      QTest::keyClick(box, Qt::Key_Return);
    });
    // The tags must come back literally, neither escaped nor dropped, and so must the line breaks.
    // The null owner shows that a box can appear without a parent window.
    EXPECT_EQ(MessageBox(nullptr, W("Программа предназначена\n<b>не разметка</b>\n"), W("Описание"), icon), IDOK);
    EXPECT_EQ(seen.text, QString::fromUtf8("Программа предназначена\n<b>не разметка</b>\n"));
    EXPECT_EQ(seen.title, QString::fromUtf8("Описание"));
    EXPECT_EQ(seen.icon, qicon);
  }
}

TEST(UiQt, DialogButtonTextsReachTheMessageBoxAndTheForm) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  // The texts are held beyond this window and serve every later dialog, so the test puts the
  // English ones back at its end.
  SetDialogButtonTexts(W("ОК"), W("Отмена"));
  QStringList box_buttons;
  QTimer::singleShot(50, [&box_buttons] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (const QAbstractButton* b : box->buttons()) box_buttons << b->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(MessageBox(win.hwnd, "t", "c", MessageBoxIcon::None), IDOK);
  EXPECT_EQ(box_buttons, QStringList{QString::fromUtf8("ОК")});

  QStringList form_buttons;
  QTimer::singleShot(50, [&form_buttons] {
    QWidget* form = QApplication::activeModalWidget();
    ASSERT_NE(form, nullptr);
    // findChildren searches nested widgets too, so the buttons are found wherever the form's
    // layout puts them.
    for (const QPushButton* b : form->findChildren<QPushButton*>()) form_buttons << b->text();
    // Escape cancels the form, which is why ShowFormDialog is expected to return false below.
    QTest::keyClick(form, Qt::Key_Escape);
  });
  FormSpec form;
  form.title = "Rig";
  form.fields = {FormField{"Port", {}, 0, "COM1"}};
  EXPECT_FALSE(ShowFormDialog(win.hwnd, form));
  // Qt may order dialog buttons differently from one desktop style to another. Sorting makes the
  // comparison depend on the texts alone.
  form_buttons.sort();
  EXPECT_EQ(form_buttons, (QStringList{QString::fromUtf8("ОК"), QString::fromUtf8("Отмена")}));
  SetDialogButtonTexts("OK", "Cancel");
}

// A form button whose action takes a while runs it off the GUI thread: the form keeps
// answering (its timers, its keys) with the button disabled and the busy text shown,
// and the result shows when it comes.
TEST(UiQt, AFormActionThatTakesAWhileLeavesTheFormAnswering) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  std::atomic<bool> release{false};
  std::atomic<bool> ran_on_gui{true};
  const std::thread::id gui = std::this_thread::get_id();
  FormSpec form;
  form.title = "Rig";
  form.fields = {FormField{"Port", {}, 0, "COM1"}};
  FormButton test;
  test.label = "Test";
  test.in_background = true;
  test.busy_text = "busy";
  test.on_click = [&](const std::vector<FormField>& values) {
    ran_on_gui = std::this_thread::get_id() == gui;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return "done with " + values[0].text;
  };
  form.buttons.push_back(test);
  QString while_running, after;
  bool disabled_while_running = false;
  QTimer::singleShot(50, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    QPushButton* button = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == "Test") button = b;
    ASSERT_NE(button, nullptr);
    button->click();  // returns at once: the action runs elsewhere
    QLabel* message = nullptr;
    for (QLabel* l : dialog->findChildren<QLabel*>())
      if (l->text() == "busy") message = l;
    ASSERT_NE(message, nullptr);
    while_running = message->text();
    disabled_while_running = !button->isEnabled();
    release = true;
    QTimer::singleShot(500, [&, dialog, message] {
      after = message->text();
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
  });
  EXPECT_FALSE(ShowFormDialog(win.hwnd, form));
  EXPECT_EQ(while_running, "busy");
  EXPECT_TRUE(disabled_while_running);
  EXPECT_EQ(after, "done with COM1");
  EXPECT_FALSE(ran_on_gui.load());
}

TEST(UiQt, WindowIconComesFromSvgOrAFile) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  const std::string red = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">)"
                          R"(<rect width="32" height="32" fill="#ff0000"/></svg>)";
  ASSERT_TRUE(SetWindowIconSvg(win.hwnd, red));
  // The icon is rendered at the size of the drawing and judged by its centre pixel, away from
  // edges that smoothing could blend.
  const QImage image = Widget(win.hwnd)->windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(QColor(image.pixel(16, 16)), QColor(255, 0, 0));

  const std::string path = testing::TempDir() + "veskor_icon.svg";
  {
    // The inner block closes the file, and so flushes it, before the icon is loaded from its path.
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string green = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">)"
                              R"(<circle cx="16" cy="16" r="16" fill="#00ff00"/></svg>)";
    file.write(green.data(), static_cast<qint64>(green.size()));
  }
  ASSERT_TRUE(SetWindowIconFile(win.hwnd, path));
  const QImage image2 = Widget(win.hwnd)->windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(QColor(image2.pixel(16, 16)), QColor(0, 255, 0));
  std::remove(path.c_str());

  // A path starting with ":/" names a Qt resource, so blue.svg has to be built into the test
  // program.
  ASSERT_TRUE(SetWindowIconFile(win.hwnd, ":/test/blue.svg"));
  const QImage image3 = Widget(win.hwnd)->windowIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(QColor(image3.pixel(16, 16)), QColor(0, 0, 255));
}

TEST(UiQt, TheLastLineOfALongTextCanBeScrolledTo) {
  TestWindow win;
  ASSERT_NE(win.hwnd, nullptr);
  auto* edit = static_cast<QPlainTextEdit*>(Widget(win.ed1));
  std::string lines;
  // Each line ends with a break, so the document has 41 blocks, the last of them empty.
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  SetWindowText(win.ed1, lines);
  QCoreApplication::processEvents();
  // Events are processed before this so that the scroll range already reflects the new text, as a
  // stale maximum would stop short of the end.
  edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);
  // The point lies near the top left corner of the visible text. Block 0 would be there if
  // scrolling had done nothing; a number above 20 shows the view has moved to the later lines.
  EXPECT_EQ(edit->cursorForPosition(QPoint(5, 5)).blockNumber() > 20, true);
}

TEST(UiQt, DisplayIsDetectedBeforeTheWindowSystemCouldAbort) {
  // The value is copied into a string because the pointer from getenv may not survive the setenv
  // calls that follow. An unset variable stays distinct from an empty one, so each can be put back
  // as it was.
  const auto saved = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto platform = saved("QT_QPA_PLATFORM"), display = saved("DISPLAY"), wayland = saved("WAYLAND_DISPLAY");
  const auto set = [](const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  struct Case {
    std::optional<std::string> platform, display;
    bool available;
  };
  ::unsetenv("WAYLAND_DISPLAY");
  // An empty platform name counts as unset. DISPLAY alone is not enough: a server must answer
  // there, and the cases rely on none running at :97. Wayland fails because its variable was
  // removed above. Offscreen needs no display, and in a list such as "xcb;offscreen" one usable
  // entry is enough.
  for (const Case& c : {Case{std::nullopt, std::nullopt, false}, Case{"", std::nullopt, false},
                        Case{std::nullopt, ":97", false}, Case{"xcb", ":97", false},
                        Case{"wayland", std::nullopt, false}, Case{"offscreen", std::nullopt, true},
                        Case{"xcb;offscreen", std::nullopt, true}}) {
    set("QT_QPA_PLATFORM", c.platform);
    set("DISPLAY", c.display);
    EXPECT_EQ(DisplayAvailable(), c.available) << c.platform.value_or("(unset)") << " " << c.display.value_or("(unset)");
  }
  set("QT_QPA_PLATFORM", platform);
  set("DISPLAY", display);
  set("WAYLAND_DISPLAY", wayland);
}

}  // namespace
