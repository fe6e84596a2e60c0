// Calls from other threads onto the GUI thread: the shared queue (platform/ui_common.h)
// woken through an event counter (eventfd) that a socket notifier watches on the GUI
// thread.
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <cstdint>

#include "platform/qt/ui_internal.h"

namespace platform::detail {

void StartGuiCalls() {
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) return;  // calls from other threads fail at once
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(wake_fd), QSocketNotifier::Read,
                                       QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [wake_fd] {
    std::uint64_t count = 0;
    if (::read(wake_fd, &count, sizeof count) < 0) {
      // Nothing pending: another drain took the wake-up; the queue decides.
    }
    GuiCalls().RunQueued();
  });
  GuiCalls().Start([wake_fd] {
    const std::uint64_t one = 1;
    if (::write(wake_fd, &one, sizeof one) < 0) {
      // The counter is full, so a wake-up is pending anyway.
    }
  });
}

}  // namespace platform::detail
