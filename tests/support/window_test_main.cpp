// Entry of the window test programs (platform layer and application): one window system
// for the whole process, the offscreen platform unless the environment chose another.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "platform/ui.h"

namespace {

// The offscreen platform reports each window feature it lacks; only other messages matter.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (type == QtFatalMsg) std::abort();
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

// Under LeakSanitizer: the font and message-bus libraries keep caches until the end; the
// rig-control library keeps some of a network rig's state once the rig is lost.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libhamlib.so\n";
}

// Under ThreadSanitizer: Qt is not built for it, so the allocations and copies its own
// worker pool makes look unsynchronised. Our code's accesses are still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\n";
}

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietHandler);
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!platform::InitUi(argc, argv)) {
    std::fprintf(stderr, "no window system\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
