// platform/ui.h over Qt 6 Widgets. Geometry is absolute: the layer places the menu bar,
// the client area and the status bar itself; the program places everything else.
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QFocusEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSizeGrip>
#include <QSocketNotifier>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/cp1251.h"
#include "platform/ui.h"
#include "platform/ui_qt_internal.h"

namespace platform {

// Builds a small set of Win32-style window calls on Qt widgets. Each window or control is a
// Control record whose address is the handle; records stay in UiState for the whole run and point
// at their widgets through QPointer. Most public functions wrap their body in OnGui, which runs it
// at once on the GUI thread or queues it in the Dispatcher and waits. Qt events travel the other
// way, through Notify and Deliver, to the main window's procedure. InitUi must come first, then
// CreateMainWindow and CreateControl, then RunMessageLoop, whose end closes calls from other
// threads until another main window opens them.
struct Control {
  enum class Kind { Main, StatusBar, Edit, Button };
  Kind kind = Kind::Main;
  std::uint16_t id = 0;
  QPointer<QWidget> widget;  // null once the widget is gone
  Control* main = nullptr;   // the main window (itself for the main window)
  bool destroyed = false;

  // Main window only.
  WndProcFn proc;
  // Client area and menu bar are children of the frame, so both pointers turn null when the frame
  // is deleted.
  QPointer<QWidget> client;
  QPointer<QMenuBar> menubar;
  std::vector<Control*> status_bars;
  // While set, Notify, TellSize and TellMove stay silent; Deliver and ApplyMinMax do not look at
  // it, so WM_CREATE still gets through.
  bool creating = false;
  bool destroying = false;
  // No real size equals -1, so the first TellSize after creation gets through.
  int sized_w = -1;  // last client size told to the window procedure
  int sized_h = -1;
  // Kept because the frame's margins are unknown until the window is shown; CreateMainWindow then
  // resizes from these.
  int asked_w = 0;  // outer size last asked for
  int asked_h = 0;

  // Panes only: the last byte typed was a CR, so an LF right after it adds no break.
  bool after_cr = false;
};

namespace {

// ---------------------------------------------------------------------------------------
// Text conversion at the edge of the layer.

QString FromCp1251(std::string_view s) {
  QString out;
  out.reserve(static_cast<qsizetype>(s.size()));
  // The cast matters where char is signed: byte 0xC0 would otherwise reach the table as a negative
  // number.
  for (char c : s) out.append(QChar(Cp1251ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

// Gives one byte per code point, not per UTF-16 unit, and '?' for whatever the table lacks.
std::string ToCp1251(const QString& s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t c = s[i].unicode();
    // A surrogate pair is joined first, so a character outside the basic plane becomes one '?' and
    // not two. A lone surrogate is looked up by its own value.
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(s[i], s[i + 1]);
      ++i;
    }
    const int b = UnicodeToCp1251(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// What the user types or pastes: characters the code page lacks become '?'.
QString Representable(const QString& s) { return FromCp1251(ToCp1251(s)); }

// Pane text: CR LF, lone CR and lone LF are line breaks.
QString PaneTextFromCp1251(std::string_view s) {
  QString out;
  out.reserve(static_cast<qsizetype>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      // Skips the LF of a CR LF so that the pair makes one break: "a\r\n\rb" becomes a, break,
      // break, b.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.append(QChar('\n'));
    } else {
      out.append(QChar(Cp1251ToUnicode(static_cast<unsigned char>(s[i]))));
    }
  }
  return out;
}

// Line breaks read back as CR LF.
std::string PaneTextToCp1251(const QString& raw) {
  QString s = raw;
  // Raw document text marks block ends with U+2029 and soft breaks with U+2028. They must be
  // replaced before the conversion, since the code page has neither and they would come out as
  // '?'.
  s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  s.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
  return ToCp1251(s);
}

// ---------------------------------------------------------------------------------------
// Calls from other threads.

// Other threads never touch Qt: they queue their call under a mutex and wake the GUI
// thread through an event counter that a socket notifier watches there.
class Dispatcher {
 public:
  // On the GUI thread, once the window system exists.
  void Start() {
    gui_thread_ = std::this_thread::get_id();
    // Non-blocking, so a Drain that finds the counter at zero returns from its read instead of
    // freezing the GUI thread.
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ >= 0) {
      auto* notifier = new QSocketNotifier(static_cast<qintptr>(wake_fd_), QSocketNotifier::Read,
                                           QCoreApplication::instance());
      QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { Drain(); });
    }
    // Stored last with release order: a thread that sees true in Call also sees gui_thread_ and
    // wake_fd_. Without an event counter it stays false, and then Call fails even on the GUI
    // thread.
    started_.store(wake_fd_ >= 0, std::memory_order_release);
  }

  // Runs fn on the GUI thread and waits for it. False when it did not run: no window
  // system, or calls from other threads are closed (the message loop has ended).
  bool Call(const std::function<void()>& fn) {
    if (!started_.load(std::memory_order_acquire)) return false;
    // Queueing from the GUI thread would wait for itself forever. This path does not look at
    // open_, so the GUI thread can still use the layer after Close.
    if (std::this_thread::get_id() == gui_thread_) {
      fn();
      return true;
    }
    // The task lives on this thread's stack. That holds because Call does not return before the
    // task is done or cancelled, and either way it has left the queue by then.
    Task task{&fn};
    {
      std::lock_guard lock(mutex_);
      // Tested under the same lock as the push, so Close either refuses this call or finds it in
      // the queue and cancels it; it cannot slip in between and wait forever.
      if (!open_) return false;
      queue_.push_back(&task);
    }
    const std::uint64_t one = 1;
    // Written after the push: a wake-up sent earlier could be used up by a Drain that still finds
    // the queue empty.
    if (::write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is full, so a wake-up is pending anyway.
    }
    std::unique_lock lock(mutex_);
    // Each finished task wakes all waiters, so every one checks its own flags. The check also
    // covers a task that was done before the wait began.
    done_.wait(lock, [&] { return task.done || task.cancelled; });
    return task.done;
  }

  // The queue starts open; this matters after a message loop has ended and closed it, when a new
  // main window is created.
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
  }

  // Refuses new calls and releases every thread still waiting, without running its call.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      // Only tasks not yet picked up are here; one that Drain is running has been popped and still
      // ends as done. Clearing the queue under the lock drops the pointers before the waiters
      // return and their tasks vanish.
      for (Task* t : queue_) t->cancelled = true;
      queue_.clear();
    }
    done_.notify_all();
  }

 private:
  // Both flags are guarded by mutex_; fn is borrowed from the caller, who is blocked meanwhile.
  struct Task {
    const std::function<void()>* fn;
    bool done = false;
    bool cancelled = false;
  };

  // Runs tasks in order of arrival until the queue is empty. The lock is not held while a task
  // runs, so the task may take long or open a modal dialog while other threads go on queueing.
  void Drain() {
    std::uint64_t count = 0;
    // The read sets the counter back to zero and must come before the queue is emptied: a call
    // pushed afterwards raises it again and causes another Drain. Read last, it could swallow that
    // wake-up.
    if (::read(wake_fd_, &count, sizeof count) < 0) {
      // Nothing pending: another drain took the wake-up; the queue decides.
    }
    for (;;) {
      Task* task = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = queue_.front();
        // Popped before it runs, so a nested event loop that drains again takes the next task and
        // not this one.
        queue_.pop_front();
      }
      (*task->fn)();
      {
        std::lock_guard lock(mutex_);
        // Once the lock is released the waiter may return and its Task be gone, so nothing after
        // this block may touch the task.
        task->done = true;
      }
      done_.notify_all();
    }
  }

  std::atomic<bool> started_{false};
  std::thread::id gui_thread_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Task*> queue_;
  bool open_ = true;
};

// GUI-thread state of the layer.
struct UiState {
  // QApplication keeps a reference to the argument count, so the count needs storage that lasts as
  // long as the application object.
  int argc = 0;
  std::deque<std::unique_ptr<Control>> controls;  // handles live for the whole run
  std::map<std::string, QIcon> icons;
  MessageBoxHook message_box_hook;
  PopupMenuHook popup_hook;
  // Non-null only while RunMessageLoop is executing its loop; PostQuitMessage uses it to choose
  // between ending the loop and leaving a note.
  QEventLoop* loop = nullptr;
  // A quit was asked for before the loop started; RunMessageLoop then returns quit_code without
  // running one.
  bool quit_pending = false;
  int quit_code = 0;
};

// Built on first use, so hooks can be set and message boxes shown before InitUi.
UiState& State() {
  static UiState state;
  return state;
}

Dispatcher& Gui() {
  static Dispatcher dispatcher;
  return dispatcher;
}

// Runs f on the GUI thread; `fallback` when it could not run.
template <class R, class F>
R OnGui(R fallback, F&& f) {
  // The lambda fills this local from the GUI thread while the caller waits in Call, so capturing
  // by reference is sound here and in the callers' lambdas.
  R result = fallback;
  Gui().Call([&] { result = f(); });
  return result;
}

// The records sit behind unique_ptr, so a handle's address stays put as the deque grows. The
// caller still has to set main, id and widget; until main is set, Notify sends nothing.
Control* NewControl(Control::Kind kind) {
  auto& controls = State().controls;
  controls.push_back(std::make_unique<Control>());
  controls.back()->kind = kind;
  return controls.back().get();
}

// Both tests are needed: destroyed is set at once by DestroyWindow, while the widget pointer turns
// null only when the deferred deletion happens.
bool Alive(const Control* c) { return c != nullptr && !c->destroyed && c->widget != nullptr; }

// The procedure may destroy the window during the call, so callers that go on using it afterwards
// must test it again.
LRESULT Deliver(Control* main, std::uint32_t msg, WPARAM w, LPARAM l) {
  if (!Alive(main) || !main->proc) return 0;
  return main->proc(main, msg, w, l);
}

void Notify(Control* c, std::uint16_t code) {
  // A null main means CreateControl has not finished with this control, so signals raised while it
  // is being set up go nowhere.
  if (!Alive(c) || c->main == nullptr || c->main->creating) return;
  Deliver(c->main, WM_COMMAND, MakeWParam(c->id, code), reinterpret_cast<LPARAM>(c));
}

// A command from a menu arrives through the message loop, after the menu has closed.
void PostCommand(Control* main, std::uint16_t id) {
  // Queued even when already on the GUI thread. The raw pointer may be held that long because
  // records are never freed during the run, and Deliver tests for a live window only when the
  // message arrives.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [main, id] { Deliver(main, WM_COMMAND, MakeWParam(id, 0), 0); }, Qt::QueuedConnection);
}

// Saturates where a plain cast would wrap: 70000 gives 65535, not 4464, and -5 gives 0.
std::uint16_t Clamp16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// ---------------------------------------------------------------------------------------
// Widgets.

class StatusBarWidget : public QWidget {
 public:
  explicit StatusBarWidget(QWidget* parent) : QWidget(parent) {
    label_ = new QLabel(this);
    // Keeps text such as "<b>" as typed instead of having the label take it for markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setFrameShape(QFrame::Panel);
    label_->setFrameShadow(QFrame::Sunken);
    grip_ = new QSizeGrip(this);
  }
  int PreferredHeight() const {
    // The 4 pixels leave room around the label's text: a label hint of 17 and a grip of 13 give
    // 21.
    return std::max(label_->sizeHint().height() + 4, grip_->sizeHint().height());
  }
  void SetText(const QString& s) { label_->setText(s); }
  QString Text() const { return label_->text(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize g = grip_->sizeHint();
    // The label ends 2 pixels before the grip: at width 300 with a grip 13 wide, it gets 285 and
    // the grip starts at 287. The max calls keep sizes from going negative in a very narrow
    // window.
    label_->setGeometry(0, 2, std::max(0, width() - g.width() - 2), std::max(0, height() - 2));
    grip_->setGeometry(width() - g.width(), height() - g.height(), g.width(), g.height());
  }

 private:
  QLabel* label_;
  QSizeGrip* grip_;
};

// The text pane's widget. Its event handlers let Qt act first and notify afterwards, so the window
// procedure sees the focus or caret as it is after the event.
class PaneEdit : public QPlainTextEdit {
 public:
  PaneEdit(Control* c, QWidget* parent) : QPlainTextEdit(parent), control_(c) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab goes into the text as a character instead of moving the focus.
    setTabChangesFocus(false);
  }
  // Separate from the constructor so that CreateControl can put in the initial text first; that
  // text then raises no EN_CHANGE.
  void StartNotifying() {
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { Notify(control_, EN_CHANGE); });
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    // Only printable input is rewritten; keys without text and control characters, shortcuts among
    // them, pass to Qt unchanged.
    if (!text.isEmpty() && text.at(0).isPrint()) {
      const QString typed = Representable(text);
      if (typed != text) {
        QKeyEvent replaced(e->type(), e->key(), e->modifiers(), typed, e->isAutoRepeat(),
                           static_cast<ushort>(e->count()));
        QPlainTextEdit::keyPressEvent(&replaced);
        // Qt looks at the original event to decide whether the key goes on to the parent, so the
        // copy's outcome is carried back.
        e->setAccepted(replaced.isAccepted());
        return;
      }
    }
    QPlainTextEdit::keyPressEvent(e);
  }
  // Pasted and dropped content both come through here. Only its plain text is taken; content
  // without text is ignored.
  void insertFromMimeData(const QMimeData* source) override {
    if (source->hasText()) insertPlainText(Representable(source->text()));
  }
  void focusInEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusInEvent(e);
    Notify(control_, EN_SETFOCUS);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    Notify(control_, EN_KILLFOCUS);
  }
  void mousePressEvent(QMouseEvent* e) override {
    QPlainTextEdit::mousePressEvent(e);
    Notify(control_, EN_CLICK);
  }

 private:
  Control* control_;
};

// The area below the menu bar that the program lays out.
class ClientArea : public QWidget {
 public:
  ClientArea(Control* main, QWidget* parent) : QWidget(parent), main_(main) {}

  // Puts each live bar across the bottom of the client area: at height 400, a bar 21 high sits at
  // y 379. Bars do not stack, so several would share that strip.
  void DockStatusBars() {
    for (Control* sb : main_->status_bars) {
      if (!Alive(sb)) continue;
      auto* w = static_cast<StatusBarWidget*>(sb->widget.data());
      const int h = w->PreferredHeight();
      w->setGeometry(0, height() - h, width(), h);
    }
  }

  // WM_SIZE with the client size, once per size.
  void TellSize() {
    // Returns without recording the size, so a size reached during creation is still reported by
    // the call CreateMainWindow makes at the end.
    if (main_->creating || !Alive(main_)) return;
    if (width() == main_->sized_w && height() == main_->sized_h) return;
    // Recorded before delivery: if the procedure resizes the window while handling WM_SIZE, the
    // nested call compares against this newer size.
    main_->sized_w = width();
    main_->sized_h = height();
    const WPARAM kind = main_->widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Deliver(main_, WM_SIZE, kind, MakeLParam(Clamp16(width()), Clamp16(height())));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Bars first, so the procedure finds them already in place when it lays out the rest on
    // WM_SIZE.
    DockStatusBars();
    TellSize();
  }

 private:
  Control* main_;
};

void ApplyMinMax(Control* main);

class MainFrame : public QWidget {
 public:
  explicit MainFrame(Control* main) : QWidget(nullptr), main_(main) {}

  // Splits the frame between menu bar and client area: at 600 by 400 with a bar 25 high, the
  // client area starts at y 25 and is 375 high. A bar without entries takes no room.
  void LayOut() {
    auto* bar = main_->menubar.data();
    int bar_h = 0;
    if (bar != nullptr && !bar->actions().isEmpty()) {
      // Asked by width because a menu bar may wrap onto more rows in a narrow window; the size
      // hint serves when no usable height comes back.
      bar_h = bar->heightForWidth(width());
      if (bar_h <= 0) bar_h = bar->sizeHint().height();
      bar->setGeometry(0, 0, width(), bar_h);
    }
    if (main_->client != nullptr) main_->client->setGeometry(0, bar_h, width(), std::max(0, height() - bar_h));
  }

  void TellMove() {
    if (main_->creating || !Alive(main_) || main_->client == nullptr) return;
    // WM_MOVE carries the screen position of the client area's corner, not that of the frame.
    const QPoint origin = main_->client->mapToGlobal(QPoint(0, 0));
    // Here the cast is meant to wrap, unlike Clamp16: on a monitor to the left, x may be -10, sent
    // as 65526, which reads back as -10 when taken as a signed 16-bit value.
    Deliver(main_, WM_MOVE, 0,
            MakeLParam(static_cast<std::uint16_t>(origin.x()), static_cast<std::uint16_t>(origin.y())));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    LayOut();
    // Repeated on each resize because the limits are given for the outer size and the frame's
    // margins may differ from those used last time.
    ApplyMinMax(main_);
  }
  void moveEvent(QMoveEvent*) override { TellMove(); }
  void closeEvent(QCloseEvent* e) override {
    // An accepted close would let Qt hide the window by itself. Ignoring it leaves the decision to
    // the procedure; DefWindowProc answers WM_CLOSE by destroying the window.
    e->ignore();
    if (Alive(main_)) Deliver(main_, WM_CLOSE, 0, 0);
  }

 private:
  Control* main_;
};

// What the window's decoration adds to the widget's own size: 810 by 640 outside and 800 by 600
// inside give 10 by 40. It can be zero until the window is shown.
QSize FrameExtra(const QWidget* top) { return top->frameGeometry().size() - top->size(); }

// Asks the procedure for its size limits, which are outer sizes, and turns them into Qt's inner
// ones: a minimum of 400 by 300 with decoration of 10 by 40 becomes 390 by 260. It also runs
// during creation, before WM_CREATE.
void ApplyMinMax(Control* main) {
  if (!Alive(main) || !main->proc) return;
  MINMAXINFO info;
  main->proc(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  QWidget* top = main->widget;
  const QSize extra = FrameExtra(top);
  const QSize min_size(std::max(0, info.ptMinTrackSize.x - extra.width()),
                       std::max(0, info.ptMinTrackSize.y - extra.height()));
  // A maximum of zero or less means no limit in that direction.
  const QSize max_size(info.ptMaxTrackSize.x > 0 ? std::max(0, info.ptMaxTrackSize.x - extra.width()) : QWIDGETSIZE_MAX,
                       info.ptMaxTrackSize.y > 0 ? std::max(0, info.ptMaxTrackSize.y - extra.height()) : QWIDGETSIZE_MAX);
  // Set only when different, since a new limit can resize the window and lead back here through
  // resizeEvent.
  if (top->minimumSize() != min_size) top->setMinimumSize(min_size);
  if (top->maximumSize() != max_size) top->setMaximumSize(max_size);
}

// ---------------------------------------------------------------------------------------
// Menus.

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, Control* main, bool post_commands);

// The id is stored in the action for TrackPopupMenu, which reads it after the menu closes. With
// post_commands the action posts WM_COMMAND itself, as menu bar entries need.
QAction* MakeAction(QWidget* owner, const MenuItem& item, Control* main, bool post_commands) {
  auto* action = new QAction(FromCp1251(item.text), owner);
  action->setData(static_cast<int>(item.id));
  // Unchecked items are not made checkable, so a click on one does not put a tick on it.
  if (item.checked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  if (post_commands) {
    // Copied, because the MenuItem may be gone by the time the user chooses the entry.
    const std::uint16_t id = item.id;
    QObject::connect(action, &QAction::triggered, action, [main, id] { PostCommand(main, id); });
  }
  return action;
}

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, Control* main, bool post_commands) {
  for (const MenuItem& item : items) {
    // Children are tested first, so an entry with a submenu is never a command and its id is not
    // used. A separator needs both an empty text and id 0.
    if (!item.items.empty()) {
      AddMenuItems(menu->addMenu(FromCp1251(item.text)), item.items, main, post_commands);
    } else if (item.text.empty() && item.id == 0) {
      menu->addSeparator();
    } else {
      menu->addAction(MakeAction(menu, item, main, post_commands));
    }
  }
}

// Like AddMenuItems for the top level, but an entry with neither text nor children is left out,
// whatever its id, and commands are always posted.
void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, Control* main) {
  for (const MenuItem& item : items) {
    if (!item.items.empty()) {
      AddMenuItems(bar->addMenu(FromCp1251(item.text)), item.items, main, true);
    } else if (!item.text.empty()) {
      bar->addAction(MakeAction(bar, item, main, true));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Icons.

QIcon IconFromData(const QByteArray& data) {
  // Tries the data as SVG, then as any raster format Qt can load; if neither fits, the icon stays
  // null and SetIcon reports failure.
  QSvgRenderer svg(data);
  QIcon icon;
  if (svg.isValid()) {
    for (int size : {16, 24, 32, 48, 64}) {
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      // A new QImage holds undefined pixels, so it must be cleared before drawing.
      image.fill(Qt::transparent);
      QPainter painter(&image);
      svg.render(&painter);
      // The painter has to let go of the image before its pixels are converted.
      painter.end();
      icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
  }
  QImage image;
  if (image.loadFromData(data)) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

// Sets the icon of the main window that c belongs to. load runs only when key is not cached; a
// failed load is not remembered, so a later call tries again, while a good one is kept for the run
// even if the file changes.
bool SetIcon(Control* c, const std::string& key, const std::function<QByteArray()>& load) {
  if (!Alive(c)) return false;
  auto& cache = State().icons;
  auto it = cache.find(key);
  if (it == cache.end()) {
    QIcon icon = IconFromData(load());
    if (icon.isNull()) return false;
    it = cache.emplace(key, icon).first;
  }
  c->main->widget->setWindowIcon(it->second);
  return true;
}

// ---------------------------------------------------------------------------------------
// Display detection: Qt aborts the process when its platform cannot connect.

bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An abstract name begins with a zero byte, which the cleared address already holds.
  const std::size_t offset = abstract ? 1 : 0;
  // Leaves room for the terminating zero of a file path: with the 108 bytes of Linux, a path may
  // have up to 107 characters.
  if (path.size() + offset >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The exact length matters for abstract names, where every byte counted, zeros included, is part
  // of the name.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

// Connects to the X server the way the xcb platform will, through the library it uses.
bool XDisplayAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* lib = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) return true;  // cannot check; let the window system try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
  bool ok = true;
  // If a function is not found the check cannot be made, and ok stays true as it does without the
  // library.
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    void* conn = connect(nullptr, nullptr);
    ok = conn != nullptr && has_error(conn) == 0;
    // A connection that reports an error is still an object that has to be released.
    if (conn != nullptr) disconnect(conn);
  }
  ::dlclose(lib);
  return ok;
}

bool WaylandDisplayAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = (name != nullptr && *name != '\0') ? name : "wayland-0";
  // An absolute WAYLAND_DISPLAY is used as it is; a plain name is a socket within XDG_RUNTIME_DIR.
  if (path.front() != '/') {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') return false;
    path = std::string(dir) + "/" + path;
  }
  return UnixSocketAnswers(path, false);
}

bool PlatformAvailable(const std::string& entry) {
  // Drops platform options after a colon: "xcb:option" is checked as "xcb". Without a colon the
  // whole entry is used.
  const std::string name = entry.substr(0, entry.find(':'));
  if (name.empty() || name == "xcb") return XDisplayAnswers();
  // A prefix match, so variants such as "wayland-egl" are checked the same way.
  if (name.rfind("wayland", 0) == 0) return WaylandDisplayAnswers();
  return true;  // offscreen, minimal, vnc and the like need no display
}

}  // namespace

// -----------------------------------------------------------------------------------------
// Public functions.

bool DisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen == nullptr || *chosen == '\0') return PlatformAvailable("");
  const std::string list = chosen;  // "a;b" means: try a, then b
  std::size_t start = 0;
  for (;;) {
    // For "wayland;xcb" the first pass checks "wayland" and moves start to 8; the second finds no
    // further ';' and checks "xcb" as the last entry.
    const std::size_t end = list.find(';', start);
    if (PlatformAvailable(list.substr(start, end == std::string::npos ? std::string::npos : end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool InitUi(int& argc, char** argv) {
  // A second call succeeds without doing anything.
  if (QCoreApplication::instance() != nullptr) return true;
  if (!DisplayAvailable()) return false;
  UiState& s = State();
  // Qt works on this copy, so the caller's argc does not change when Qt takes out its own options.
  s.argc = argc;
  // Lives until the process ends; nothing in the program outlives it.
  auto* app = new QApplication(s.argc, argv);
  // Keeps Qt from quitting by itself when the last window closes; the program ends its loop with
  // PostQuitMessage.
  app->setQuitOnLastWindowClosed(false);
  // Needs the application object, which becomes the parent of the queue's notifier.
  Gui().Start();
  return true;
}

HWND CreateMainWindow(const WindowSpec& spec) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    Control* c = NewControl(Control::Kind::Main);
    // Being its own main lets SetIcon, the menus and the message boxes use owner->main for windows
    // and controls alike.
    c->main = c;
    c->proc = spec.proc;
    auto* frame = new MainFrame(c);
    c->widget = frame;
    frame->setWindowTitle(FromCp1251(spec.title));
    auto* bar = new QMenuBar(frame);
    bar->setNativeMenuBar(false);
    c->menubar = bar;
    BuildMenuBar(bar, spec.menu, c);
    bar->setVisible(!bar->actions().isEmpty());
    auto* client = new ClientArea(c, frame);
    // Without this the palette's background colour would not be painted.
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(spec.background));
    client->setPalette(pal);
    c->client = client;
    // Opened before WM_CREATE so that a thread started by the procedure there can already queue
    // calls; they run once events are processed.
    Gui().Open();

    // Until the window is shown, the window procedure hears only WM_GETMINMAXINFO and
    // WM_CREATE; then WM_SIZE and WM_MOVE once, in that order.
    c->creating = true;
    ApplyMinMax(c);
    MoveWindow(c, spec.x, spec.y, spec.width, spec.height);
    frame->LayOut();
    const LRESULT created = Deliver(c, WM_CREATE, 0, 0);
    // The procedure can refuse the window with -1 or destroy it during WM_CREATE. The refusal
    // marks the record directly, so no WM_DESTROY follows it.
    if (created == -1 || c->destroyed) {
      c->destroyed = true;
      frame->deleteLater();
      return nullptr;
    }
    frame->show();
    // The frame's own size is known once it is shown: keep the outer size asked for.
    const QSize extra = FrameExtra(frame);
    // Asked for 800 by 600 with decoration of 10 by 40, the widget itself becomes 790 by 560.
    if (!extra.isNull()) frame->resize(std::max(0, c->asked_w - extra.width()), std::max(0, c->asked_h - extra.height()));
    // Cleared only after showing and resizing, so the sizes passed through on the way are not
    // reported and the calls below tell the final one.
    c->creating = false;
    client->DockStatusBars();
    client->TellSize();
    frame->TellMove();
    return c;
  });
}

HWND CreateControl(HWND parent, ControlKind kind, std::uint16_t id, int x, int y, int w, int h,
                   std::string_view text) {
  return OnGui<HWND>(nullptr, [&]() -> HWND {
    // Controls can only be placed in a live main window, not inside one another.
    if (!Alive(parent) || parent->kind != Control::Kind::Main) return nullptr;
    auto* client = static_cast<ClientArea*>(parent->client.data());
    Control* c = nullptr;
    switch (kind) {
      case ControlKind::StatusBar: {
        // A status bar ignores x, y, w and h; DockStatusBars places it.
        c = NewControl(Control::Kind::StatusBar);
        auto* bar = new StatusBarWidget(client);
        bar->SetText(FromCp1251(text));
        c->widget = bar;
        parent->status_bars.push_back(c);
        break;
      }
      case ControlKind::Edit: {
        c = NewControl(Control::Kind::Edit);
        auto* edit = new PaneEdit(c, client);
        edit->setPlainText(PaneTextFromCp1251(text));
        edit->StartNotifying();
        edit->setGeometry(x, y, std::max(0, w), std::max(0, h));
        c->widget = edit;
        break;
      }
      case ControlKind::Button: {
        c = NewControl(Control::Kind::Button);
        auto* button = new QPushButton(FromCp1251(text), client);
        button->setGeometry(x, y, std::max(0, w), std::max(0, h));
        button->setAutoDefault(false);
        c->widget = button;
        // The button is the connection's context, so the connection ends with the button; c stays
        // valid beyond that.
        QObject::connect(button, &QPushButton::clicked, button,
                         [c] { Notify(c, BN_CLICKED); });
        break;
      }
    }
    c->id = id;
    c->main = parent;
    // Qt does not show a child added to a parent that is already visible, so it is shown here.
    c->widget->show();
    // The client area may get no further resize event, so the new bar is docked now.
    if (kind == ControlKind::StatusBar) client->DockStatusBars();
    return c;
  });
}

// Only WM_CLOSE has a default action; any other message just yields 0.
LRESULT DefWindowProc(HWND hwnd, std::uint32_t msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

bool DestroyWindow(HWND hwnd) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    QWidget* widget = hwnd->widget;
    if (hwnd->kind == Control::Kind::Main) {
      // Refuses the nested call without a second WM_DESTROY; the outer call completes the
      // destruction.
      if (hwnd->destroying) return false;
      hwnd->destroying = true;  // WM_DESTROY may call DestroyWindow again
      Deliver(hwnd, WM_DESTROY, 0, 0);
      for (auto& c : State().controls) {
        // The child widgets need no deletion of their own, since they go with the frame; only
        // their records are marked.
        if (c->main == hwnd) c->destroyed = true;
      }
    }
    hwnd->destroyed = true;
    widget->hide();
    // Deferred because the call may come from within this widget's own event handler, such as
    // closeEvent, which still has to return through it.
    widget->deleteLater();
    return true;
  });
}

void PostQuitMessage(int exit_code) {
  Gui().Call([&] {
    UiState& s = State();
    s.quit_code = exit_code;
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
    // Points at a local, so it must be reset as soon as exec returns.
    s.loop = &loop;
    code = loop.exec();
    s.loop = nullptr;
  }
  s.quit_pending = false;
  // Releases threads still waiting for the GUI, so that shutdown can join them; their calls return
  // the fallback.
  Gui().Close();
  // No loop runs after this to carry out deleteLater, so the destroyed windows are deleted here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}

bool MoveWindow(HWND hwnd, int x, int y, int w, int h) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    QWidget* widget = hwnd->widget;
    if (hwnd->kind == Control::Kind::Main) {
      const QSize extra = FrameExtra(widget);
      // If either coordinate is CW_USEDEFAULT, the window system chooses the position and only the
      // size is applied.
      if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) widget->move(x, y);
      hwnd->asked_w = w;
      hwnd->asked_h = h;
      // For a main window w and h are outer sizes, so the decoration is taken off; for other
      // controls they are the widget's own size.
      widget->resize(std::max(0, w - extra.width()), std::max(0, h - extra.height()));
    } else if (hwnd->kind != Control::Kind::StatusBar) {
      widget->setGeometry(x, y, std::max(0, w), std::max(0, h));
    }
    return true;
  });
}

RECT GetWindowRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    if (!Alive(hwnd)) return r;
    QWidget* widget = hwnd->widget;
    const QRect g = hwnd->kind == Control::Kind::Main
                        ? widget->frameGeometry()
                        : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    r.left = g.x();
    r.top = g.y();
    // One past the last pixel, as in Win32: x 10 and width 100 give 110, where QRect::right()
    // would give 109.
    r.right = g.x() + g.width();
    r.bottom = g.y() + g.height();
    return r;
  });
}

RECT GetClientRect(HWND hwnd) {
  return OnGui(RECT{}, [&] {
    RECT r;
    if (!Alive(hwnd)) return r;
    // For a main window this is the area below the menu bar, not the whole inside of the frame.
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
        // The typed CR belonged to the old text, so an LF typed next counts as a break of its own.
        hwnd->after_cr = false;
        // The change signal is connected by now, so unlike the initial text this raises EN_CHANGE.
        edit->setPlainText(PaneTextFromCp1251(cp1251));
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::Start);
        edit->setTextCursor(cursor);
        break;
      }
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
        // Raw text keeps no-break spaces, which toPlainText would turn into ordinary ones.
        return PaneTextToCp1251(static_cast<PaneEdit*>(hwnd->widget.data())->document()->toRawText());
    }
    return std::string();
  });
}

bool SendChar(HWND edit, unsigned char byte) {
  return OnGui(false, [&] {
    if (!Alive(edit) || edit->kind != Control::Kind::Edit) return false;
    auto* pane = static_cast<PaneEdit*>(edit->widget.data());
    // The old flag is read before the new one is stored. CR LF LF gives two breaks: the CR inserts
    // one, the first LF is skipped and clears the flag, the second LF inserts another.
    const bool after_cr = edit->after_cr;
    edit->after_cr = byte == '\r';
    QTextCursor cursor = pane->textCursor();
    switch (byte) {
      case 8:
        // With a selection, backspace removes just that, not the character before it as well.
        if (cursor.hasSelection()) {
          cursor.removeSelectedText();
        } else {
          cursor.deletePreviousChar();
        }
        break;
      case '\t':
        cursor.insertText(QStringLiteral("\t"));
        break;
      case '\r':
        cursor.insertText(QStringLiteral("\n"));
        break;
      case '\n':
        if (!after_cr) cursor.insertText(QStringLiteral("\n"));
        break;
      default:
        // Other control bytes count as handled but change nothing, though the CR flag has already
        // been updated.
        if (byte < 0x20 || byte == 0x7F) return true;
        cursor.insertText(QString(QChar(Cp1251ToUnicode(byte))));
        break;
    }
    // textCursor returned a copy, so the pane's caret moves only when it is set back.
    pane->setTextCursor(cursor);
    pane->ensureCursorVisible();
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

bool SetWindowIconSvg(HWND hwnd, std::string_view svg) {
  return OnGui(false, [&] {
    // The prefix keeps SVG text and file paths apart in the shared cache.
    return SetIcon(hwnd, "svg:" + std::string(svg), [&] {
      return QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
    });
  });
}

bool SetWindowIconFile(HWND hwnd, std::string_view path) {
  return OnGui(false, [&] {
    return SetIcon(hwnd, "file:" + std::string(path), [&] {
      QFile file(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
      // A file that cannot be opened gives empty data, hence a null icon and a false result.
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
  });
}

bool SetFocus(HWND hwnd) {
  return OnGui(false, [&] {
    if (!Alive(hwnd)) return false;
    // A window is brought forward; a control takes the keyboard, and a pane then reports
    // EN_SETFOCUS by its own event.
    if (hwnd->kind == Control::Kind::Main) {
      hwnd->widget->activateWindow();
    } else {
      hwnd->widget->setFocus(Qt::OtherFocusReason);
    }
    return true;
  });
}

int TrackPopupMenu(HWND owner, const std::vector<MenuItem>& items) {
  return OnGui(0, [&] {
    UiState& s = State();
    int chosen = 0;
    if (s.popup_hook) {
      chosen = s.popup_hook(items);
    } else {
      // No Qt parent: the window may be destroyed while the menu is open, and must not
      // take the menu (a local here) with it.
      QMenu menu;
      // The actions do not post here, because the chosen id is posted below; otherwise the command
      // would arrive twice.
      AddMenuItems(&menu, items, nullptr, false);
      if (Alive(owner)) owner->main->widget->activateWindow();
      if (QAction* action = menu.exec(QCursor::pos())) chosen = action->data().toInt();
    }
    // The owner is tested again, since it may have been destroyed while the menu was open. Zero
    // means dismissed, and ids that do not fit 16 bits are returned but not posted.
    if (chosen > 0 && chosen <= 0xFFFF && Alive(owner)) PostCommand(owner->main, static_cast<std::uint16_t>(chosen));
    return chosen;
  });
}

int MessageBox(HWND owner, std::string_view text, std::string_view caption, MessageBoxIcon icon) {
  // Before InitUi there is no GUI thread to call, and OnGui would return IDOK without showing
  // anything, so the hook or standard error is used on the calling thread.
  if (QCoreApplication::instance() == nullptr) {
    if (State().message_box_hook) return State().message_box_hook(text, caption, icon);
    std::fprintf(stderr, "%s: %s\n", Cp1251ToUtf8(caption).c_str(), Cp1251ToUtf8(text).c_str());
    return IDOK;
  }
  return OnGui(IDOK, [&] {
    UiState& s = State();
    if (s.message_box_hook) return s.message_box_hook(text, caption, icon);
    // Application-modal and without a Qt parent, for the same reason as the menus.
    QMessageBox box(icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    FromCp1251(caption), FromCp1251(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (Alive(owner)) box.setWindowIcon(owner->main->widget->windowIcon());
    box.exec();
    return IDOK;
  });
}

// Stored without a lock and read by MessageBox, so it should be set on the GUI thread or before
// other threads use the layer. An empty hook brings the real box back.
void SetMessageBoxHook(MessageBoxHook hook) { State().message_box_hook = std::move(hook); }

void SetPopupMenuHook(PopupMenuHook hook) { State().popup_hook = std::move(hook); }

namespace detail {

// Does not test destroyed, so a widget waiting for its deferred deletion is still returned.
QWidget* WidgetOf(HWND hwnd) { return hwnd != nullptr ? hwnd->widget.data() : nullptr; }

// Null for anything but a main window, since only CreateMainWindow sets client.
QWidget* ClientAreaOf(HWND main) { return main != nullptr ? main->client.data() : nullptr; }

QMenuBar* MenuBarOf(HWND main) { return main != nullptr ? main->menubar.data() : nullptr; }

}  // namespace detail

}  // namespace platform
