// Helpers shared by the application's window tests.
#pragma once

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/main_window.h"
#include "core/station_core.h"
#include "platform/cp1251.h"
#include "platform/ui.h"
#include "platform/system.h"

namespace apptest {

inline std::string W(std::string_view utf8) { return platform::Utf8ToCp1251(utf8); }

// Runs the GUI thread's events until cond holds or ms pass; the result of cond.
inline bool PumpUntil(const std::function<bool()>& cond, int ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void Pump(int ms = 50) {
  PumpUntil([] { return false; }, ms);
}

// The visible top-level widget titled "Veskor", or nullptr.
inline QWidget* VeskorWidget() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Veskor")) return w;
  }
  return nullptr;
}

// Replaces a pane's text by pasting `utf8` into it through the clipboard, as the
// operator would with Ctrl+V. False when the pane could not take the focus.
inline bool TypeUtf8(platform::HWND pane, std::string_view utf8) {
  platform::SetWindowText(pane, "");
  platform::SetFocus(pane);
  QWidget* w = QApplication::focusWidget();
  if (w == nullptr) return false;
  QApplication::clipboard()->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
  return true;
}

// The main window's visible child that shows `pointer` when the mouse is over it: the
// splitter (up-down arrows), the waterfall (a cross).
inline QWidget* ChildWithPointer(Qt::CursorShape pointer) {
  QWidget* top = VeskorWidget();
  if (top == nullptr) return nullptr;
  for (QWidget* w : top->findChildren<QWidget*>())
    if (w->isVisible() && w->cursor().shape() == pointer) return w;
  return nullptr;
}

// A left click at (x, y) of a widget, as the mouse gives it.
inline void ClickAt(QWidget* w, int x, int y) {
  const QPointF at(x + 0.5, y + 0.5);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// Drags the main window's splitter bar by dy pixels with the mouse, and lets go. False
// when there is none.
inline bool DragSplitterBy(int dy) {
  if (QWidget* w = ChildWithPointer(Qt::SizeVerCursor)) {
    // Screen positions, as a real pointer gives them: the bar moves under the pointer
    // while it is dragged.
    const auto send = [w](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, w->mapFromGlobal(global), global, button, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    const QPointF grip = w->mapToGlobal(QPointF(w->width() / 2.0, w->height() / 2.0));
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPointF(0, dy / 2), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPointF(0, dy), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip + QPointF(0, dy), Qt::LeftButton, Qt::NoButton);
    return true;
  }
  return false;
}

// What the window shares with the station's threads (each piece the threads' own in
// the program), held here for a test that has no threads: a station core the test
// drives itself, and the window's queue of its events.
struct WindowPieces {
  std::unique_ptr<StationCore> core = std::make_unique<StationCore>();
  LinkFlags& flags = core->flags();
  SendQueue& send = core->send_queue();
  TransmitPath& tx_path = core->transmit_path();
  TransmitPath* tx = &tx_path;
  std::shared_ptr<ListenerQueue> events = core->events().Listen("window", 4096);
  SoundLines sound;
  WaterfallRowRing waterfall;
  SettingsBoard settings;
  SettingsValues record = kDefaultSettings;
  WindowWiring Wiring() { return WindowWiring{flags, send, *tx, sound, waterfall, settings, *events}; }
};

// A station's window pieces and its main window, made and torn down with the window
// system. The window keeps its files in the working directory.
class WindowFixture : public WindowPieces {
 public:
  WindowFixture() : window(Wiring(), record, platform::CurrentDirectory()) {}
  ~WindowFixture() { Close(); }

  platform::HWND Create() {
    platform::HWND h = window.Create();
    Pump(20);
    return h;
  }
  // Destroys the window and takes the quit message it posts.
  void Close() {
    if (window.main_window != nullptr && !closed_) {
      if (platform::DestroyWindow(window.main_window)) platform::RunMessageLoop();
      closed_ = true;
    }
  }
  platform::LRESULT Command(std::uint16_t id, std::uint16_t code = 0) {
    return window.WndProc(window.main_window, platform::WM_COMMAND, platform::MakeWParam(id, code), 0);
  }

  MainWindow window;

 private:
  bool closed_ = false;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh directory, made the working directory for the test's life.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& leaf = "") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veskor-app.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root = tmpl;
    path = leaf.empty() ? root : root / leaf;
    std::filesystem::create_directories(path);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  std::filesystem::path path;

 private:
  std::filesystem::path old_;
};

}  // namespace apptest
