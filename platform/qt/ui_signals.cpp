// platform/ui.h over Qt: closing in order on SIGTERM, SIGINT and SIGHUP. The handlers
// only write a byte to two pipes (async-signal-safe): the message loop watches the one
// and does the closing on the GUI thread; a thread of its own watches the other and,
// should the GUI thread not get to it (held in a call to a window system that does not
// answer), runs the close fallback (SetCloseFallback).
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/ui.h"
#include "platform/qt/ui_internal.h"
#include "platform/ui_common.h"

namespace platform {
namespace {

int g_signal_pipe[2] = {-1, -1};
int g_watch_pipe[2] = {-1, -1};

extern "C" void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a close request: losing this byte loses nothing.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  [[maybe_unused]] const ssize_t m = ::write(g_watch_pipe[1], &byte, 1);
  errno = saved;
}

// The watcher: each close request gives the message loop its grace time, then the fallback.
void WatchCloseRequests() {
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(g_watch_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    detail::CloseRequested();
  }
}

// On the GUI thread: the requests so far are taken, and every main window goes the way
// of the exit command.
void CloseOnRequest() {
  char bytes[64];
  while (::read(g_signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
  detail::CloseInOrder(detail::State().controls);
}

}  // namespace

bool CloseOnSignals() {
  if (QCoreApplication::instance() == nullptr) return false;
  if (g_signal_pipe[0] >= 0) return true;  // set up once per process
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The watcher blocks on its end; the handlers never do (their end stays non-blocking).
  if (::pipe2(g_watch_pipe, O_CLOEXEC) != 0) return false;
  ::fcntl(g_watch_pipe[1], F_SETFL, O_NONBLOCK);
  std::thread(WatchCloseRequests).detach();
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { CloseOnRequest(); });

  struct sigaction sa {};
  sa.sa_handler = OnCloseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = true;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
  return ok;
}

}  // namespace platform
