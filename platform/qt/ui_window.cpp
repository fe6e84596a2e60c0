// platform/ui.h over Qt 6 Widgets: the window API. Creating and destroying the main
// window and its controls, geometry, texts, focus, message boxes and the message loop;
// the control records and message delivery to the window procedure. Geometry is
// absolute: the layer places the menu bar, the client area and the status bar itself;
// the program places everything else.
#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QAbstractButton>
#include <QFontMetrics>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>

#include "platform/ui.h"
#include "platform/qt/ui_internal.h"
#include "text/cp1251.h"

namespace platform {
namespace detail {

// Turns Win32-style calls on window handles into work on Qt widgets, around one process-wide state
// record. A handle points to a control record with its kind, its main window and guarded widget
// pointers; the kind is what makes the casts to a concrete widget valid. InitUi comes first, then
// CreateMainWindow, whose procedure hears WM_CREATE and can add controls to the client area with
// CreateControl. RunMessageLoop then runs until PostQuitMessage ends it. Creating, changing and
// querying windows goes through OnGui, and a handle that is gone gives a failure value such as
// false or nullptr.
UiState& State() {
  static UiState state;
  return state;
}

// A command from a menu arrives through the message loop, after the menu has closed.
void PostCommand(Control* main, std::uint16_t id) {
  // The application object is the context, so the queued call runs on its thread, after the
  // current handler has returned.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [main, id] { Deliver(main, WM_COMMAND, MakeWParam(id, 0), 0); }, Qt::QueuedConnection);
}

}  // namespace detail

using namespace detail;

bool InitUi(int& argc, char** argv) {
  // A second call changes nothing and succeeds, whatever arguments it brings.
  if (QCoreApplication::instance() != nullptr) return true;
  if (!DisplayAvailable()) return false;
  UiState& s = State();
  // QApplication keeps a reference to the count for as long as it lives, so it gets the copy in
  // the state, not the caller's variable. The argv array is passed on as it is and must stay valid
  // just as long.
  s.argc = argc;
  // Lives until the process ends; nothing in the program outlives it.
  auto* app = new QApplication(s.argc, argv);
  // Closing the last window does not end the program by itself; the window procedure decides,
  // through PostQuitMessage.
  app->setQuitOnLastWindowClosed(false);
  // The window system took the desktop's locale; numbers in texts and files are written
  // with a point whatever the desktop's language (a Russian desktop would give commas).
  // The rig-control library also saves and restores this category around its own work,
  // which is only safe while its name is the static "C".
  std::setlocale(LC_NUMERIC, "C");
  StartGuiCalls();
  return true;
}

HWND CreateMainWindow(const WindowSpec& look) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    Control* c = State().controls.Add(Control::Kind::Main);
    // A main window is its own main, so code that follows main from a handle works for windows and
    // controls alike.
    c->main = c;
    c->proc = look.proc;
    auto* frame = new MainFrame(c);
    c->widget = frame;
    frame->setWindowTitle(FromCp1251(look.title));
    auto* bar = new QMenuBar(frame);
    // Keeps the bar a widget inside the frame even on desktops with a global menu, because this
    // layer places it itself.
    bar->setNativeMenuBar(false);
    c->menubar = bar;
    BuildMenuBar(bar, look.menu, c);
    bar->setVisible(!bar->actions().isEmpty());
    auto* client = new ClientArea(c, frame);
    // Without this a child widget does not paint its palette's Window colour, and the background
    // set below would not show.
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(look.background));
    client->setPalette(pal);
    c->client = client;
    OpenGuiCalls();

    // Until the window is shown, the window procedure hears only WM_GETMINMAXINFO and
    // WM_CREATE; then WM_SIZE and WM_MOVE once, in that order.
    c->creating = true;
    ApplyMinMax(c);
    int x = look.x;
    int y = look.y;
    if (look.centred) {
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres within the work area: 800 by 600 in an area of 1920 by 1040 at 0,0 goes to
        // 560,220. A window larger than the area starts at the area's top left corner instead of
        // off screen. With no screen, the position asked for stands.
        x = area.x() + std::max(0, (area.width() - look.width) / 2);
        y = area.y() + std::max(0, (area.height() - look.height) / 2);
      }
    }
    MoveWindow(c, x, y, look.width, look.height);
    // Laid out before WM_CREATE, so a procedure that reads the client rectangle while making its
    // controls finds the area already placed.
    frame->LayOut();
    const LRESULT created = Deliver(c, WM_CREATE, 0, 0);
    // The procedure can refuse the window by returning -1, or destroy it while handling the
    // message. Either way the caller gets nullptr and the frame has not been shown by this
    // function.
    if (created == -1 || c->destroyed) {
      c->destroyed = true;
      frame->deleteLater();
      return nullptr;
    }
    frame->show();
    // The frame's own size is known once it is shown: keep the outer size asked for.
    FitAskedOuterSize(c);
    c->creating = false;
    // The bars are docked before WM_SIZE is told, so the procedure's first layout can already
    // allow for their height.
    client->DockStatusBars();
    client->TellSize();
    frame->TellMove();
    return c;
  });
}

HWND CreateControl(HWND parent, ControlKind kind, std::uint16_t id, int x, int y, int w, int h,
                   std::string_view text) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    // Controls go directly into a main window's client area; a control cannot be the parent of
    // another.
    if (!IsMainWindow(parent)) return nullptr;
    auto* client = static_cast<ClientArea*>(parent->client.data());
    Control* c = nullptr;
    switch (kind) {
      case ControlKind::StatusBar: {
        c = State().controls.Add(Control::Kind::StatusBar);
        auto* bar = new StatusBarWidget(client);
        // A taller or lower bar: docked again, and the window lays out above it.
        bar->height_changed = [parent, area = QPointer<ClientArea>(client)] {
          // The bar may change height while its window is going away, so both the area and the
          // window are checked first.
          if (area == nullptr || !Alive(parent)) return;
          area->DockStatusBars();
          // No real width is -1, so the size last told no longer matches and TellSize reports
          // again, although the client area itself kept its size.
          parent->sized_w = -1;
          area->TellSize();
        };
        bar->SetText(FromCp1251(text));
        // The position and size passed in are not used for a status bar; DockStatusBars places it
        // from the window's list.
        c->widget = bar;
        parent->status_bars.push_back(c);
        break;
      }
      case ControlKind::Edit:
      case ControlKind::ReadOnlyPane: {
        c = State().controls.Add(Control::Kind::Edit);
        auto* edit = new PaneEdit(c, client);
        if (kind == ControlKind::ReadOnlyPane) {
          c->read_only = true;
          edit->setReadOnly(true);
          // Must follow setReadOnly, which puts its own interaction flags in place and would drop
          // selection by keyboard.
          edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
          // The pane takes focus from a click, for selecting and copying, but the Tab key passes
          // it by.
          edit->setFocusPolicy(Qt::ClickFocus);
        }
        edit->setPlainText(PaneTextFromCp1251(text));
        // Comes after the first text is set, so that filling the new control is not notified as a
        // change.
        edit->StartNotifying();
        edit->setGeometry(x, y, std::max(0, w), std::max(0, h));
        c->widget = edit;
        break;
      }
      case ControlKind::Button: {
        c = State().controls.Add(Control::Kind::Button);
        auto* button = new QPushButton(FromCp1251(text), client);
        button->setGeometry(x, y, std::max(0, w), std::max(0, h));
        button->setAutoDefault(false);
        c->widget = button;
        // With the button as context object, the connection goes when the button is deleted.
        QObject::connect(button, &QPushButton::clicked, button,
                         [c] { Notify(c, BN_CLICKED); });
        break;
      }
      case ControlKind::Splitter: {
        c = State().controls.Add(Control::Kind::Splitter);
        auto* bar = new SplitterWidget(c, client);
        bar->setGeometry(x, y, std::max(0, w), std::max(0, h));
        c->widget = bar;
        break;
      }
    }
    c->id = id;
    c->main = parent;
    // Qt does not show a child added to a window that is already visible until it is told to.
    c->widget->show();
    // Docking waits until the record has its widget and is in the window's list.
    if (kind == ControlKind::StatusBar) client->DockStatusBars();
    return c;
  });
}

bool DestroyWindow(HWND hwnd) {
  return OnGui(false, [&] {
    // The guarded pointer is taken before BeginDestroy works on the record, and turns null by
    // itself if the widget is deleted meanwhile. A handle already destroyed gives false.
    const QPointer<QWidget> widget = Alive(hwnd) ? hwnd->widget : nullptr;
    if (!BeginDestroy(State().controls, hwnd) || widget == nullptr) return false;
    widget->hide();
    // The call may come from one of this widget's own event handlers, so deletion waits for the
    // event loop.
    widget->deleteLater();
    return true;
  });
}

void PostQuitMessage(int exit_code) {
  CallOnGui([&] {
    UiState& s = State();
    s.quit_code = exit_code;
    // With no loop running, for example during WM_CREATE, the request is kept: RunMessageLoop then
    // returns the code at once without starting a loop.
    if (s.loop != nullptr) {
      s.loop->exit(exit_code);
    } else {
      s.quit_pending = true;
    }
  });
}

int RunMessageLoop() {
  UiState& s = State();
  if (QCoreApplication::instance() == nullptr) return 0;
  int code = 0;
  if (s.quit_pending) {
    code = s.quit_code;
  } else {
    QEventLoop loop;
    s.loop = &loop;
    code = loop.exec();
    // The loop is a local object, so the shared pointer is cleared before it goes; a later
    // PostQuitMessage then takes the pending branch.
    s.loop = nullptr;
  }
  // Cleared so that a quit already honoured does not end a later loop before it starts.
  s.quit_pending = false;
  detail::LoopHasEnded();
  CloseGuiCalls();
  // Widgets given to deleteLater are normally deleted by a running loop. That loop has ended, so
  // their deletion is carried out here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}

std::vector<RECT> ScreenWorkAreas() {
  return OnGui(std::vector<RECT>{}, [] {
    std::vector<RECT> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect g = screen->availableGeometry();
      // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last
      // pixel itself. Hence x plus width: a screen 1920 wide at 0 gives 1920, not 1919.
      areas.push_back(RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
    }
    return areas;
  });
}

namespace {

// Window system coordinates and sizes stay far from the int limits, so that no sum the
// window system or this layer makes of them can overflow.
constexpr int kCoordLimit = 1 << 24;
int Coord(int v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }
// A negative size becomes 0. The upper bound is the smaller of the two limits, Qt's own 16777215,
// so 20000000 comes out as 16777215.
int Size(int v) { return std::clamp(v, 0, std::min(kCoordLimit, QWIDGETSIZE_MAX)); }

}  // namespace

bool MoveWindow(HWND hwnd, int x, int y, int w, int h) {
  // The default marker is kept out of the clamp, which would turn it into an ordinary coordinate
  // that the test further down no longer recognises.
  if (x != CW_USEDEFAULT) x = Coord(x);
  if (y != CW_USEDEFAULT) y = Coord(y);
  w = Size(w);
  h = Size(h);
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    QWidget* widget = hwnd->widget;
    if (hwnd->kind == Control::Kind::Main) {
      const QSize extra = FrameExtra(widget);
      // One default coordinate is enough to leave the window where it is or where the system puts
      // it; the other is then ignored.
      if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) widget->move(x, y);
      hwnd->asked_w = w;
      hwnd->asked_h = h;
      // The size asked for includes the frame, but resize sets the inside. With a frame adding 16
      // by 39, 800 by 600 becomes 784 by 561. While the frame's size is still unknown the extra is
      // zero, so the wish is recorded and marked pending for FitAskedOuterSize.
      hwnd->outer_pending = extra.isNull();
      widget->resize(std::max(0, w - extra.width()), std::max(0, h - extra.height()));
    } else if (hwnd->kind != Control::Kind::StatusBar) {
      // Controls have no default place: the second clamp bounds a marker that the first let
      // through. A status bar is left alone, yet the call still returns true.
      widget->setGeometry(Coord(x), Coord(y), w, h);
    }
    return true;
  });
}

RECT GetWindowRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    if (!Alive(hwnd)) return r;
    QWidget* widget = hwnd->widget;
    // A main window is measured with its frame, a control without one; both are given in screen
    // coordinates, not relative to the parent.
    const QRect g = hwnd->kind == Control::Kind::Main
                        ? widget->frameGeometry()
                        : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const auto to32 = [](long long v) {
      return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    };
    r.left = g.x();
    r.top = g.y();
    // The sum is made in 64 bits and then clamped, so a far-off window cannot overflow it.
    r.right = to32(static_cast<long long>(g.x()) + g.width());
    r.bottom = to32(static_cast<long long>(g.y()) + g.height());
    return r;
  });
}

RECT GetNormalWindowRect(HWND main) {
  return OnGui(RECT{}, [&] {
    if (!IsMainWindow(main)) return RECT{};
    QWidget* top = main->widget;
    // In its ordinary state the window's present rectangle is the answer; the rest is for
    // maximised, minimised and full-screen windows.
    if (!top->isMaximized() && !top->isMinimized() && !top->isFullScreen()) return GetWindowRect(main);
    const QRect inner = top->normalGeometry();
    if (inner.isEmpty()) return GetWindowRect(main);
    // Qt's normal geometry leaves out the frame, so the stored margins are added. Inside 800 by
    // 600 at 100,100 with margins 8 left, 31 top, 8 right and 8 bottom gives the RECT 92, 69, 908,
    // 708.
    const QRect g = inner.marginsAdded(main->normal_frame);
    return RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  });
}

bool IsWindowMaximised(HWND main) {
  return OnGui(false, [&] { return IsMainWindow(main) && main->widget->isMaximized(); });
}

bool ShowWindowMaximised(HWND main, bool maximised) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    // Either branch also shows a hidden window, and showNormal brings back a minimised or
    // full-screen one too.
    if (maximised)
      main->widget->showMaximized();
    else
      main->widget->showNormal();
    return true;
  });
}

// Qt lays out in device-independent pixels and scales them itself.
double PixelScale(HWND) { return 1.0; }

TextSize MeasureText(HWND control, std::string_view cp1251) {
  return OnGui(TextSize{}, [&] {
    if (!Alive(control)) return TextSize{};
    const QFontMetrics metrics = control->widget->fontMetrics();
    // The height is that of the control's font, whatever the text: an empty string has width 0 but
    // still a full height.
    return TextSize{metrics.horizontalAdvance(FromCp1251(cp1251)), metrics.height()};
  });
}

RECT GetClientRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    if (!Alive(hwnd)) return r;
    // A main window answers for its client area, without the frame and menu bar. The guarded
    // pointer can be null even when the handle passes the test above.
    const QWidget* widget = hwnd->kind == Control::Kind::Main ? hwnd->client.data() : hwnd->widget.data();
    if (widget == nullptr) return r;
    r.right = widget->width();
    r.bottom = widget->height();
    return r;
  });
}

bool SetWindowText(HWND hwnd, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    switch (hwnd->kind) {
      case Control::Kind::Main:
        hwnd->widget->setWindowTitle(FromCp1251(cp1251));
        break;
      case Control::Kind::StatusBar:
        static_cast<StatusBarWidget*>(hwnd->widget.data())->SetText(FromCp1251(cp1251));
        break;
      case Control::Kind::Button:
        static_cast<QPushButton*>(hwnd->widget.data())->setText(FromCp1251(cp1251));
        break;
      case Control::Kind::Edit: {
        auto* edit = static_cast<PaneEdit*>(hwnd->widget.data());
        // Forgets a carriage return typed just before, so a line feed that comes after the new
        // text is not taken as its second half.
        hwnd->after_cr = false;
        edit->setPlainText(PaneTextFromCp1251(cp1251));
        QTextCursor cursor = edit->textCursor();
        // The caret goes to the start, so a long text is shown from its top.
        cursor.movePosition(QTextCursor::Start);
        edit->setTextCursor(cursor);
        break;
      }
      case Control::Kind::Waterfall:
        SetWaterfallCaption(hwnd->widget, FromCp1251(cp1251));
        break;
      // A splitter has no text; setting one does nothing and still counts as success.
      case Control::Kind::Splitter:
        break;
    }
    return true;
  });
}

std::string GetWindowText(HWND hwnd) {
  return OnGui(std::string(), [&] {
    if (!Alive(hwnd)) return std::string();
    switch (hwnd->kind) {
      case Control::Kind::Main:
        return ToCp1251(hwnd->widget->windowTitle());
      case Control::Kind::StatusBar:
        return ToCp1251(static_cast<StatusBarWidget*>(hwnd->widget.data())->Text());
      case Control::Kind::Button:
        return ToCp1251(static_cast<QPushButton*>(hwnd->widget.data())->text());
      case Control::Kind::Edit:
        // The raw text keeps no-break spaces, which toPlainText would turn into ordinary ones.
        return PaneTextToCp1251(static_cast<PaneEdit*>(hwnd->widget.data())->document()->toRawText());
      case Control::Kind::Waterfall:
        return ToCp1251(WaterfallCaption(hwnd->widget));
      case Control::Kind::Splitter:
        break;
    }
    return std::string();
  });
}

std::string GetPaneTextUtf8(HWND edit) {
  return OnGui(std::string(), [&] {
    if (!Alive(edit) || edit->kind != Control::Kind::Edit) return std::string();
    // Goes straight from Unicode to UTF-8, so characters that Windows-1251 lacks, pasted in for
    // instance, are kept.
    const QByteArray utf8 =
        PaneTextWithCrLf(static_cast<PaneEdit*>(edit->widget.data())->document()->toRawText()).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  });
}

bool SendChar(HWND edit, unsigned char byte) {
  return OnGui(false, [&] {
    // TypeIntoPane judges both the handle and the byte. An empty result means the handle cannot be
    // typed into, and the cast below relies on that.
    const std::optional<TypedKey> key = TypeIntoPane(edit, byte);
    if (!key) return false;
    if (*key == TypedKey::Ignored) return true;
    auto* pane = static_cast<PaneEdit*>(edit->widget.data());
    QTextCursor cursor = pane->textCursor();
    switch (*key) {
      case TypedKey::Ignored:
      case TypedKey::Nothing:
        break;
      case TypedKey::Backspace:
        // Backspace removes a selection whole, otherwise one character. The inserting cases need
        // no such branch, as insertText itself replaces a selection.
        if (cursor.hasSelection()) {
          cursor.removeSelectedText();
        } else {
          cursor.deletePreviousChar();
        }
        break;
      case TypedKey::Tab:
        cursor.insertText(QStringLiteral("\t"));
        break;
      case TypedKey::LineBreak:
        cursor.insertText(QStringLiteral("\n"));
        break;
      case TypedKey::Character:
        cursor.insertText(QString(QChar(text::Cp1251ToUnicode(byte))));
        break;
    }
    // textCursor() gave a copy, so the pane's own caret follows only when the copy is set back.
    pane->setTextCursor(cursor);
    pane->ensureCursorVisible();
    return true;
  });
}

bool AppendText(HWND edit, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(edit) || edit->kind != Control::Kind::Edit) return false;
    auto* pane = static_cast<PaneEdit*>(edit->widget.data());
    QScrollBar* bar = pane->verticalScrollBar();
    // Noted before the text goes in, since new lines raise the maximum. A user who has scrolled up
    // to read is not pulled down again.
    const bool at_end = bar == nullptr || bar->value() >= bar->maximum();
    // A separate cursor at the end leaves the user's selection from being replaced, unlike
    // SendChar, which types at the caret.
    QTextCursor cursor(pane->document());
    cursor.movePosition(QTextCursor::End);
    // Groups the insertions and deletions into one edit, so the document is laid out once and not
    // per run.
    cursor.beginEditBlock();
    QString run;  // characters in a row go in at once
    const auto put_run = [&] {
      if (!run.isEmpty()) cursor.insertText(run);
      run.clear();
    };
    for (const char ch : cp1251) {
      const auto byte = static_cast<unsigned char>(ch);
      const std::optional<TypedKey> key = TypeIntoPane(edit, byte);
      switch (key.value_or(TypedKey::Ignored)) {
        case TypedKey::Ignored:
        case TypedKey::Nothing:
          break;
        case TypedKey::Backspace:
          // The character to delete may still be waiting in the run, so that is inserted first.
          // For "ab", backspace, "c", "ab" goes in, "b" is deleted and "c" follows, leaving "ac".
          // At the start of a call, backspace reaches text from earlier calls.
          put_run();
          cursor.deletePreviousChar();
          break;
        case TypedKey::Tab:
          run += QLatin1Char('\t');
          break;
        case TypedKey::LineBreak:
          run += QLatin1Char('\n');
          break;
        case TypedKey::Character:
          run += QChar(text::Cp1251ToUnicode(byte));
          break;
      }
    }
    put_run();
    cursor.endEditBlock();
    if (at_end && bar != nullptr) bar->setValue(bar->maximum());
    return true;
  });
}

bool SetStatusText(HWND status_bar, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return false;
    static_cast<StatusBarWidget*>(status_bar->widget.data())->SetText(FromCp1251(cp1251));
    return true;
  });
}

bool SetStatusParts(HWND status_bar, const std::vector<StatusPart>& parts) {
  return OnGui(false, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return false;
    static_cast<StatusBarWidget*>(status_bar->widget.data())->SetParts(parts);
    return true;
  });
}

std::vector<StatusPart> GetStatusParts(HWND status_bar) {
  return OnGui(std::vector<StatusPart>{}, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return std::vector<StatusPart>{};
    return static_cast<StatusBarWidget*>(status_bar->widget.data())->Parts();
  });
}

StatusView GetStatusView(HWND status_bar) {
  return OnGui(StatusView{}, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return StatusView{};
    return static_cast<StatusBarWidget*>(status_bar->widget.data())->View();
  });
}

int SplitterDragY(HWND splitter) {
  // Other kinds of control and dead handles give 0, which a caller cannot tell from a real
  // position of 0.
  return OnGui(0, [&] { return Alive(splitter) && splitter->kind == Control::Kind::Splitter ? splitter->drag_y : 0; });
}

HWND GetFocus() {
  return OnGui<HWND>(nullptr, [] {
    const QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) return static_cast<HWND>(nullptr);
    // The match is on the control's own widget: focus on a widget that has no record of its own
    // gives nullptr.
    return State().controls.FindNewest([&](const Control& c) { return Alive(&c) && c.widget == focused; });
  });
}

bool SetFocus(HWND hwnd) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    // A main window is activated rather than focused. A control in an inactive window gets the
    // keyboard once that window becomes active.
    if (hwnd->kind == Control::Kind::Main) {
      hwnd->widget->activateWindow();
    } else {
      hwnd->widget->setFocus(Qt::OtherFocusReason);
    }
    return true;
  });
}

namespace detail {

void ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon) {
  // With no application, or on another thread, no widget may be made: the message goes to stderr
  // as UTF-8 and the call returns without waiting.
  if (QCoreApplication::instance() == nullptr || !OnGuiThread()) {
    std::fprintf(stderr, "%s: %s\n", text::Cp1251ToUtf8(caption).c_str(), text::Cp1251ToUtf8(text).c_str());
    return;
  }
  // Application-modal and without a Qt parent, for the same reason as the menus.
  QMessageBox box(icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, FromCp1251(caption),
                  FromCp1251(text), QMessageBox::Ok);
  // Otherwise Qt guesses the format, and a text with angle brackets could be shown as markup.
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Ok)->setText(FromCp1251(DialogButtons().ok));
  box.setWindowModality(Qt::ApplicationModal);
  // The owner may be a control, so the icon is taken from its main window.
  if (Alive(owner)) box.setWindowIcon(owner->main->widget->windowIcon());
  // Blocks the caller but runs a nested event loop, so the window procedure can be called again
  // before this returns.
  box.exec();
}

}  // namespace detail

namespace detail {

// These three accept null and give null once the widget is deleted. They do not test Alive, so a
// window being destroyed still yields its widgets until then.
QWidget* WidgetOf(HWND hwnd) { return hwnd != nullptr ? hwnd->widget.data() : nullptr; }

QWidget* ClientAreaOf(HWND main) { return main != nullptr ? main->client.data() : nullptr; }

QMenuBar* MenuBarOf(HWND main) { return main != nullptr ? main->menubar.data() : nullptr; }

}  // namespace detail

}  // namespace platform
