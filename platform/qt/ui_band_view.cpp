// platform/band_view.h over Qt Widgets: a table of the rows given, over a line for the
// note, in a window of its own owned by the main window. A closed view is hidden, not
// destroyed, so it opens again where the operator left it. Widgets carry object names
// ("band_view", "band_table", "band_note") so that tests can find them.
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/band_view.h"
#include "platform/qt/ui_internal.h"
#include "platform/window_placement.h"

namespace platform {
namespace {

using namespace detail;

// The switch names each tone and has no default; Plain leaves it and gets an invalid QColor, the
// one result that carries no colour of its own.
QColor ToneColour(BandViewTone tone) {
  switch (tone) {
    case BandViewTone::Open:
      return QColor(176, 112, 0);
    case BandViewTone::Passed:
      return QColor(0, 128, 0);
    case BandViewTone::Failed:
      return QColor(192, 0, 0);
    case BandViewTone::Plain:
      break;
  }
  return QColor();
}

// Enter picks the current row; Ctrl+C copies it.
class BandTable : public QTableWidget {
 public:
  explicit BandTable(QWidget* parent) : QTableWidget(parent) {}
  std::function<void()> pick_current;
  std::function<void()> copy_current;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // The Enter of the number pad arrives with KeypadModifier set, so that bit is masked out
    // first. Shift+Enter or Ctrl+Enter fails the test and goes on to the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (pick_current) pick_current();
      e->accept();
      return;
    }
    // This must come before the base class sees the key: QAbstractItemView has a copy of its own,
    // which takes just the current cell and not the row.
    if (e->matches(QKeySequence::Copy)) {
      if (copy_current) copy_current();
      e->accept();
      return;
    }
    QTableWidget::keyPressEvent(e);
  }
};

// rows_ is the record and the table its picture: table row r shows rows_[r], and Pick, Copy and
// State index one by the other. Sorting the table itself would break that. A row's identity across
// refills is its key, not its index.
class BandView : public QWidget {
 public:
  // Qt::Window makes this a top-level window although it has a parent; the parent still owns it
  // and destroys it along with itself.
  explicit BandView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("band_view"));
    table_ = new BandTable(this);
    table_->setObjectName(QStringLiteral("band_table"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for all rows, taken from the font: a font 16 pixels high gives rows of 22.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->pick_current = [this] { Pick(table_->currentRow()); };
    table_->copy_current = [this] { Copy(); };
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("band_note"));
    note_->setWordWrap(true);
    // Plain text keeps Qt from reading a note with angle brackets as markup.
    note_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addWidget(note_);
    // A click on a row picks it (the press selects it, the release on it picks).
    QObject::connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { Pick(row); });
    // The window context lets Escape work whichever child has the focus. close() merely hides the
    // view, since WA_DeleteOnClose is not set.
    auto* close_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close_key->setContext(Qt::WindowShortcut);
    QObject::connect(close_key, &QShortcut::activated, this, [this] { close(); });
    resize(720, 480);
  }

  // Columns are set up before the rows, because SetRows fills as many cells per row as the table
  // has columns at that moment.
  void Fill(const BandViewContent& content) {
    setWindowTitle(FromCp1251(content.title));
    if (const QIcon icon = IconOfSvg(content.icon_svg); !icon.isNull()) setWindowIcon(icon);
    pick_ = content.pick;
    verdict_column_ = content.verdict_column;
    QStringList headings;
    for (const std::string& c : content.columns) headings << FromCp1251(c);
    table_->setColumnCount(static_cast<int>(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    // Each column as wide as its widest text and its heading; the last takes the rest.
    const QFontMetrics fm = table_->fontMetrics();
    const QFontMetrics header_fm = table_->horizontalHeader()->fontMetrics();
    for (int c = 0; c + 1 < headings.size(); ++c) {
      const QString sample =
          static_cast<std::size_t>(c) < content.samples.size() ? FromCp1251(content.samples[static_cast<std::size_t>(c)]) : QString();
      // With an average character of 7 pixels in both fonts, a sample of 80 needs 80 + 14 = 94 and
      // a heading of 60 needs 60 + 21 = 81, so the column gets 94. A column without a sample goes
      // by its heading.
      const int w = std::max(fm.horizontalAdvance(sample) + fm.averageCharWidth() * 2,
                             header_fm.horizontalAdvance(headings[c]) + header_fm.averageCharWidth() * 3);
      table_->setColumnWidth(c, w);
    }
    SetRows(content.rows, content.note);
  }

  void SetRows(const std::vector<BandViewRow>& rows, const std::string& note) {
    note_->setText(FromCp1251(note));
    // Equal rows leave the cells and the selection untouched; the note has been updated by then,
    // as it may change alone.
    if (rows == rows_) return;
    const int current = table_->currentRow();
    const bool had = current >= 0 && static_cast<std::size_t>(current) < rows_.size();
    // The key has to be read before rows_ is replaced, as the index means nothing in the new list.
    // The 0 is a filler, never compared while `had` is false.
    const std::uint64_t key = had ? rows_[static_cast<std::size_t>(current)].key : 0;
    rows_ = rows;
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (int c = 0; c < table_->columnCount(); ++c) {
        const std::size_t cc = static_cast<std::size_t>(c);
        const QString text = cc < rows_[r].cells.size() ? FromCp1251(rows_[r].cells[cc]) : QString();
        // Items from the last fill are reused, and setItem hands new ones to the table, which owns
        // them. Rows cut off by setRowCount take their items with them.
        QTableWidgetItem* item = table_->item(static_cast<int>(r), c);
        if (item == nullptr) {
          item = new QTableWidgetItem;
          table_->setItem(static_cast<int>(r), c, item);
        }
        if (item->text() != text) item->setText(text);
        // Because items are reused, the other columns get an empty brush, which takes off a colour
        // left from a fill with another verdict column.
        item->setForeground(cc == verdict_column_ ? QBrush(ToneColour(rows_[r].tone)) : QBrush());
      }
    }
    // The selection stays on its row wherever it went; the newest row is selected while
    // none is.
    int select = rows_.empty() ? -1 : 0;
    // With keys 7, 5, 3 and 5 selected, new rows 9, 7, 5, 3 move the selection from index 1 to 2.
    // If the key is gone, row 0 stays chosen; if it occurs twice, the last match wins.
    if (had)
      for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].key == key) select = static_cast<int>(r);
    if (select >= 0) {
      table_->setCurrentCell(select, 0);
      table_->selectRow(select);
    } else {
      table_->clearSelection();
      // Clearing the selection alone would keep a current cell; an invalid index makes
      // currentRow() return -1.
      table_->setCurrentIndex(QModelIndex());
    }
    table_->viewport()->update();
  }

  BandViewState State() const {
    BandViewState s;
    s.open = isVisible();
    s.rows = rows_;
    s.selected = table_->currentRow() >= 0 && static_cast<std::size_t>(table_->currentRow()) < rows_.size()
                     ? table_->currentRow()
                     : -1;
    s.note = ToCp1251(note_->text());
    const QRect f = frameGeometry();
    // The right and bottom edges are exclusive, while QRect::right() is one less: left 100 and
    // width 720 give 820, not 819.
    s.frame = RECT{f.left(), f.top(), f.left() + f.width(), f.top() + f.height()};
    return s;
  }

  // Does no range check, so the caller makes it (SelectBandViewRow does). Selecting does not run
  // the pick callback.
  void Select(int row) {
    table_->setCurrentCell(row, 0);
    table_->selectRow(row);
  }

  void Focus() { table_->setFocus(); }

 private:
  void Pick(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || !pick_) return;
    const auto pick = pick_;  // the view may be refilled meanwhile
    // Called through the local copy because the callback may lead back to Fill, which assigns
    // pick_ and would destroy the function while it runs. The key is passed by value, so rows_ may
    // change too.
    pick(rows_[static_cast<std::size_t>(row)].key);
  }

  void Copy() {
    const int row = table_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    QStringList cells;
    for (const std::string& c : rows_[static_cast<std::size_t>(row)].cells) cells << FromCp1251(c);
    // Tabs between the cells let a spreadsheet paste the row into separate columns.
    QApplication::clipboard()->setText(cells.join(QLatin1Char('\t')));
  }

  BandTable* table_;
  QLabel* note_;
  std::vector<BandViewRow> rows_;
  std::size_t verdict_column_ = 0;
  std::function<void(std::uint64_t)> pick_;
};

// A new view opens beside the main window where the screen has room, inside the work
// area of its screen, at most nine tenths of it.
void Place(QWidget* view, const QWidget* main) {
  const QScreen* screen = main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // A work area of 700 by 500 limits the view to 630 by 450; on a large screen the size from the
  // constructor stands.
  const QSize size(std::min(view->width(), area.width() * 9 / 10), std::min(view->height(), area.height() * 9 / 10));
  view->resize(size);
  // What a frame adds, as the main window's frame shows it.
  const QSize extra = FrameExtra(main);
  const QRect f = main->frameGeometry();
  const POINT at = window_placement::Beside(RECT{f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                                            RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
                                            size.width() + extra.width(), size.height() + extra.height());
  view->move(at.x, at.y);
}

// One view serves the whole process. The QPointer turns null when the view is destroyed with its
// main window, so no stale pointer remains here.
QPointer<BandView>& OpenView() {
  static QPointer<BandView> view;
  return view;
}

// The view of `owner`'s main window, when it is there.
BandView* ViewOf(HWND owner) {
  if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return nullptr;
  BandView* view = OpenView();
  // The one view may belong to another main window; then this owner has none.
  return view != nullptr && view->parentWidget() == owner->main->widget ? view : nullptr;
}

}  // namespace

bool ShowBandView(HWND owner, const BandViewContent& content) {
  return OnGui(false, [&] {
    if (!IsMainWindow(owner)) return false;
    QPointer<BandView>& view = OpenView();
    if (view == nullptr || view->parentWidget() != owner->widget) {
      // Deletion waits for the event loop, since this call may come from the old view's own pick
      // callback.
      if (view != nullptr) view->deleteLater();
      view = new BandView(owner->widget);
      // Placed just once, when created, so a reopened view keeps the position and size it had.
      Place(view, owner->widget);
    }
    view->Fill(content);
    view->show();
    view->raise();
    view->activateWindow();
    view->Focus();
    return true;
  });
}

bool SetBandViewRows(HWND owner, const std::vector<BandViewRow>& rows, const std::string& note) {
  return OnGui(false, [&] {
    BandView* view = ViewOf(owner);
    // A hidden view refuses new rows and keeps its old ones; ShowBandView brings fresh content
    // when it opens again.
    if (view == nullptr || !view->isVisible()) return false;
    view->SetRows(rows, note);
    return true;
  });
}

BandViewState GetBandViewState(HWND owner) {
  return OnGui(BandViewState{}, [&] {
    BandView* view = ViewOf(owner);
    // A closed view still reports its rows, note and selection, with `open` false; the default
    // state means there is no view for this owner.
    return view != nullptr ? view->State() : BandViewState{};
  });
}

bool SelectBandViewRow(HWND owner, std::size_t row) {
  return OnGui(false, [&] {
    BandView* view = ViewOf(owner);
    // The range is checked while `row` is still unsigned, before the cast to int.
    if (view == nullptr || !view->isVisible() || row >= view->State().rows.size()) return false;
    view->Select(static_cast<int>(row));
    return true;
  });
}

}  // namespace platform
