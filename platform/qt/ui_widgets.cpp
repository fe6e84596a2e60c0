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

namespace {

constexpr int kTextMargin = 3;   // left and right of the status text, inside its frame
constexpr int kPartPadding = 12;  // around a part's text, both sides together
constexpr int kPartGap = 2;       // between the parts

const QString& Ellipsis() {
  static const QString ellipsis(QChar(0x2026));
  return ellipsis;
}

}  // namespace

StatusTextWidget::StatusTextWidget(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
}

void StatusTextWidget::SetLines(const QStringList& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  update();
}

int StatusTextWidget::Padding() const { return 2 * frameWidth() + 2 * kTextMargin; }

void StatusTextWidget::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics fm = fontMetrics();
  const QRect inside = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
  const int block = fm.height() * static_cast<int>(lines_.size());
  int y = inside.top() + std::max(0, (inside.height() - block) / 2);
  for (const QString& line : lines_) {
    p.drawText(QRect(inside.left(), y, inside.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               line);
    y += fm.height();
  }
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent) {
  label_ = new StatusTextWidget(this);
  grip_ = new QSizeGrip(this);
}

WrappedText<QString> StatusBarWidget::Wrap(int room, int lines) const {
  const QFontMetrics fm = label_->fontMetrics();
  const int width = room - label_->Padding();
  return WrapText(text_, width, lines, [&fm](const QString& s) { return fm.horizontalAdvance(s); }, Ellipsis());
}

int StatusBarWidget::PartWidth(const StatusPart& part, bool short_form) const {
  QFont font = label_->font();
  font.setBold(part.alert);
  const QString text = FromCp1251(short_form && !part.short_text.empty() ? part.short_text : part.text);
  return QFontMetrics(font).horizontalAdvance(text) + 2 * label_->frameWidth() + kPartPadding + kPartGap;
}

StatusFit StatusBarWidget::Fit(int width) const {
  StatusMeasures m;
  m.room = width - grip_->sizeHint().width() - kPartGap;
  for (const StatusPart& part : parts_) {
    m.full_w.push_back(PartWidth(part, false));
    m.short_w.push_back(PartWidth(part, true));
  }
  m.text_fits = [this](int room, int lines) { return room > label_->Padding() && Wrap(room, lines).whole; };
  return FitStatusText(parts_, m);
}

int StatusBarWidget::HeightFor(int width) const {
  const int lines = Fit(width).lines;
  const int text_h = lines * label_->fontMetrics().height() + 2 * label_->frameWidth();
  return std::max(text_h + 4, grip_->sizeHint().height());
}

void StatusBarWidget::SetText(const QString& s) {
  if (s == text_) return;
  text_ = s;
  Refit();
}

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
    part_labels_.push_back(l);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    QLabel* l = part_labels_[i];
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
  Refit();
}

// A bar of another height is docked again first; it is placed once it has its size.
void StatusBarWidget::Refit() {
  if (height_changed && HeightFor(width()) != height()) {
    height_changed();
    if (HeightFor(width()) == height()) return;  // placed by its resize
  }
  Place();
}

StatusView StatusBarWidget::View() const {
  const StatusFit fit = Fit(width());
  StatusView v;
  v.lines = text_.isEmpty() ? 0 : fit.lines;
  v.whole = fit.whole;
  for (const ShownStatusPart& p : ShownStatusParts(parts_, fit)) v.parts.push_back(p.text);
  return v;
}

// The parts shown stand right of the text, left of the grip, each as wide as its text.
void StatusBarWidget::Place() {
  const StatusFit fit = Fit(width());
  const std::vector<ShownStatusPart> shown = ShownStatusParts(parts_, fit);
  for (QLabel* l : part_labels_) l->hide();
  const QSize g = grip_->sizeHint();
  int right = std::max(0, width() - g.width() - kPartGap);
  for (std::size_t k = shown.size(); k-- > 0;) {
    QLabel* l = part_labels_[shown[k].index];
    l->setText(FromCp1251(shown[k].text));
    l->setToolTip(FromCp1251(shown[k].tip));
    const int w = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth() + kPartPadding;
    right -= w;
    l->setGeometry(std::max(0, right), 2, w, std::max(0, height() - 2));
    l->show();
    right -= kPartGap;
  }
  const int room = std::max(0, right);
  const WrappedText<QString> wrapped = Wrap(room, fit.lines);
  label_->SetLines(QStringList(wrapped.lines.begin(), wrapped.lines.end()));
  label_->setToolTip(wrapped.whole ? QString() : text_);
  label_->setGeometry(0, 2, room, std::max(0, height() - 2));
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
    const int h = w->HeightFor(width());
    w->setGeometry(0, height() - h, width(), h);
  }
}

void ClientArea::TellSize() {
  if (main_->creating || !Alive(main_)) return;
  if (main_->telling_size) {  // asked again while the window procedure lays out
    main_->size_again = true;
    return;
  }
  main_->telling_size = true;
  do {
    main_->size_again = false;
    if (!Alive(main_) || (width() == main_->sized_w && height() == main_->sized_h)) break;
    main_->sized_w = width();
    main_->sized_h = height();
    const WPARAM kind = main_->widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Deliver(main_, WM_SIZE, kind, MakeLParam(Clamp16(width()), Clamp16(height())));
  } while (main_->size_again);
  main_->telling_size = false;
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

namespace {

// The frame around a normal window, for its normal frame while maximised.
void NoteNormalFrame(Control* main) {
  QWidget* top = main->widget;
  if (top == nullptr || top->isMaximized() || top->isMinimized() || top->isFullScreen()) return;
  const QRect outer = top->frameGeometry();
  const QRect inner = top->geometry();
  if (outer == inner) return;  // not framed (yet)
  main->normal_frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                                outer.bottom() - inner.bottom());
}

}  // namespace

void MainFrame::resizeEvent(QResizeEvent*) {
  NoteNormalFrame(main_);
  LayOut();
  ApplyMinMax(main_);
  FitAskedOuterSize(main_);
}

void MainFrame::moveEvent(QMoveEvent*) {
  NoteNormalFrame(main_);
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
  // A maximised window keeps the size asked for until it is given its normal frame back.
  if (!top->isVisible() || top->isMaximized() || top->isFullScreen()) return;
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
