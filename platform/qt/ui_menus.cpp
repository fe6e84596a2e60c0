// Menus and icons: menu bars and shortcut menus built from MenuItem lists, their
// commands posted to the window procedure, and window icons from SVG or image data.
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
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

namespace {

std::u32string Utf32(const QString& s) { return s.toStdU32String(); }

// The action of `actions` whose mnemonic is `typed` or the letter on its key in the
// other layout; nullptr when none.
QAction* ActionOfKey(const QList<QAction*>& actions, QChar typed) {
  std::vector<std::u32string> texts;
  std::vector<QAction*> shown;
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    texts.push_back(Utf32(a->text()));
    shown.push_back(a);
  }
  const int k = ItemOfMnemonic(texts, typed.unicode());
  return k >= 0 ? shown[static_cast<std::size_t>(k)] : nullptr;
}

// The letter a key press typed: its text, or with Alt held (which may type nothing) the
// Latin letter of its key.
QChar TypedLetter(const QKeyEvent* e) {
  if (e->text().size() == 1 && e->text()[0].isPrint()) return e->text()[0];
  if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return QChar(u'a' + (e->key() - Qt::Key_A));
  return QChar();
}

// The menus' keyboard whatever the layout: a key whose letter no menu item has as its
// mnemonic, but whose other layout's letter one has, is taken for that letter (in an
// open menu, in the menu bar's keyboard mode, and with Alt in a main window). F10
// opens the menu bar's first menu, as Alt does with its letter.
class MenuKeys : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* e = static_cast<QKeyEvent*>(event);
    if (auto* menu = qobject_cast<QMenu*>(target)) return Retype(menu, menu->actions(), e);
    if (auto* bar = qobject_cast<QMenuBar*>(target); bar != nullptr && bar->hasFocus())
      return Retype(bar, bar->actions(), e);
    auto* widget = qobject_cast<QWidget*>(target);
    if (widget == nullptr || e->isAutoRepeat()) return false;
    QMenuBar* bar = MenuBarOfWindow(widget->window());
    if (bar == nullptr || bar->actions().isEmpty()) return false;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
      bar->setActiveAction(bar->actions().front());
      return true;
    }
    if (mods != Qt::AltModifier) return false;
    const QChar typed = TypedLetter(e);
    if (typed.isNull()) return false;
    QAction* action = ActionOfKey(bar->actions(), typed);
    if (action == nullptr) return false;
    bar->setActiveAction(action);
    return true;
  }

 private:
  // The press again with the other layout's letter, when only that one is a mnemonic.
  static bool Retype(QWidget* menu, const QList<QAction*>& actions, QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier && mods != Qt::AltModifier) return false;
    const QChar typed = TypedLetter(e);
    if (typed.isNull()) return false;
    const char32_t own = LowerLetter(typed.unicode());
    const char32_t other = SameKeyOtherLayout(own);
    bool own_found = false, other_found = false;
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      const char32_t m = MnemonicOf(Utf32(a->text()));
      own_found = own_found || m == own;
      other_found = other_found || (other != 0 && m == other);
    }
    // The menu handles its own letters as they are.
    if (own_found || !other_found) return false;
    return RetypeAs(menu, e, other);
  }

  static bool RetypeAs(QWidget* menu, QKeyEvent* e, char32_t letter) {
    if (letter == 0 || letter > 0xFFFF) return false;
    const QChar upper = QChar(static_cast<char16_t>(letter)).toUpper();
    QKeyEvent again(QEvent::KeyPress, upper.unicode(), e->modifiers(), QString(QChar(static_cast<char16_t>(letter))));
    QCoreApplication::sendEvent(menu, &again);
    return true;
  }

  static QMenuBar* MenuBarOfWindow(QWidget* window) {
    Control* main = State().controls.FindNewest(
        [window](const Control& c) { return Alive(&c) && c.kind == Control::Kind::Main && c.widget == window; });
    return main != nullptr ? main->menubar.data() : nullptr;
  }
};

}  // namespace

void BuildMenuBar(QMenuBar* bar, const std::vector<MenuItem>& items, Control* main) {
  static MenuKeys* keys = nullptr;
  if (keys == nullptr && QCoreApplication::instance() != nullptr) {
    keys = new MenuKeys;
    keys->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keys);
  }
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

// The icon of `key`, made by `load` the first time; null when it makes none.
QIcon CachedIcon(const std::string& key, const std::function<QByteArray()>& load) {
  auto& cache = State().icons;
  auto it = cache.find(key);
  if (it == cache.end()) {
    QIcon icon = IconFromData(load());
    if (icon.isNull()) return icon;
    it = cache.emplace(key, icon).first;
  }
  return it->second;
}

bool SetIcon(Control* c, const std::string& key, const std::function<QByteArray()>& load) {
  if (!Alive(c)) return false;
  const QIcon icon = CachedIcon(key, load);
  if (icon.isNull()) return false;
  c->main->widget->setWindowIcon(icon);
  return true;
}

}  // namespace

QIcon IconOfSvg(std::string_view svg) {
  return CachedIcon("svg:" + std::string(svg),
                    [&] { return QByteArray(svg.data(), static_cast<qsizetype>(svg.size())); });
}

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
