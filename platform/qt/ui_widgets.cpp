// The widgets behind the handles: status bar, text pane, splitter, client area and the
// main frame that lays out the menu bar and client area and reports moves, sizes and the
// close box.
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSizeGrip>
#include <algorithm>

#include "platform/qt/ui_internal.h"

namespace platform::detail {
namespace {

std::uint16_t Clamp16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); }

}  // namespace

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setFrameShape(QFrame::Panel);
  label_->setFrameShadow(QFrame::Sunken);
  grip_ = new QSizeGrip(this);
}

int StatusBarWidget::PreferredHeight() const {
  return std::max(label_->sizeHint().height() + 4, grip_->sizeHint().height());
}

void StatusBarWidget::SetText(const QString& s) { label_->setText(s); }

QString StatusBarWidget::Text() const { return label_->text(); }

void StatusBarWidget::SetParts(const std::vector<StatusPart>& parts) {
  if (parts == parts_) return;
  parts_ = parts;
  while (part_labels_.size() > parts.size()) {
    delete part_labels_.back();
    part_labels_.pop_back();
  }
  while (part_labels_.size() < parts.size()) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setAutoFillBackground(true);
    l->show();
    part_labels_.push_back(l);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    QLabel* l = part_labels_[i];
    l->setText(FromCp1251(parts[i].text));
    l->setToolTip(FromCp1251(parts[i].tip));
    QFont font = label_->font();
    font.setBold(parts[i].alert);
    l->setFont(font);
    QPalette pal = label_->palette();
    if (parts[i].alert) {
      pal.setColor(QPalette::Window, QColor(200, 0, 0));
      pal.setColor(QPalette::WindowText, Qt::white);
    }
    l->setPalette(pal);
  }
  Place();
}

// The parts, each as wide as its text, stand right of the text, left of the grip.
void StatusBarWidget::Place() {
  const QSize g = grip_->sizeHint();
  int right = std::max(0, width() - g.width() - 2);
  for (std::size_t i = part_labels_.size(); i-- > 0;) {
    QLabel* l = part_labels_[i];
    const int w = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth() + 12;
    right -= w;
    l->setGeometry(std::max(0, right), 2, w, std::max(0, height() - 2));
    right -= 2;
  }
  label_->setGeometry(0, 2, std::max(0, right), std::max(0, height() - 2));
  grip_->setGeometry(width() - g.width(), height() - g.height(), g.width(), g.height());
}

void StatusBarWidget::resizeEvent(QResizeEvent*) { Place(); }

SplitterWidget::SplitterWidget(Control* c, QWidget* parent) : QWidget(parent), control_(c) {
  setCursor(Qt::SizeVerCursor);
  setFocusPolicy(Qt::NoFocus);
}

void SplitterWidget::paintEvent(QPaintEvent*) {
  // A raised grip line across the middle of the bar.
  QPainter p(this);
  const int y = height() / 2;
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(0, y - 1, width(), y - 1);
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(0, y, width(), y);
}

void SplitterWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  grab_ = static_cast<int>(e->position().y());
}

void SplitterWidget::mouseMoveEvent(QMouseEvent* e) {
  if (grab_ < 0 || parentWidget() == nullptr) return;
  // From the pointer's place on the screen: the bar itself moves while it is dragged.
  control_->drag_y = parentWidget()->mapFromGlobal(e->globalPosition().toPoint()).y() - grab_;
  Notify(control_, SPN_DRAG);
}

void SplitterWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (grab_ < 0 || e->button() != Qt::LeftButton) return;
  if (parentWidget() != nullptr)
    control_->drag_y = parentWidget()->mapFromGlobal(e->globalPosition().toPoint()).y() - grab_;
  grab_ = -1;
  Notify(control_, SPN_DRAG);
  Notify(control_, SPN_RELEASED);
}

PaneEdit::PaneEdit(Control* c, QWidget* parent) : QPlainTextEdit(parent), control_(c) {
  // A text longer than the pane can be scrolled to; a short one shows no bar.
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab goes on to the next control; it never puts a tab into the text that is sent.
  setTabChangesFocus(true);
}

void PaneEdit::StartNotifying() {
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { Notify(control_, EN_CHANGE); });
}

void PaneEdit::keyPressEvent(QKeyEvent* e) { QPlainTextEdit::keyPressEvent(e); }

// Pasted text goes in as it is, as plain text: whether it can be sent is checked
// when sending is asked for, where the operator is told which character cannot.
void PaneEdit::insertFromMimeData(const QMimeData* source) {
  if (source->hasText()) insertPlainText(source->text());
}

void PaneEdit::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  Notify(control_, EN_SETFOCUS);
}

void PaneEdit::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  Notify(control_, EN_KILLFOCUS);
}

void PaneEdit::mousePressEvent(QMouseEvent* e) {
  QPlainTextEdit::mousePressEvent(e);
  Notify(control_, EN_CLICK);
}

ClientArea::ClientArea(Control* main, QWidget* parent) : QWidget(parent), main_(main) {}

void ClientArea::DockStatusBars() {
  for (Control* sb : main_->status_bars) {
    if (!Alive(sb)) continue;
    auto* w = static_cast<StatusBarWidget*>(sb->widget.data());
    const int h = w->PreferredHeight();
    w->setGeometry(0, height() - h, width(), h);
  }
}

void ClientArea::TellSize() {
  if (main_->creating || !Alive(main_)) return;
  if (width() == main_->sized_w && height() == main_->sized_h) return;
  main_->sized_w = width();
  main_->sized_h = height();
  const WPARAM kind = main_->widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
  Deliver(main_, WM_SIZE, kind, MakeLParam(Clamp16(width()), Clamp16(height())));
}

void ClientArea::resizeEvent(QResizeEvent*) {
  DockStatusBars();
  TellSize();
}

MainFrame::MainFrame(Control* main) : QWidget(nullptr), main_(main) {}

void MainFrame::LayOut() {
  auto* bar = main_->menubar.data();
  int bar_h = 0;
  if (bar != nullptr && !bar->actions().isEmpty()) {
    bar_h = bar->heightForWidth(width());
    if (bar_h <= 0) bar_h = bar->sizeHint().height();
    bar->setGeometry(0, 0, width(), bar_h);
  }
  if (main_->client != nullptr) main_->client->setGeometry(0, bar_h, width(), std::max(0, height() - bar_h));
}

void MainFrame::TellMove() {
  if (main_->creating || !Alive(main_) || main_->client == nullptr) return;
  const QPoint origin = main_->client->mapToGlobal(QPoint(0, 0));
  Deliver(main_, WM_MOVE, 0,
          MakeLParam(static_cast<std::uint16_t>(origin.x()), static_cast<std::uint16_t>(origin.y())));
}

void MainFrame::resizeEvent(QResizeEvent*) {
  LayOut();
  ApplyMinMax(main_);
  FitAskedOuterSize(main_);
}

void MainFrame::moveEvent(QMoveEvent*) {
  FitAskedOuterSize(main_);
  TellMove();
}

void MainFrame::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (Alive(main_)) Deliver(main_, WM_CLOSE, 0, 0);
}

QSize FrameExtra(const QWidget* top) { return top->frameGeometry().size() - top->size(); }

void FitAskedOuterSize(Control* main) {
  if (!Alive(main) || !main->outer_pending) return;
  QWidget* top = main->widget;
  if (!top->isVisible()) return;
  const QSize extra = FrameExtra(top);
  if (extra.isNull()) return;  // not framed (yet, or never without a window manager)
  main->outer_pending = false;
  // The limits are outer sizes too: they change with the frame.
  ApplyMinMax(main);
  top->resize(std::max(0, main->asked_w - extra.width()), std::max(0, main->asked_h - extra.height()));
}

void ApplyMinMax(Control* main) {
  if (!Alive(main) || !main->proc) return;
  MINMAXINFO info;
  main->proc(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  QWidget* top = main->widget;
  const QSize extra = FrameExtra(top);
  const QSize min_size(std::max(0, info.ptMinTrackSize.x - extra.width()),
                       std::max(0, info.ptMinTrackSize.y - extra.height()));
  const QSize max_size(info.ptMaxTrackSize.x > 0 ? std::max(0, info.ptMaxTrackSize.x - extra.width()) : QWIDGETSIZE_MAX,
                       info.ptMaxTrackSize.y > 0 ? std::max(0, info.ptMaxTrackSize.y - extra.height()) : QWIDGETSIZE_MAX);
  if (top->minimumSize() != min_size) top->setMinimumSize(min_size);
  if (top->maximumSize() != max_size) top->setMaximumSize(max_size);
}

}  // namespace platform::detail
