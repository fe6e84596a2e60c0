// platform/ui.h over Qt 6 Widgets: check marks of menu-bar commands.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "platform/qt/ui_internal.h"

namespace platform {
namespace {

// Sets or clears the check mark on menu-bar commands with a given id, walking submenus recursively
// and reporting whether one was found.
bool CheckIn(const QList<QAction*>& actions, std::uint16_t id, bool checked) {
  bool found = false;
  for (QAction* a : actions) {
    if (QMenu* sub = a->menu()) {
      // The call stands before the || so that submenus are still searched after a match.
      found = CheckIn(sub->actions(), id, checked) || found;
    } else if (!a->isSeparator() && a->data().toInt() == id) {
      a->setCheckable(true);
      a->setChecked(checked);
      found = true;
    }
  }
  return found;
}

}  // namespace

bool CheckMenuItem(HWND main, std::uint16_t id, bool checked) {
  return detail::OnGui(false, [&] {
    if (!detail::IsMainWindow(main) || main->menubar == nullptr) return false;
    return CheckIn(main->menubar->actions(), id, checked);
  });
}

}  // namespace platform
