// Calls from other threads onto the GUI thread: a queue under a mutex, and a message
// posted to a hidden message-only window that runs the queue on the GUI thread (also
// inside a message box's or a menu's own loop). The caller waits on a condition
// variable until its call ran or the calls were closed; closing releases every waiter,
// so no worker can hang the shutdown.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/win32/ui_internal.h"

// Outside namespace platform, where HWND in the macro is the system's own.
static const ::HWND kMessageOnlyParent = HWND_MESSAGE;

namespace platform::detail {
namespace {

constexpr UINT kRunCalls = WM_APP + 1;
constexpr UINT kCloseInOrder = WM_APP + 2;
constexpr wchar_t kDispatchClass[] = L"VeskorCalls";

class Dispatcher {
 public:
  bool Start(::HINSTANCE instance) {
    if (started_.load(std::memory_order_acquire)) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Dispatcher::Proc;
    wc.hInstance = instance;
    wc.lpszClassName = kDispatchClass;
    ::RegisterClassExW(&wc);
    window_ = ::CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, kMessageOnlyParent, nullptr, instance, nullptr);
    if (window_ == nullptr) return false;
    gui_thread_ = std::this_thread::get_id();
    started_.store(true, std::memory_order_release);
    return true;
  }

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
    // A failed post (a full queue) leaves the call for the next one that gets through,
    // or for closing.
    ::PostMessageW(window_, kRunCalls, 0, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return task.done || task.cancelled; });
    return task.done;
  }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
  }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      for (Task* t : queue_) t->cancelled = true;
      queue_.clear();
    }
    done_.notify_all();
  }

  bool OnGuiThread() const {
    return started_.load(std::memory_order_acquire) && std::this_thread::get_id() == gui_thread_;
  }

  ::HWND window() const { return started_.load(std::memory_order_acquire) ? window_ : nullptr; }

 private:
  struct Task {
    const std::function<void()>* fn;
    bool done = false;
    bool cancelled = false;
  };

  static LRESULT CALLBACK Proc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l);

  void RunQueued() {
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
  ::HWND window_ = nullptr;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Task*> queue_;
  bool open_ = true;
};

Dispatcher& Gui() {
  static Dispatcher dispatcher;
  return dispatcher;
}

LRESULT CALLBACK Dispatcher::Proc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  switch (msg) {
    case kRunCalls:
      Gui().RunQueued();
      return 0;
    case kCloseInOrder:
      CloseInOrder();
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, w, l);
  }
}

}  // namespace

bool StartGuiCalls(::HINSTANCE instance) { return Gui().Start(instance); }

bool CallOnGui(const std::function<void()>& fn) { return Gui().Call(fn); }

void OpenGuiCalls() { Gui().Open(); }

void CloseGuiCalls() { Gui().Close(); }

bool OnGuiThread() { return Gui().OnGuiThread(); }

::HWND DispatchWindow() { return Gui().window(); }

}  // namespace platform::detail

namespace platform {
namespace {

// Set once the message loop has ended; the console handler waits on it.
::HANDLE g_loop_ended = nullptr;

// Runs on a thread of its own that the system starts. Ctrl+C and Ctrl+Break return at
// once; a closed console, a logoff or a shutdown end the process when the handler
// returns, so it waits (the system allows about five seconds) for the program to close.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const ::HWND target = detail::DispatchWindow();
  if (target == nullptr) return FALSE;
  ::PostMessageW(target, detail::kCloseInOrder, 0, 0);
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && g_loop_ended != nullptr)
    ::WaitForSingleObject(g_loop_ended, 4500);
  return TRUE;
}

}  // namespace

bool CloseOnSignals() {
  if (detail::DispatchWindow() == nullptr || !detail::OnGuiThread()) return false;
  if (g_loop_ended != nullptr) return true;  // set up once per process
  g_loop_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The session's end reaches the main windows as WM_ENDSESSION (ui_window.cpp).
  return ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

namespace detail {

// Called by RunMessageLoop once the loop has ended.
void LoopEnded() {
  if (g_loop_ended != nullptr) ::SetEvent(g_loop_ended);
}

}  // namespace detail
}  // namespace platform
