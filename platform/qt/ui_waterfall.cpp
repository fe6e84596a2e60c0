// platform/waterfall.h over Qt 6 Widgets: the strip keeps its rows in an image one
// pixel per level and row, scrolled down as rows arrive and stretched to the picture
// when painted, and draws the band, the marks, the level bar and caption, the pointer and
// the scale over it (where
// is arithmetic shared with the Win32 backend, platform/waterfall_geometry.h); and the
// main window's timers.
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include "platform/qt/ui_internal.h"
#include "platform/waterfall.h"
#include "platform/waterfall_geometry.h"
#include "platform/waterfall_marks.h"
#include "platform/waterfall_palette.h"

namespace platform {
namespace detail {
namespace {

namespace geometry = waterfall_geometry;

// Shows a scrolling picture of signal levels, newest row on top, and gives the rest of the program
// handle-based calls to feed and query it. A setter stores its value in the widget and asks for a
// repaint, and paintEvent later builds the whole strip from that state in a fixed drawing order.
// Mouse handlers work the other way: they store the pointer or click first and then notify the
// control, so the receiver can read the result back through the query calls. Rows and marks share
// one running row number, which ties a mark to its place as the picture scrolls. The public
// functions turn a handle into the widget and do nothing when it is not a live waterfall. The
// timers at the end are separate and share no state with the strip.
constexpr int kKeptRows = kWaterfallKeptRows;

// The alpha byte is set to 0xFF because QImage::Format_RGB32 expects opaque pixels in that form.
QRgb LevelColour(int v) { return 0xFF000000u | WaterfallLevelRgb(v); }

const QColor kBandLine(255, 80, 80);
const QColor kScaleBack(32, 32, 32);
const QColor kScaleBand(70, 40, 40);  // the band on the scale
const QColor kMinorTick(150, 150, 150);
const QColor kLabelTick(255, 255, 255);  // a labelled tick; nothing else on its row is this white
const QColor kMarkPassed(0, 200, 0);
const QColor kMarkFailed(230, 0, 0);
const QColor kMarkOpen(255, 220, 40);  // a signal heard now

// Holds the rows, marks and overlay values of one strip. Horizontal positions are worked out from
// scale_ and the current width() each time they are needed, so a resize needs no stored
// coordinates changed, apart from pointer_x_, which paintEvent checks against the width.
class WaterfallWidget : public QWidget {
 public:
  WaterfallWidget(Control* c, QWidget* parent, WaterfallScale scale) : QWidget(parent), control_(c), scale_(scale) {
    // Qt does not clear the background for this widget, so paintEvent has to cover both the
    // picture and the scale itself; an area left unpainted would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends move events only while a button is held, and the pointer line
    // would not follow a plain hover.
    setMouseTracking(true);
  }

  // Takes count levels, one per column, and needs that many readable at levels. A row of another
  // width than the image starts a fresh image, so the older rows disappear, while the row
  // numbering carries on.
  void AddRow(const std::uint8_t* levels, int count) {
    if (count <= 0) return;
    if (image_.width() != count) {
      image_ = QImage(count, kKeptRows, QImage::Format_RGB32);
      // A new QImage has undefined contents, so rows not received yet are given the colour of
      // level 0.
      image_.fill(LevelColour(0));
    }
    // Older rows move down by one; the newest takes the top line.
    const qsizetype line = image_.bytesPerLine();
    // Source and target overlap, which memmove allows and memcpy does not. One line fewer than the
    // image holds is moved, so the oldest row drops off the end and nothing is written past it.
    // With 800 levels a line is 3200 bytes, and each row moves down by that much.
    std::memmove(image_.bits() + line, image_.bits(), static_cast<std::size_t>(line * (kKeptRows - 1)));
    auto* top = reinterpret_cast<QRgb*>(image_.scanLine(0));
    for (int i = 0; i < count; ++i) top[i] = LevelColour(levels[i]);
    ++rows_added_;
    // Rows are numbered from 0, so after the increment the newest is rows_added_ - 1. Marks are
    // given the same numbering in Mark, RowsOf and Pick; changing it in one place would shift them
    // against the picture.
    marks_.Forget(rows_added_ - 1, kKeptRows);
    update();
  }

  // A band is drawn only when high_hz is above low_hz; equal or reversed limits, or a NaN, take it
  // off both the picture and the scale.
  void SetBand(double low_hz, double high_hz, const QString& unit) {
    band_low_ = low_hz;
    band_high_ = high_hz;
    unit_ = unit;
    update();
  }

  // The mark is tied to the newest row at the time of the call, so a row it belongs to should be
  // added before it. Before the first row that number is -1.
  void Mark(const WaterfallSignalMark& mark) {
    marks_.Add(mark, rows_added_ - 1);
    update();
  }

  // A level that is not finite hides the bar and the overload box together, so overload is then
  // not seen.
  void SetLevel(double dbfs, bool overload) {
    level_dbfs_ = dbfs;
    overload_ = overload;
    update();
  }

  void SetCaption(const QString& s) {
    caption_ = s;
    update();
  }
  void SetPointerText(const QString& s) {
    pointer_text_ = s;
    update();
  }
  const QString& Caption() const { return caption_; }
  double ClickHz() const { return click_hz_; }
  std::uint64_t ClickMark() const { return click_mark_; }
  // NaN stands for a pointer that is not over the strip, since 0 Hz could be a real place on the
  // scale.
  double PointerHz() const { return pointer_x_ >= 0 ? geometry::HzOfColumn(pointer_x_, scale_.low_hz, scale_.high_hz, width()) : std::numeric_limits<double>::quiet_NaN(); }
  int ColumnOfHz(double hz) const { return geometry::ColumnOfHz(hz, scale_.low_hz, scale_.high_hz, width()); }
  int PictureHeight() const { return std::max(0, height() - ScaleHeight()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int picture_h = PictureHeight();
    const int shown = geometry::RowsShown(picture_h, kKeptRows);
    const QRect picture(0, 0, width(), picture_h);
    if (image_.isNull()) {
      p.fillRect(picture, QColor::fromRgb(LevelColour(0)));
    } else {
      // Rows squeezed into fewer pixel rows are averaged, not dropped.
      p.setRenderHint(QPainter::SmoothPixmapTransform, shown > picture_h);
      p.drawImage(picture, image_, QRect(0, 0, image_.width(), std::min(shown, kKeptRows)));
      p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    const QFontMetrics fm = p.fontMetrics();
    // The band, and the extent of its labels, which the caption keeps clear of.
    int band_x0 = width(), band_x1 = 0;
    if (band_high_ > band_low_) {
      const int x0 = XOf(band_low_);
      const int x1 = XOf(band_high_);
      const int xc = XOf((band_low_ + band_high_) / 2);
      p.setPen(kBandLine);
      p.drawLine(x0, 0, x0, picture_h - 1);
      p.drawLine(x1, 0, x1, picture_h - 1);
      p.setPen(QPen(kBandLine, 1, Qt::DashLine));
      p.drawLine(xc, 0, xc, picture_h - 1);
      // The signals under way below the labels, which stay readable over them.
      PaintMarks(p, picture_h, shown, true);
      const QString centre = Number((band_low_ + band_high_) / 2) + (unit_.isEmpty() ? QString() : " " + unit_);
      const QString low = Number(band_low_);
      const QString high = Number(band_high_);
      // The extra 6 on each width must match the box width in Label, or the places worked out here
      // would not fit the boxes drawn there.
      const geometry::BandLabels places =
          geometry::PlaceBandLabels(x0, x1, xc, fm.horizontalAdvance(centre) + 6, fm.horizontalAdvance(low) + 6,
                                    fm.horizontalAdvance(high) + 6, 2);
      Label(p, centre, places.centre_x, 2);
      if (places.low_shown) Label(p, low, places.low_x, 2);
      if (places.high_shown) Label(p, high, places.high_x, 2);
      // The caption is kept clear of these. Without a band they stay at width() and 0, a left edge
      // beyond the right one, which stands for nothing to avoid.
      band_x0 = places.left;
      band_x1 = places.right;
    } else {
      PaintMarks(p, picture_h, shown, true);
    }
    // Decoded signals are painted after the band labels and so lie over them, unlike those under
    // way.
    PaintMarks(p, picture_h, shown, false);
    PaintCaption(p, band_x0, band_x1);
    PaintScale(p, picture_h);
    // The column is stored at the last mouse move, so after the strip has narrowed it may lie
    // beyond the right edge; it is not drawn then.
    if (pointer_x_ >= 0 && pointer_x_ < width()) {
      p.setPen(QPen(QColor(255, 255, 255, 200), 1, Qt::DotLine));
      p.drawLine(pointer_x_, 0, pointer_x_, picture_h - 1);
      if (!pointer_text_.isEmpty()) {
        const int w = fm.horizontalAdvance(pointer_text_) + 8;
        // Centres the text on the pointer but keeps it inside the strip. With a width of 400 and a
        // box of 60, a pointer at 10 gives 0 and one at 390 gives 340. The inner max keeps the
        // upper limit from going below 0, which std::clamp does not allow, when the text is wider
        // than the strip.
        const int x = std::clamp(pointer_x_ - w / 2, 0, std::max(0, width() - w));
        const QRect box(x, picture_h, w, height() - picture_h);
        p.fillRect(box, QColor(0, 70, 160));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, pointer_text_);
      }
    }
  }

  // Stores the frequency and the mark under the click before notifying, so a handler of WFN_CLICK
  // can read both. They keep their values until the next left click. The width check also guards
  // the division below.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || width() <= 0) return;
    click_hz_ = geometry::HzOfColumn(std::floor(e->position().x()), scale_.low_hz, scale_.high_hz, width());
    const int picture_h = PictureHeight();
    // The third argument is the width of one pixel in Hz: a scale of 3000 Hz over 600 pixels gives
    // 5. Rows shown and picture height are worked out as in paintEvent, so that the pick agrees
    // with what is drawn.
    click_mark_ = marks_.Pick(click_hz_, static_cast<int>(std::floor(e->position().y())),
                              (scale_.high_hz - scale_.low_hz) / width(), rows_added_ - 1,
                              geometry::RowsShown(picture_h, kKeptRows), picture_h);
    Notify(control_, WFN_CLICK);
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    const int x = static_cast<int>(std::floor(e->position().x()));
    // A purely vertical move stays in the same column and needs neither a repaint nor a notice.
    if (x == pointer_x_) return;
    // While a button is held Qt goes on sending moves from outside the widget, so the column is
    // held to the strip's edges.
    pointer_x_ = std::clamp(x, 0, std::max(0, width() - 1));
    update();
    Notify(control_, WFN_POINTER);
  }

  // The value -1 removes the pointer line and makes PointerHz return NaN; the notice lets the
  // receiver see that the pointer has gone.
  void leaveEvent(QEvent*) override {
    pointer_x_ = -1;
    update();
    Notify(control_, WFN_POINTER);
  }

 private:
  // Follows the font, so PictureHeight changes with it. Labels start 6 pixels below the top edge,
  // which leaves 2 below them.
  int ScaleHeight() const { return fontMetrics().height() + 8; }

  int XOf(double hz) const {
    return static_cast<int>(std::lround(geometry::XOfHz(hz, scale_.low_hz, scale_.high_hz, width())));
  }

  static QString Number(double hz) { return QString::number(std::lround(hz)); }

  // The signals heard, where and when: those under way (`open`) as a bar from where
  // each began to the newest row with a square head there, or those decoded as a diamond
  // on the row each ended (its bar gone).
  void PaintMarks(QPainter& p, int picture_h, int shown, bool open) {
    p.save();
    // Heads and diamonds reach several pixels beyond their row, and the clip keeps them from
    // running into the scale.
    p.setClipRect(QRect(0, 0, width(), picture_h));
    for (const waterfall_marks::Mark& m : marks_.all()) {
      const waterfall_marks::MarkRows rows = marks_.RowsOf(m, rows_added_ - 1, shown, picture_h);
      if (!rows.shown || (m.kind == WaterfallMarkKind::Open) != open) continue;
      const int x = XOf(m.hz);
      p.setPen(Qt::black);
      if (m.kind == WaterfallMarkKind::Open) {
        // A black bar 7 wide under a yellow one 5 wide leaves a one-pixel outline at each side,
        // and the head does the same with 11 and 9. Both end rows count, hence the + 1: rows 10 to
        // 14 make a height of 5.
        p.fillRect(QRect(x - 3, rows.y_top, 7, rows.y_bottom - rows.y_top + 1), Qt::black);
        p.fillRect(QRect(x - 2, rows.y_top, 5, rows.y_bottom - rows.y_top + 1), kMarkOpen);
        p.fillRect(QRect(x - 5, rows.y_top, 11, 11), Qt::black);
        p.fillRect(QRect(x - 4, rows.y_top + 1, 9, 9), kMarkOpen);
        continue;
      }
      const int y = rows.y_top;
      const QPoint diamond[] = {{x, y - 5}, {x + 5, y}, {x, y + 5}, {x - 5, y}};
      p.setBrush(m.kind == WaterfallMarkKind::Passed ? kMarkPassed : kMarkFailed);
      p.drawPolygon(diamond, 4);
      p.setBrush(Qt::NoBrush);
    }
    p.restore();
  }

  // The receive level bar and its overload box, then the caption, on one dark box in
  // the top corner away from the band (left out where neither corner has room).
  void PaintCaption(QPainter& p, int band_x0, int band_x1) {
    const QFontMetrics fm = p.fontMetrics();
    const bool bar = std::isfinite(level_dbfs_);
    if (!bar && caption_.isEmpty()) return;
    const int bar_w = bar ? 8 * fm.horizontalAdvance(QLatin1Char('0')) : 0;
    const int mark_w = bar ? std::max(4, fm.height() / 2) : 0;
    const int text_w = caption_.isEmpty() ? 0 : fm.horizontalAdvance(caption_);
    // Must add up to what is drawn below: 3 pixels of margin at each side, 2 between bar and
    // overload box, 4 before the text. With a bar of 64, a box of 8 and text of 100 the width is 6
    // + 74 + 4 + 100 = 184; the text then starts at x + 81 and ends at x + 181, 3 short of the
    // edge.
    const int w = 6 + (bar ? bar_w + 2 + mark_w : 0) + (bar && text_w > 0 ? 4 : 0) + text_w;
    const int x = geometry::CaptionX(width(), w, band_x0, band_x1, 2);
    if (x < 0) return;
    const QRect box(x, 2, w, fm.height() + 2);
    p.fillRect(box, QColor(0, 0, 0, 170));
    int at = x + 3;
    if (bar) {
      const int top = box.top() + 3;
      const int h = std::max(1, box.height() - 6);
      const int filled = geometry::LevelBarFill(level_dbfs_, bar_w);
      for (int i = 0; i < bar_w; ++i) {
        static const QColor kZones[] = {QColor(40, 200, 40), QColor(230, 200, 0), QColor(230, 30, 30)};
        // The zone colour depends on the column and not on the level, so a column keeps its colour
        // whenever it is lit. LevelBarZone must give an index from 0 to 2.
        p.fillRect(QRect(at + i, top, 1, h), i < filled ? kZones[geometry::LevelBarZone(i, bar_w)] : QColor(60, 60, 60));
      }
      at += bar_w + 2;
      p.fillRect(QRect(at, top, mark_w, h), overload_ ? QColor(255, 0, 0) : QColor(60, 60, 60));
      at += mark_w + 4;
    }
    if (text_w > 0) {
      p.setPen(Qt::white);
      p.drawText(QRect(at, box.top(), text_w, box.height()), Qt::AlignLeft | Qt::AlignVCenter, caption_);
    }
  }

  // A short white text on a dark box with its top left at (x, y); the box.
  QRect Label(QPainter& p, const QString& text, int x, int y) {
    const QFontMetrics fm = p.fontMetrics();
    const QRect box(x, y, fm.horizontalAdvance(text) + 6, fm.height() + 2);
    p.fillRect(box, QColor(0, 0, 0, 170));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    return box;
  }

  // Ticks on the scale's top edge, the labelled ones longer, their labels below.
  void PaintScale(QPainter& p, int top) {
    const int h = height() - top;
    if (h <= 0) return;
    p.fillRect(QRect(0, top, width(), h), kScaleBack);
    // The band shaded on the scale, not over the picture: inside it a weak signal shows
    // as it is.
    if (band_high_ > band_low_) {
      const int x0 = XOf(band_low_), x1 = XOf(band_high_);
      // A band narrower than a pixel still gets one shaded column.
      p.fillRect(QRect(x0, top, std::max(1, x1 - x0), h), kScaleBand);
    }
    const QFontMetrics fm = p.fontMetrics();
    // Four digits serve as the sample width from which the spacing of the labels is chosen.
    const int label_w = fm.horizontalAdvance(QStringLiteral("0000"));
    const geometry::ScaleSteps steps = geometry::ChooseScaleSteps(scale_.low_hz, scale_.high_hz, width(), label_w, 10);
    // Starts at the first multiple of the minor step at or above the low end: from 250 with a step
    // of 100, ceil(2.5) * 100 gives 300. The step must be above 0, or the loop would not end.
    for (double hz = std::ceil(scale_.low_hz / steps.minor_hz) * steps.minor_hz; hz <= scale_.high_hz; hz += steps.minor_hz) {
      const int x = geometry::ColumnOfHz(hz, scale_.low_hz, scale_.high_hz, width());
      // The exact comparison with 0 relies on hz being summed without rounding error, as it is for
      // whole-number steps; a fractional step such as 0.1 would miss labels.
      const bool labelled = std::fmod(hz, steps.label_hz) == 0.0;
      p.setPen(labelled ? kLabelTick : kMinorTick);
      p.drawLine(x, top, x, top + (labelled ? 5 : 2));
      if (!labelled) continue;
      const QString text = Number(hz);
      const int w = fm.horizontalAdvance(text);
      // An odd width is split unevenly, so both halves are taken from the same w / 2: 25 gives 12
      // to the left and 13 to the right.
      if (x - w / 2 < 0 || x + w - w / 2 > width()) continue;  // a label cut by an edge is left out
      p.setPen(QColor(220, 220, 220));
      p.drawText(QRect(x - w / 2, top + 6, w, h - 6), Qt::AlignHCenter | Qt::AlignTop, text);
    }
  }

  Control* control_;
  WaterfallScale scale_;
  double band_low_ = 0;
  double band_high_ = 0;
  QString unit_;
  double click_hz_ = std::numeric_limits<double>::quiet_NaN();
  // 0 until the first click; MarkWaterfallSignal refuses a key of 0, so it cannot stand for a
  // signal added there.
  std::uint64_t click_mark_ = 0;
  int pointer_x_ = -1;
  QString pointer_text_;
  QString caption_;
  double level_dbfs_ = std::numeric_limits<double>::quiet_NaN();
  bool overload_ = false;
  QImage image_;
  // Counts rows ever added, not rows kept, so a row's number does not change as it scrolls.
  long long rows_added_ = 0;
  waterfall_marks::Marks marks_;
};

// Checks that the handle is alive and of the right kind before the static_cast, which checks
// nothing itself. Callers must test for nullptr.
WaterfallWidget* AsWaterfall(HWND hwnd) {
  if (!Alive(hwnd) || hwnd->kind != Control::Kind::Waterfall) return nullptr;
  return static_cast<WaterfallWidget*>(hwnd->widget.data());
}

// The timers of each main window, by id.
std::map<std::pair<Control*, std::uint16_t>, QPointer<QTimer>>& Timers() {
  // The QPointer turns null when Qt deletes a timer along with its window, so an entry can outlast
  // its timer; SetTimer and KillTimer both test for that.
  static std::map<std::pair<Control*, std::uint16_t>, QPointer<QTimer>> timers;
  return timers;
}

}  // namespace

// The cast is unchecked: the caller must pass a widget made by NewWaterfall. The same holds for
// WaterfallCaption.
void SetWaterfallCaption(QWidget* waterfall, const QString& s) { static_cast<WaterfallWidget*>(waterfall)->SetCaption(s); }

QString WaterfallCaption(const QWidget* waterfall) { return static_cast<const WaterfallWidget*>(waterfall)->Caption(); }

// Registers the control first and returns nullptr when that fails, before a widget exists. The
// widget becomes a child of the parent's client area, which deletes it, and it needs the control
// from the start for its notices. Negative sizes become 0.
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

bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz, std::string_view unit) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr) return false;
    w->SetBand(low_hz, high_hz, FromCp1251(unit));
    return true;
  });
}

bool SetWaterfallLevel(HWND waterfall, double dbfs, bool overload) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr) return false;
    w->SetLevel(dbfs, overload);
    return true;
  });
}

// Adds a finished signal at the newest row, without setting a key. A frequency that is not finite
// is refused, since it has no column.
bool MarkWaterfall(HWND waterfall, double hz, bool passed) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr || !std::isfinite(hz)) return false;
    WaterfallSignalMark mark;
    mark.hz = hz;
    mark.kind = passed ? WaterfallMarkKind::Passed : WaterfallMarkKind::Failed;
    w->Mark(mark);
    return true;
  });
}

bool MarkWaterfallSignal(HWND waterfall, const WaterfallSignalMark& mark) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr || mark.key == 0 || !std::isfinite(mark.hz) || !std::isfinite(mark.width_hz) ||
        mark.width_hz < 0) return false;
    w->Mark(mark);
    return true;
  });
}

std::uint64_t WaterfallClickMark(HWND waterfall) {
  return OnGui(std::uint64_t{0}, [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? std::uint64_t{0} : w->ClickMark();
  });
}

double WaterfallPointerHz(HWND waterfall) {
  return OnGui(std::numeric_limits<double>::quiet_NaN(), [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? std::numeric_limits<double>::quiet_NaN() : w->PointerHz();
  });
}

bool SetWaterfallPointerText(HWND waterfall, std::string_view cp1251) {
  return OnGui(false, [&] {
    WaterfallWidget* w = AsWaterfall(waterfall);
    if (w == nullptr) return false;
    w->SetPointerText(FromCp1251(cp1251));
    return true;
  });
}

// The 0 returned for a handle that is not a waterfall is also a valid column, so the result alone
// does not tell the two apart.
int WaterfallColumnOfHz(HWND waterfall, double hz) {
  return OnGui(0, [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? 0 : w->ColumnOfHz(hz);
  });
}

int WaterfallPictureHeight(HWND waterfall) {
  return OnGui(0, [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? 0 : w->PictureHeight();
  });
}

double WaterfallClickHz(HWND waterfall) {
  return OnGui(std::numeric_limits<double>::quiet_NaN(), [&] {
    const WaterfallWidget* w = AsWaterfall(waterfall);
    return w == nullptr ? std::numeric_limits<double>::quiet_NaN() : w->ClickHz();
  });
}

// Asking again for the same window and id reuses the timer and restarts it with the new interval.
bool SetTimer(HWND main, std::uint16_t id, unsigned ms) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    QPointer<QTimer>& timer = Timers()[{main, id}];
    if (timer == nullptr) {
      timer = new QTimer(main->widget);
      // Connected only when the timer is created; connecting on each call would deliver WM_TIMER
      // several times per tick.
      QObject::connect(timer, &QTimer::timeout, timer, [main, id] { Deliver(main, WM_TIMER, id, 0); });
    }
    // QTimer takes an int, so the interval is held to 2^30 ms, which keeps a large unsigned value
    // from turning negative.
    timer->start(static_cast<int>(std::min(ms, 1u << 30)));
    return true;
  });
}

// Returns false when no timer was set under this id. An entry whose QTimer has already gone is
// still removed and counts as success.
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
