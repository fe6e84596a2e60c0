// Calls from other threads onto the GUI thread: the shared queue (platform/ui_common.h),
// woken by a message posted to a hidden message-only window that runs the queue on the
// GUI thread (also inside a message box's or a menu's own loop). The same window takes
// the close requests of the console handler.
#include <thread>

#include "platform/win32/ui_internal.h"

// Outside namespace platform, where HWND in the macro is the system's own.
static const ::HWND kMessageOnlyParent = HWND_MESSAGE;

namespace platform::detail {
namespace {

constexpr UINT kRunCalls = WM_APP + 1;
constexpr UINT kCloseInOrder = WM_APP + 2;
constexpr wchar_t kDispatchClass[] = L"VeskorCalls";

// Written on the GUI thread before the queue starts; read after it has.
::HWND g_dispatch_window = nullptr;

LRESULT CALLBACK DispatchProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  switch (msg) {
    case kRunCalls:
      GuiCalls().RunQueued();
      return 0;
    case kCloseInOrder:
      CloseInOrder(State().controls);
      return 0;
    case WM_INITMENUPOPUP:  // a shortcut menu without an owner
      FillMenuOnOpen(reinterpret_cast<::HMENU>(w));
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, w, l);
  }
}

}  // namespace

bool StartGuiCalls(::HINSTANCE instance) {
  if (GuiCalls().Started()) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DispatchProc;
  wc.hInstance = instance;
  wc.lpszClassName = kDispatchClass;
  ::RegisterClassExW(&wc);
  const ::HWND window =
      ::CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, kMessageOnlyParent, nullptr, instance, nullptr);
  if (window == nullptr) return false;
  g_dispatch_window = window;
  // A failed post (a full queue) leaves the call for the next one that gets through, or
  // for closing.
  GuiCalls().Start([window] { ::PostMessageW(window, kRunCalls, 0, 0); });
  return true;
}

::HWND DispatchWindow() { return GuiCalls().Started() ? g_dispatch_window : nullptr; }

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
  // Should the GUI thread not get to it, the close fallback (SetCloseFallback) does.
  std::thread(detail::CloseRequested).detach();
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
  LoopHasEnded();
  if (g_loop_ended != nullptr) ::SetEvent(g_loop_ended);
}

}  // namespace detail
}  // namespace platform
