// The window driver over Qt: events sent as the window system would send them (QTest),
// pictures grabbed from the widgets.
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QTableView>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/qt/ui_internal.h"
#include "window_driver.h"

namespace window_driver {
namespace {

QWidget* Widget(platform::HWND h) { return platform::detail::WidgetOf(h); }

// Searches submenus depth first and gives the state of the first item whose data equals the id. An
// empty result means no such item, which differs from an item found unchecked: the recursion needs
// that difference to go on to the next branch.
std::optional<bool> CheckedIn(const QList<QAction*>& actions, std::uint16_t id) {
  for (QAction* a : actions) {
    // An action that opens a submenu is searched but not compared itself. Separators are passed
    // over because empty data converts to 0 and would match an id of 0.
    if (QMenu* sub = a->menu()) {
      if (auto found = CheckedIn(sub->actions(), id)) return found;
    } else if (!a->isSeparator() && a->data().toInt() == id) {
      return a->isChecked();
    }
  }
  return std::nullopt;
}

}  // namespace

// The condition is tested before the clock, so one that already holds gives true even with ms at
// 0, and no event is handled then.
bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // The 10 ms limit keeps a steady stream of events from holding off the next look at the
    // condition and the deadline. The short sleep after it stops the loop from spinning when the
    // queue is empty.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ProcessEvents() { QCoreApplication::processEvents(); }

void Click(platform::HWND control, int x, int y) {
  QWidget* target = Widget(control);
  // A scroll area takes mouse events on its viewport, so for such a control x and y count from the
  // viewport's corner, not the frame's.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  ProcessEvents();
}

void MoveMouse(platform::HWND control, int x, int y) {
  // As the window system tells a move with no button down (QTest's moves the real
  // pointer on X, which an unexposed window may never hear).
  QWidget* target = Widget(control);
  const QPointF at(x, y);
  QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers before it returns and does not take the event over, so the event can live
  // on the stack.
  QApplication::sendEvent(target, &move);
  ProcessEvents();
}

void MouseLeaves(platform::HWND control) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Widget(control), &leave);
  ProcessEvents();
}

void DragVertically(platform::HWND control, int x, int from_y, int to_y) {
  QWidget* target = Widget(control);
  QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(x, from_y));
  // The drag passes through its midpoint: from 10 to 50 the control sees a move at 30, then one at
  // 50, and the release where the last move ended.
  QTest::mouseMove(target, QPoint(x, (from_y + to_y) / 2));
  QTest::mouseMove(target, QPoint(x, to_y));
  QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(x, to_y));
  ProcessEvents();
}

// Returns the texts in CP1251. The result is empty when there is no menu bar, the index is out of
// range or the entry opens no menu.
std::vector<std::string> OpenMenuBarPopup(platform::HWND main, int index) {
  std::vector<std::string> texts;
  const QMenuBar* bar = platform::detail::MenuBarOf(main);
  if (bar == nullptr || index < 0 || index >= bar->actions().size()) return texts;
  QMenu* popup = bar->actions()[index]->menu();
  if (popup == nullptr) return texts;
  // popup() returns at once, where exec() would block until the menu closed. The texts are read
  // while the menu is up, so changes made as it opens are included.
  popup->popup(QPoint(0, 0));
  ProcessEvents();
  for (const QAction* a : popup->actions()) texts.push_back(platform::detail::ToCp1251(a->text()));
  popup->hide();
  ProcessEvents();
  return texts;
}

void Activate(platform::HWND main) {
  QWidget* top = Widget(main)->window();
  if (top->isActiveWindow()) return;
  top->activateWindow();
  // activateWindow only asks the window system, while this call sets Qt's own record of the active
  // window. The result of the wait is dropped, so a timeout is not reported here.
  QApplication::setActiveWindow(top);
  (void)QTest::qWaitForWindowActive(top);
}

bool HasFocus(platform::HWND control) {
  const QWidget* w = Widget(control);
  // Asks the window which child holds its focus, which can be answered even while the window
  // itself is not active.
  return w->window()->focusWidget() == w;
}

void PressKey(platform::HWND focus, std::string_view keys) {
  QWidget* target = Widget(focus);
  Activate(focus->main);
  target->setFocus();
  const QKeySequence sequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size())),
                              QKeySequence::PortableText);
  // One combination is sent: of "Ctrl+K, Ctrl+C" that would be Ctrl+K.
  const QKeyCombination key = sequence[0];
  QTest::keyClick(target, key.key(), key.keyboardModifiers());
  ProcessEvents();
}

void ClickCloseBox(platform::HWND main) {
  // close() goes through the widget's close event, so the program's own handling runs and may
  // refuse.
  Widget(main)->close();
  ProcessEvents();
}

bool PaneScrollBarShown(platform::HWND pane) {
  ProcessEvents();
  return static_cast<QPlainTextEdit*>(Widget(pane))->verticalScrollBar()->isVisible();
}

bool MenuItemChecked(platform::HWND main, std::uint16_t id) {
  const QMenuBar* bar = platform::detail::MenuBarOf(main);
  // A missing menu bar and an unknown id both read as unchecked.
  return bar != nullptr && CheckedIn(bar->actions(), id).value_or(false);
}

namespace {

// The view is a top-level window whose parent is the given main window, so views of other main
// windows are passed over. Null means none was found.
QTableView* BandTable(platform::HWND main) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("band_view") && w->parentWidget() == Widget(main))
      return w->findChild<QTableView*>(QStringLiteral("band_table"));
  return nullptr;
}

}  // namespace

void ClickBandViewRow(platform::HWND main, std::size_t row) {
  QTableView* table = BandTable(main);
  if (table == nullptr) return;
  // visualRect answers in viewport coordinates, which is why the click below goes to the viewport
  // and not to the table.
  const QRect cell = table->visualRect(table->model()->index(static_cast<int>(row), 1));
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  ProcessEvents();
}

void PressBandViewKey(platform::HWND main, std::string_view keys) {
  QTableView* table = BandTable(main);
  if (table == nullptr) return;
  table->setFocus();
  const QKeySequence sequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size())),
                              QKeySequence::PortableText);
  const QKeyCombination key = sequence[0];
  QTest::keyClick(table, key.key(), key.keyboardModifiers());
  ProcessEvents();
}

std::string ClipboardText() { return platform::detail::ToCp1251(QApplication::clipboard()->text()); }

Picture Paint(platform::HWND control) {
  // RGB32 makes a pixel one 32-bit value whatever format the grab had, which the QRgb cast below
  // depends on.
  const QImage image = Widget(control)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Picture p;
  p.width = image.width();
  p.height = image.height();
  p.pixels.reserve(static_cast<std::size_t>(p.width) * p.height);
  // Rows are appended from the top down, so pixel (x, y) lies at y * width + x: in a picture 256
  // wide, (3, 2) is at 515.
  for (int y = 0; y < p.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    p.pixels.insert(p.pixels.end(), line, line + p.width);
  }
  return p;
}

}  // namespace window_driver
