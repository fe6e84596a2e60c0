// Keyboard shortcuts of the main window: a sequence posts its command to the window
// procedure, whichever child has the focus.
#include <QKeySequence>
#include <QShortcut>

#include "platform/ui.h"
#include "platform/qt/ui_internal.h"

namespace platform {

using namespace detail;

bool AddShortcut(HWND main, std::string_view keys, std::uint16_t id) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    const QKeySequence sequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size())),
                                QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return false;
    auto* shortcut = new QShortcut(sequence, main->widget);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, shortcut, [main, id] { PostCommand(main, id); });
    return true;
  });
}

}  // namespace platform
