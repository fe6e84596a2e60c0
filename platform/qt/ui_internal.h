// Shared internals of platform/ui.h over Qt 6 Widgets: the record behind each handle, the
// layer's GUI-thread state, and what its parts give each other (text conversion,
// cross-thread calls, widgets, menus). Included by platform/qt/*.cpp and the layer's
// own tests only: nothing else may include a Qt header.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QMargins>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"
#include "platform/status_fit.h"
#include "platform/ui_common.h"

class QEventLoop;
class QLabel;
class QMenu;
class QSizeGrip;

namespace platform {

// The record behind a handle: what every backend keeps (platform/ui_common.h) and the
// widgets behind it.
struct Control : detail::ControlRecord {
  QPointer<QWidget> widget;  // null once the widget is gone

  // Main window only.
  QPointer<QWidget> client;
  QPointer<QMenuBar> menubar;
  int asked_w = 0;  // outer size last asked for
  int asked_h = 0;
  // The outer size was asked for before the window manager's frame was known: it is
  // applied again once the frame is (FitAskedOuterSize).
  bool outer_pending = false;
  // What the window manager's frame adds around the inside, as last seen while the
  // window was neither maximised nor minimised (its normal frame).
  QMargins normal_frame;

  // Splitters only: where the drag has taken the top edge (main window's client y).
  int drag_y = 0;

  bool HasWindow() const { return widget != nullptr; }
};

namespace detail {

// ---------------------------------------------------------------------------------------
// Text conversion at the edge of the layer (ui_text.cpp).

QString FromCp1251(std::string_view s);
std::string ToCp1251(const QString& s);  // characters the code page lacks become '?'

// What the user types or pastes: characters the code page lacks become '?'.

// Pane text: CR LF, lone CR and lone LF are line breaks.
QString PaneTextFromCp1251(std::string_view s);

// Line breaks read back as CR LF.
std::string PaneTextToCp1251(const QString& raw);
QString PaneTextWithCrLf(const QString& raw);

// ---------------------------------------------------------------------------------------
// Calls from other threads (ui_dispatch.cpp): the shared queue (platform/ui_common.h),
// woken through an event counter that the GUI thread watches.

// On the GUI thread, once the window system exists.
void StartGuiCalls();

// ---------------------------------------------------------------------------------------
// GUI-thread state and the controls' messages (ui_window.cpp).

struct UiState {
  int argc = 0;
  ControlRegistry<Control> controls;
  std::map<std::string, QIcon> icons;
  QEventLoop* loop = nullptr;
  bool quit_pending = false;
  int quit_code = 0;
};

UiState& State();

// A command from a menu arrives through the message loop, after the menu has closed.
void PostCommand(Control* main, std::uint16_t id);

// ---------------------------------------------------------------------------------------
// Widgets (ui_widgets.cpp).

// The status bar's text, painted on the lines the bar gives it.
class StatusTextWidget : public QFrame {
 public:
  explicit StatusTextWidget(QWidget* parent);
  void SetLines(const QStringList& lines);
  // Room the frame and margins take across and down.
  int Padding() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList lines_;
};

// The status bar: its text (one or two lines, platform/status_fit.h), the permanent
// parts at its right, the size grip.
class StatusBarWidget : public QWidget {
 public:
  explicit StatusBarWidget(QWidget* parent);
  // The bar's height at this width: one or two lines, as its text needs.
  int HeightFor(int width) const;
  void SetText(const QString& s);
  QString Text() const { return text_; }
  void SetParts(const std::vector<StatusPart>& parts);
  const std::vector<StatusPart>& Parts() const { return parts_; }
  StatusView View() const;
  // Told when a new text or new parts need another height than the bar has: the client
  // area docks it again and the window lays itself out.
  std::function<void()> height_changed;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  StatusFit Fit(int width) const;
  WrappedText<QString> Wrap(int room, int lines) const;
  int PartWidth(const StatusPart& part, bool short_form) const;
  void Refit();
  void Place();
  QString text_;
  StatusTextWidget* label_;
  QSizeGrip* grip_;
  std::vector<QLabel*> part_labels_;
  std::vector<StatusPart> parts_;
};

// A bar the operator drags up or down: it tells the window procedure, moves nothing.
class SplitterWidget : public QWidget {
 public:
  SplitterWidget(Control* c, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Control* control_;
  int grab_ = -1;  // where in the bar the press was, while dragging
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

  // WM_SIZE with the client size, once per size (again after `sized_w` is cleared).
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
// Menus (ui_menus.cpp).

// A popup with a `fill` is refilled each time it is about to show.
void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, Control* main, bool post_commands);
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, Control* main);

// The icon an SVG document makes (as SetWindowIconSvg makes it; kept once made); null for
// one that is no picture.
QIcon IconOfSvg(std::string_view svg);

// ---------------------------------------------------------------------------------------
// The waterfall strip (ui_waterfall.cpp): its caption is its window text.

void SetWaterfallCaption(QWidget* waterfall, const QString& s);
QString WaterfallCaption(const QWidget* waterfall);

// ---------------------------------------------------------------------------------------
// For the layer's tests (ui_window.cpp).

QWidget* WidgetOf(HWND hwnd);        // the control, or the main window's top-level widget
QWidget* ClientAreaOf(HWND main);    // the main window's client area (below the menu bar)
QMenuBar* MenuBarOf(HWND main);

}  // namespace detail
}  // namespace platform
