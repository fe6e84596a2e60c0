// The Qt widgets behind the handles of platform/ui.h. For the layer's own tests only:
// nothing else may include a Qt header.
#pragma once

#include "platform/ui.h"

class QMenuBar;
class QWidget;

namespace platform::detail {

QWidget* WidgetOf(HWND hwnd);        // the control, or the main window's top-level widget
QWidget* ClientAreaOf(HWND main);    // the main window's client area (below the menu bar)
QMenuBar* MenuBarOf(HWND main);

}  // namespace platform::detail
