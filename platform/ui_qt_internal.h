// Shared internals of platform/ui.h over Qt 6 Widgets: the record behind each handle, the
// layer's GUI-thread state, and what its parts give each other (text conversion,
// cross-thread calls, widgets, menus). Included by platform/ui_qt_*.cpp and the layer's
// own tests only: nothing else may include a Qt header.
#pragma once

#include <QIcon>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

class QEventLoop;
class QLabel;
class QMenu;
class QSizeGrip;

namespace platform {

struct Control {
  enum class Kind { Main, StatusBar, Edit, Button, Waterfall };
  Kind kind = Kind::Main;
  std::uint16_t id = 0;
  QPointer<QWidget> widget;  // null once the widget is gone
  Control* main = nullptr;   // the main window (itself for the main window)
  bool destroyed = false;

  // Main window only.
  WndProcFn proc;
  QPointer<QWidget> client;
  QPointer<QMenuBar> menubar;
  std::vector<Control*> status_bars;
  bool creating = false;
  bool destroying = false;
  int sized_w = -1;  // last client size told to the window procedure
  int sized_h = -1;
  int asked_w = 0;  // outer size last asked for
  int asked_h = 0;
  // The outer size was asked for before the window manager's frame was known: it is
  // applied again once the frame is (FitAskedOuterSize).
  bool outer_pending = false;

  // Panes only: the last byte typed was a CR, so an LF right after it adds no break.
  bool after_cr = false;
};

namespace detail {

// ---------------------------------------------------------------------------------------
// Text conversion at the edge of the layer (ui_qt_text.cpp).

QString FromCp1251(std::string_view s);
std::string ToCp1251(const QString& s);  // characters the code page lacks become '?'

// What the user types or pastes: characters the code page lacks become '?'.

// Pane text: CR LF, lone CR and lone LF are line breaks.
QString PaneTextFromCp1251(std::string_view s);

// Line breaks read back as CR LF.
std::string PaneTextToCp1251(const QString& raw);
QString PaneTextWithCrLf(const QString& raw);

// ---------------------------------------------------------------------------------------
// Calls from other threads (ui_qt_dispatch.cpp).

// On the GUI thread, once the window system exists.
void StartGuiCalls();

// Runs fn on the GUI thread and waits for it. False when it did not run: no window
// system, or calls from other threads are closed (the message loop has ended).
bool CallOnGui(const std::function<void()>& fn);

// Opens calls from other threads; closing refuses new calls and releases every thread
// still waiting, without running its call.
void OpenGuiCalls();
void CloseGuiCalls();

// Runs f on the GUI thread; `fallback` when it could not run.
template <class R, class F>
R OnGui(R fallback, F&& f) {
  R result = fallback;
  CallOnGui([&] { result = f(); });
  return result;
}

// ---------------------------------------------------------------------------------------
// GUI-thread state and the controls' messages (ui_qt_window.cpp).

struct UiState {
  int argc = 0;
  std::deque<std::unique_ptr<Control>> controls;  // handles live for the whole run
  std::map<std::string, QIcon> icons;
  MessageBoxHook message_box_hook;
  PopupMenuHook popup_hook;
  QEventLoop* loop = nullptr;
  bool quit_pending = false;
  int quit_code = 0;
};

UiState& State();

Control* NewControl(Control::Kind kind);
bool Alive(const Control* c);
LRESULT Deliver(Control* main, std::uint32_t msg, WPARAM w, LPARAM l);
void Notify(Control* c, std::uint16_t code);

// A command from a menu arrives through the message loop, after the menu has closed.
void PostCommand(Control* main, std::uint16_t id);

// ---------------------------------------------------------------------------------------
// Widgets (ui_qt_widgets.cpp).

class StatusBarWidget : public QWidget {
 public:
  explicit StatusBarWidget(QWidget* parent);
  int PreferredHeight() const;
  void SetText(const QString& s);
  QString Text() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QLabel* label_;
  QSizeGrip* grip_;
};

class PaneEdit : public QPlainTextEdit {
 public:
  PaneEdit(Control* c, QWidget* parent);
  void StartNotifying();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Control* control_;
};

// The area below the menu bar that the program lays out.
class ClientArea : public QWidget {
 public:
  ClientArea(Control* main, QWidget* parent);

  void DockStatusBars();

  // WM_SIZE with the client size, once per size.
  void TellSize();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  Control* main_;
};

class MainFrame : public QWidget {
 public:
  explicit MainFrame(Control* main);

  void LayOut();
  void TellMove();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  Control* main_;
};

// What the window system's frame adds to the widget's size.
QSize FrameExtra(const QWidget* top);

// A window manager frames the window some time after it is shown: once the frame is
// known, an outer size asked for before is given to the frame, not to the inside.
void FitAskedOuterSize(Control* main);

// The window procedure's WM_GETMINMAXINFO, applied to the top-level widget.
void ApplyMinMax(Control* main);

// ---------------------------------------------------------------------------------------
// Menus (ui_qt_menus.cpp).

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, Control* main, bool post_commands);
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, Control* main);

// ---------------------------------------------------------------------------------------
// The waterfall strip (ui_qt_waterfall.cpp): its caption is its window text.

void SetWaterfallCaption(QWidget* waterfall, const QString& s);
QString WaterfallCaption(const QWidget* waterfall);

// ---------------------------------------------------------------------------------------
// For the layer's tests (ui_qt_window.cpp).

QWidget* WidgetOf(HWND hwnd);        // the control, or the main window's top-level widget
QWidget* ClientAreaOf(HWND main);    // the main window's client area (below the menu bar)
QMenuBar* MenuBarOf(HWND main);

}  // namespace detail
}  // namespace platform
