// Calls from other threads onto the GUI thread: a queue under a mutex and an event
// counter (eventfd) that a socket notifier watches on the GUI thread.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/qt/ui_internal.h"

namespace platform::detail {
namespace {

// Other threads never touch Qt: they queue their call under a mutex and wake the GUI
// thread through an event counter that a socket notifier watches there.
class Dispatcher {
 public:
  // On the GUI thread, once the window system exists.
  void Start() {
    gui_thread_ = std::this_thread::get_id();
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ >= 0) {
      auto* notifier = new QSocketNotifier(static_cast<qintptr>(wake_fd_), QSocketNotifier::Read,
                                           QCoreApplication::instance());
      QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { Drain(); });
    }
    started_.store(wake_fd_ >= 0, std::memory_order_release);
  }

  // Runs fn on the GUI thread and waits for it. False when it did not run: no window
  // system, or calls from other threads are closed (the message loop has ended).
  bool Call(const std::function<void()>& fn) {
    if (!started_.load(std::memory_order_acquire)) return false;
    if (std::this_thread::get_id() == gui_thread_) {
      fn();
      return true;
    }
    Task task{&fn};
    {
      std::lock_guard lock(mutex_);
      if (!open_) return false;
      queue_.push_back(&task);
    }
    const std::uint64_t one = 1;
    if (::write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is full, so a wake-up is pending anyway.
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return task.done || task.cancelled; });
    return task.done;
  }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
  }

  // Refuses new calls and releases every thread still waiting, without running its call.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      for (Task* t : queue_) t->cancelled = true;
      queue_.clear();
    }
    done_.notify_all();
  }

 private:
  struct Task {
    const std::function<void()>* fn;
    bool done = false;
    bool cancelled = false;
  };

  void Drain() {
    std::uint64_t count = 0;
    if (::read(wake_fd_, &count, sizeof count) < 0) {
      // Nothing pending: another drain took the wake-up; the queue decides.
    }
    for (;;) {
      Task* task = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
      }
      (*task->fn)();
      {
        std::lock_guard lock(mutex_);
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

Dispatcher& Gui() {
  static Dispatcher dispatcher;
  return dispatcher;
}

}  // namespace

void StartGuiCalls() { Gui().Start(); }

bool CallOnGui(const std::function<void()>& fn) { return Gui().Call(fn); }

void OpenGuiCalls() { Gui().Open(); }

void CloseGuiCalls() { Gui().Close(); }

}  // namespace platform::detail
