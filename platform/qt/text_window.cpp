// The text window over Qt widgets (ShowTextWindow): a read-only text that wraps and
// scrolls above an OK button, in a dialog sized to the text and to the screen.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "platform/qt/ui_internal.h"
#include "text/cp1251.h"

namespace platform::detail {
namespace {

constexpr int kTextColumns = 72;        // a comfortable line, in average characters
constexpr double kScreenShare = 0.85;   // of the work area, at most, each way

// The work area the window opens on: the owner's screen, else the main one.
QRect WorkArea(HWND owner) {
  const QScreen* screen = Alive(owner) ? owner->main->widget->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

void ShowNativeTextWindow(HWND owner, std::string_view text, std::string_view caption) {
  if (QCoreApplication::instance() == nullptr || !OnGuiThread()) {
    std::fprintf(stderr, "%s: %s\n", text::Cp1251ToUtf8(caption).c_str(), text::Cp1251ToUtf8(text).c_str());
    return;
  }
  // Application-modal and without a Qt parent, as the message boxes.
  // No maximise button (nor the window manager's maximising): a dialog keeps its size.
  QDialog dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint);
  dialog.setObjectName(QStringLiteral("text_window"));
  dialog.setWindowTitle(FromCp1251(caption));
  dialog.setWindowModality(Qt::ApplicationModal);
  if (Alive(owner)) dialog.setWindowIcon(owner->main->widget->windowIcon());
  auto* layout = new QVBoxLayout(&dialog);
  auto* view = new QTextEdit(&dialog);
  view->setObjectName(QStringLiteral("text_window_text"));
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setLineWrapMode(QTextEdit::WidgetWidth);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setPlainText(PaneTextFromCp1251(text));
  layout->addWidget(view, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QPushButton* ok = box->button(QDialogButtonBox::Ok);
  ok->setText(FromCp1251(DialogButtons().ok));
  ok->setDefault(true);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(box);

  // As wide as a comfortable line and as tall as the text needs, within the screen.
  const QRect area = WorkArea(owner);
  const int text_w = std::min(view->fontMetrics().averageCharWidth() * kTextColumns,
                              static_cast<int>(area.width() * kScreenShare) - 80);
  view->document()->setTextWidth(text_w);
  const int text_h = static_cast<int>(view->document()->documentLayout()->documentSize().height());
  const QMargins m = layout->contentsMargins();
  const int chrome_w = m.left() + m.right() + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width();
  const int chrome_h = m.top() + m.bottom() + layout->spacing() + box->sizeHint().height() + 2 * view->frameWidth() + 8;
  const int max_w = static_cast<int>(area.width() * kScreenShare);
  const int max_h = static_cast<int>(area.height() * kScreenShare);
  const QSize size(std::min(text_w + chrome_w, max_w), std::min(text_h + chrome_h, max_h));
  dialog.setFixedSize(size);  // sized to the text and the screen: nothing to resize or maximise
  // Centred on the owner, kept inside the work area.
  const QRect over = Alive(owner) ? owner->main->widget->frameGeometry() : area;
  const int x = std::clamp(over.center().x() - size.width() / 2, area.left(), std::max(area.left(), area.right() - size.width()));
  const int y = std::clamp(over.center().y() - size.height() / 2, area.top(), std::max(area.top(), area.bottom() - size.height()));
  dialog.move(x, y);
  ok->setFocus();
  dialog.exec();
}

}  // namespace platform::detail
