// Menus and icons: menu bars and shortcut menus built from MenuItem lists, their
// commands posted to the window procedure, and window icons from SVG or image data.
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <functional>
#include <string>

#include "platform/qt/ui_internal.h"

namespace platform {
namespace detail {
namespace {

// Builds Qt menus from MenuItem lists and gives main windows their icons. AddMenuItems and
// AddPopup call each other to follow nested popups, and MakeAction stores each command's id in its
// action. Menu bars post that id through PostCommand when triggered, while ShowPopupMenu waits for
// a choice and returns the id. Both icon setters go through SetIcon, which keeps finished icons in
// the shared UiState.
QAction* MakeAction(QWidget* owner, const MenuItem& item, Control* main, bool post_commands) {
  auto* action = new QAction(FromCp1251(item.text), owner);
  action->setData(static_cast<int>(item.id));
  if (item.checked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  if (post_commands) {
    const std::uint16_t id = item.id;
    QObject::connect(action, &QAction::triggered, action, [main, id] { PostCommand(main, id); });
  }
  return action;
}

}  // namespace

// A popup: its items now, or from its `fill` each time it is about to show.
void AddPopup(QMenu* popup, const MenuItem& item, Control* main, bool post_commands) {
  if (!item.fill) {
    AddMenuItems(popup, item.items, main, post_commands);
    return;
  }
  // The function is copied because the handler runs long after the item list may be gone.
  const auto fill = item.fill;
  QObject::connect(popup, &QMenu::aboutToShow, popup, [popup, fill, main, post_commands] {
    // Without this, each opening would add the entries once more.
    popup->clear();
    AddMenuItems(popup, fill(), main, post_commands);
  });
}

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items, Control* main, bool post_commands) {
  for (const MenuItem& item : items) {
    if (item.IsPopup()) {
      AddPopup(menu->addMenu(FromCp1251(item.text)), item, main, post_commands);
    } else if (item.text.empty() && item.id == 0) {
      menu->addSeparator();
    } else {
      menu->addAction(MakeAction(menu, item, main, post_commands));
    }
  }
}

void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, Control* main) {
  for (const MenuItem& item : items) {
    if (item.IsPopup()) {
      AddPopup(bar->addMenu(FromCp1251(item.text)), item, main, true);
    } else if (!item.text.empty()) {
      bar->addAction(MakeAction(bar, item, main, true));
    }
  }
}

namespace {

QIcon IconFromData(const QByteArray& data) {
  QSvgRenderer svg(data);
  QIcon icon;
  // Data that is no valid SVG is tried as an image; if that fails too, the icon stays null and
  // SetIcon returns false.
  if (svg.isValid()) {
    // Each size is drawn from the vector data, so small icons are not scaled down from a large
    // one.
    for (int size : {16, 24, 32, 48, 64}) {
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      svg.render(&painter);
      painter.end();
      icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
  }
  QImage image;
  if (image.loadFromData(data)) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

bool SetIcon(Control* c, const std::string& key, const std::function<QByteArray()>& load) {
  if (!Alive(c)) return false;
  auto& cache = State().icons;
  auto it = cache.find(key);
  if (it == cache.end()) {
    QIcon icon = IconFromData(load());
    // A failure is not cached, so the next call loads again. A success is kept under its key, so a
    // file changed on disk later keeps its first icon.
    if (icon.isNull()) return false;
    it = cache.emplace(key, icon).first;
  }
  // The icon goes to the main window even when c is one of its controls.
  c->main->widget->setWindowIcon(it->second);
  return true;
}

}  // namespace
}  // namespace detail

using namespace detail;

bool SetWindowIconSvg(HWND hwnd, std::string_view svg) {
  return OnGui(false, [&] {
    // The prefixes keep SVG text and file paths apart in the one cache.
    return SetIcon(hwnd, "svg:" + std::string(svg), [&] {
      return QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
    });
  });
}

bool SetWindowIconFile(HWND hwnd, std::string_view path) {
  return OnGui(false, [&] {
    return SetIcon(hwnd, "file:" + std::string(path), [&] {
      QFile file(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
  });
}

namespace detail {

int ShowPopupMenu(HWND owner, const std::vector<MenuItem>& items) {
  // No Qt parent: the window may be destroyed while the menu is open, and must not take
  // the menu (a local here) with it.
  QMenu menu;
  // No main window is needed here, since nothing is posted.
  AddMenuItems(&menu, items, nullptr, false);
  if (Alive(owner)) owner->main->widget->activateWindow();
  QAction* action = menu.exec(QCursor::pos());
  // A menu closed without a choice gives 0, as would an item whose id is 0.
  return action != nullptr ? action->data().toInt() : 0;
}

void PostMenuCommand(HWND owner, std::uint16_t id) {
  if (Alive(owner)) PostCommand(owner->main, id);
}

}  // namespace detail
}  // namespace platform
