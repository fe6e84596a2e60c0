// platform/waterfall.h over Qt 6 Widgets: the strip keeps its rows in an image one
// pixel per level and row, scrolled down as rows arrive and stretched to the widget
// when painted; and the main window's timers.
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "platform/qt/ui_internal.h"
#include "platform/waterfall.h"
#include "platform/waterfall_palette.h"

namespace platform {
namespace detail {
namespace {

constexpr int kKeptRows = 128;

QRgb LevelColour(int v) { return 0xFF000000u | WaterfallLevelRgb(v); }

class WaterfallWidget : public QWidget {
 public:
  WaterfallWidget(Control* c, QWidget* parent, WaterfallScale scale) : QWidget(parent), control_(c), scale_(scale) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
  }

  void AddRow(const std::uint8_t* levels, int count) {
    if (count <= 0) return;
    if (image_.width() != count) {
      image_ = QImage(count, kKeptRows, QImage::Format_RGB32);
      image_.fill(LevelColour(0));
    }
    // Older rows move down by one; the newest takes the top line.
    const qsizetype line = image_.bytesPerLine();
    std::memmove(image_.bits() + line, image_.bits(), static_cast<std::size_t>(line * (kKeptRows - 1)));
    auto* top = reinterpret_cast<QRgb*>(image_.scanLine(0));
    for (int i = 0; i < count; ++i) top[i] = LevelColour(levels[i]);
    update();
  }

  void SetBand(double low_hz, double high_hz) {
    band_low_ = low_hz;
    band_high_ = high_hz;
    update();
  }

  void SetCaption(const QString& s) {
    caption_ = s;
    update();
  }
  const QString& Caption() const { return caption_; }
  double ClickHz() const { return click_hz_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (image_.isNull()) {
      p.fillRect(rect(), QColor::fromRgb(LevelColour(0)));
    } else {
      // Rows are one pixel high while there are enough of them.
      const int rows = std::min(kKeptRows, std::max(1, height()));
      p.drawImage(rect(), image_, QRect(0, 0, image_.width(), rows));
    }
    if (band_high_ > band_low_) {
      const int x0 = XOf(band_low_);
      const int x1 = XOf(band_high_);
      p.fillRect(QRect(x0, 0, std::max(1, x1 - x0), height()), QColor(255, 255, 255, 40));
      p.setPen(QColor(255, 80, 80));
      p.drawLine(x0, 0, x0, height());
      p.drawLine(x1, 0, x1, height());
      p.setPen(QPen(QColor(255, 80, 80), 1, Qt::DashLine));
      const int xc = XOf((band_low_ + band_high_) / 2);
      p.drawLine(xc, 0, xc, height());
    }
    if (!caption_.isEmpty()) {
      const QRect text = p.fontMetrics().boundingRect(caption_).adjusted(-3, -1, 3, 1);
      const QRect box(width() - text.width() - 2, 2, text.width(), text.height());
      p.fillRect(box, QColor(0, 0, 0, 160));
      p.setPen(Qt::white);
      p.drawText(box, Qt::AlignCenter, caption_);
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || width() <= 0) return;
    click_hz_ = scale_.HzAt(e->position().x(), width());
    Notify(control_, WFN_CLICK);
  }

 private:
  int XOf(double hz) const { return scale_.XOf(hz, width()); }

  Control* control_;
  WaterfallScale scale_;
  double band_low_ = 0;
  double band_high_ = 0;
  double click_hz_ = std::numeric_limits<double>::quiet_NaN();
  QString caption_;
  QImage image_;
};

WaterfallWidget* AsWaterfall(HWND hwnd) {
  if (!Alive(hwnd) || hwnd->kind != Control::Kind::Waterfall) return nullptr;
  return static_cast<WaterfallWidget*>(hwnd->widget.data());
}

// The timers of each main window, by id.
std::map<std::pair<Control*, std::uint16_t>, QPointer<QTimer>>& Timers() {
  static std::map<std::pair<Control*, std::uint16_t>, QPointer<QTimer>> timers;
  return timers;
}

}  // namespace

void SetWaterfallCaption(QWidget* waterfall, const QString& s) { static_cast<WaterfallWidget*>(waterfall)->SetCaption(s); }

QString WaterfallCaption(const QWidget* waterfall) { return static_cast<const WaterfallWidget*>(waterfall)->Caption(); }

HWND NewWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, WaterfallScale scale) {
  Control* c = AddWaterfall(State().controls, parent, id, scale.low_hz, scale.high_hz);
  if (c == nullptr) return nullptr;
  auto* widget = new WaterfallWidget(c, parent->client, scale);
  widget->setGeometry(x, y, std::max(0, w), std::max(0, h));
  c->widget = widget;
  widget->show();
  return c;
}

}  // namespace detail

using namespace detail;

bool AddWaterfallRow(HWND waterfall, const std::uint8_t* levels, int count) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr || !WaterfallLevelsValid(levels)) return false;
    w->AddRow(levels, count);
    return true;
  });
}

bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr) return false;
    w->SetBand(low_hz, high_hz);
    return true;
  });
}

double WaterfallClickHz(HWND waterfall) {
  return OnGui(std::numeric_limits<double>::quiet_NaN(), [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? std::numeric_limits<double>::quiet_NaN() : w->ClickHz();
  });
}

bool SetTimer(HWND main, std::uint16_t id, unsigned ms) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    QPointer<QTimer>& timer = Timers()[{main, id}];
    if (timer == nullptr) {
      timer = new QTimer(main->widget);
      QObject::connect(timer, &QTimer::timeout, timer, [main, id] { Deliver(main, WM_TIMER, id, 0); });
    }
    timer->start(static_cast<int>(std::min(ms, 1u << 30)));
    return true;
  });
}

bool KillTimer(HWND main, std::uint16_t id) {
  return OnGui(false, [&] {
    const auto it = Timers().find({main, id});
    if (it == Timers().end()) return false;
    if (it->second != nullptr) delete it->second.data();
    Timers().erase(it);
    return true;
  });
}

}  // namespace platform
