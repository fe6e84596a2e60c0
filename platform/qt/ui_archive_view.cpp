// platform/archive_view.h over Qt Widgets: a table over the source (a model that asks
// for the rows on screen only), under a search field, above the selected entry's report
// and text. The source's work runs from a zero-interval timer, that is whenever the
// event queue is empty. Widgets carry object names ("archive_view", "archive_search",
// "archive_table", "archive_open", "archive_report", "archive_text", "archive_copy",
// "archive_note", "archive_problem", "archive_problem_path", "archive_problem_copy") so
// that tests can find them.
#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/archive_view.h"
#include "platform/qt/ui_internal.h"

namespace platform {
namespace {

using namespace detail;

// The columns run time, verdict, check, text, in the order CellsOf fills them. Code elsewhere uses
// the bare indexes: data() colours column 1 and Fill sets widths for 0 to 2, so a change of order
// must reach those places too.
constexpr int kColumns = 4;
constexpr std::size_t kCachedRows = 512;  // rows kept converted; more are read again

// The view sees only rows_, a copy of the source's row count, and not the count itself. The source
// may find rows at any step of its work, but Qt must be told before and after a change, so rows_
// moves only between the begin and end calls of SetSource, Grow and Reset.
class ArchiveModel : public QAbstractTableModel {
 public:
  void SetSource(std::shared_ptr<ArchiveViewSource> source, const std::vector<std::string>& columns) {
    beginResetModel();
    source_ = std::move(source);
    headings_.clear();
    for (const std::string& c : columns) headings_ << FromCp1251(c);
    rows_ = source_ != nullptr ? Rows() : 0;
    cache_.clear();
    endResetModel();
  }
  // Takes in the rows the source has found since.
  void Grow() {
    // Takes new rows to be appended: with 100 rows known and 130 in the source, rows 100 to 129
    // are inserted, while the selection, the scroll position and the cached rows stay. A smaller
    // count does not tell which rows went, so everything is reset. An equal count signals nothing,
    // even if the rows differ.
    const int n = source_ != nullptr ? Rows() : 0;
    if (n > rows_) {
      beginInsertRows(QModelIndex(), rows_, n - 1);
      rows_ = n;
      endInsertRows();
    } else if (n < rows_) {
      Reset();
    }
  }
  // For when the rows themselves may have changed, whatever their count. The view loses its
  // current row without currentRowChanged being emitted, so callers clear the details themselves
  // with ShowDetails(-1).
  void Reset() {
    beginResetModel();
    rows_ = source_ != nullptr ? Rows() : 0;
    cache_.clear();
    endResetModel();
  }
  ArchiveViewSource* source() const { return source_.get(); }

  // A table has no rows under a cell: a valid parent must give 0, or Qt would take the model for a
  // tree.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumns; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headings_.size())
      return headings_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_ || source_ == nullptr) return QVariant();
    // Other roles (font, alignment, check state) leave before CellsOf, so asking for them never
    // reads a row from the source. The tooltip gives the same text as the cell, which helps where
    // a narrow column cuts it.
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::ToolTipRole) return QVariant();
    const Cells& cells = CellsOf(index.row());
    if (role == Qt::ForegroundRole)
      return index.column() == 1 ? QVariant(QBrush(cells.success ? QColor(0, 128, 0) : QColor(192, 0, 0))) : QVariant();
    return cells.text[static_cast<std::size_t>(index.column())];
  }

 private:
  struct Cells {
    std::array<QString, kColumns> text;
    bool success = false;
  };
  // Qt counts rows in int, so a larger count is cut to the greatest int rather than turning
  // negative in the cast.
  int Rows() const { return static_cast<int>(std::min<std::size_t>(source_->RowCount(), 0x7FFFFFFF)); }
  // The returned reference points into the cache and holds only until the cache is next cleared,
  // so use it before asking for another row.
  const Cells& CellsOf(int row) const {
    auto found = cache_.find(row);
    if (found != cache_.end()) return found->second;
    // A full cache is emptied whole instead of dropping its oldest row: the 513th distinct row
    // starts it afresh, and rows still on screen are read again when next painted. This comes
    // before the emplace, so the row being returned is not among those dropped.
    if (cache_.size() >= kCachedRows) cache_.clear();
    const ArchiveViewRow r = source_->Row(static_cast<std::size_t>(row));
    Cells cells;
    cells.text = {FromCp1251(r.time), FromCp1251(r.verdict), FromCp1251(r.check), FromCp1251(r.text)};
    cells.success = r.success;
    return cache_.emplace(row, std::move(cells)).first->second;
  }

  std::shared_ptr<ArchiveViewSource> source_;
  QStringList headings_;
  int rows_ = 0;
  // Mutable because data() is const, yet fills it as rows are asked for.
  mutable std::unordered_map<int, Cells> cache_;
};

// Ctrl+C copies the selected entry's whole text, not the cell.
class ArchiveTable : public QTableView {
 public:
  explicit ArchiveTable(QWidget* parent) : QTableView(parent) {}
  std::function<void()> copy;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->matches(QKeySequence::Copy) && copy) {
      copy();
      e->accept();
      return;
    }
    QTableView::keyPressEvent(e);
  }
};

QPushButton* Button(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoDefault(false);
  return b;
}

// Fill hands a source to the model, then Work advances it slice by slice on the timer and shows
// what was found. A change of current row leads to ShowDetails, and a change of the search text to
// Search, which starts the work again. Closing drops the source but keeps the widget, its size and
// its search text for the next Fill.
class ArchiveView : public QWidget {
 public:
  // Qt::Window makes this a window of its own, though it has a parent. The parent still deletes
  // it, and ViewOf compares that parent to tell whose view it is.
  explicit ArchiveView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("archive_view"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("archive_search"));
    search_->setClearButtonEnabled(true);
    open_ = Button(this, "archive_open");

    problem_ = new QWidget(this);
    problem_->setObjectName(QStringLiteral("archive_problem"));
    problem_text_ = new QLabel(problem_);
    problem_text_->setWordWrap(true);
    problem_text_->setTextFormat(Qt::PlainText);
    problem_text_->setStyleSheet(QStringLiteral("color: #c00000"));
    problem_path_ = new QLineEdit(problem_);
    problem_path_->setObjectName(QStringLiteral("archive_problem_path"));
    problem_path_->setReadOnly(true);
    copy_path_ = Button(problem_, "archive_problem_copy");
    auto* path_row = new QHBoxLayout;
    path_row->addWidget(problem_path_, 1);
    path_row->addWidget(copy_path_);
    auto* problem_layout = new QVBoxLayout(problem_);
    problem_layout->setContentsMargins(0, 0, 0, 0);
    problem_layout->addWidget(problem_text_);
    problem_layout->addLayout(path_row);
    problem_->hide();

    table_ = new ArchiveTable(this);
    table_->setObjectName(QStringLiteral("archive_table"));
    table_->setModel(&model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    // Rows of one height: nothing is measured over the whole archive.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->copy = [this] { CopyText(); };

    auto* details = new QWidget(this);
    report_ = new QLabel(details);
    report_->setObjectName(QStringLiteral("archive_report"));
    report_->setWordWrap(true);
    report_->setTextFormat(Qt::PlainText);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_ = new QPlainTextEdit(details);
    text_->setObjectName(QStringLiteral("archive_text"));
    text_->setReadOnly(true);
    copy_text_ = Button(details, "archive_copy");
    auto* copy_row = new QHBoxLayout;
    copy_row->addWidget(report_, 1);
    copy_row->addWidget(copy_text_);
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    details_layout->addLayout(copy_row);
    details_layout->addWidget(text_, 1);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(table_);
    split->addWidget(details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("archive_note"));
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);

    auto* top = new QHBoxLayout;
    top->addWidget(search_, 1);
    top->addWidget(open_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(problem_);
    layout->addWidget(split, 1);
    layout->addWidget(note_);

    work_.setInterval(0);
    QObject::connect(&work_, &QTimer::timeout, this, [this] { Work(); });
    QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString& s) { Search(s); });
    QObject::connect(open_, &QPushButton::clicked, this, [this] {
      // Fill replaces open_file_, and doing so while it runs would destroy the function under its
      // own call; hence the copy. Without a function the button does nothing.
      if (open_file_) {
        const auto open_file = open_file_;  // the view may be refilled meanwhile
        open_file();
      }
    });
    QObject::connect(copy_text_, &QPushButton::clicked, this, [this] { CopyText(); });
    QObject::connect(copy_path_, &QPushButton::clicked, this,
                     [this] { QApplication::clipboard()->setText(problem_path_->text()); });
    // setModel creates the selection model, so this connection has to come after it. Filling swaps
    // the source inside the one model and never calls setModel again, which keeps the connection
    // alive.
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this](const QModelIndex& current, const QModelIndex&) { ShowDetails(current.row()); });
    // Esc closes the view, wherever in it the focus is.
    auto* close_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close_key->setContext(Qt::WindowShortcut);
    // Goes through closeEvent, so Esc releases the source just as the window's close button does.
    QObject::connect(close_key, &QShortcut::activated, this, [this] { close(); });
    resize(720, 520);
  }

  void Fill(const ArchiveViewContent& content) {
    setWindowTitle(FromCp1251(content.title));
    search_->setPlaceholderText(FromCp1251(content.search_hint));
    open_->setText(FromCp1251(content.open_file_label));
    copy_text_->setText(FromCp1251(content.copy_text_label));
    copy_path_->setText(FromCp1251(content.copy_path_label));
    open_file_ = content.open_file;
    problem_->hide();
    model_.SetSource(content.source, content.columns);
    table_->setColumnWidth(0, 140);
    table_->setColumnWidth(1, 90);
    table_->setColumnWidth(2, 130);
    // The search field keeps its text from one filling to the next, so a new source must be given
    // that text at once. SetSource counted the rows before this search, hence the Reset after it.
    if (model_.source() != nullptr) model_.source()->Search(ToCp1251(search_->text()));
    model_.Reset();
    ShowDetails(-1);
    // The first slice runs here, not on the timer, so rows found at once are shown and the first
    // is selected before control returns to the event loop.
    Work();
    table_->setFocus();
  }

  void ShowProblem(const QString& text, const QString& path) {
    problem_text_->setText(text);
    problem_path_->setText(path);
    // A path longer than the field is shown from its beginning.
    problem_path_->setCursorPosition(0);
    problem_->show();
  }

  ArchiveViewState State() const {
    ArchiveViewState s;
    s.open = isVisible();
    s.rows = static_cast<std::size_t>(model_.rowCount(QModelIndex()));
    s.loading = work_.isActive();
    s.selected = table_->currentIndex().isValid() ? table_->currentIndex().row() : -1;
    s.note = ToCp1251(note_->text());
    // isHidden and not isVisible: a child of a closed window is never visible, whereas isHidden
    // tells whether the problem pane itself was hidden. The path is given in UTF-8, the other
    // texts in CP1251.
    if (!problem_->isHidden()) {
      s.problem = ToCp1251(problem_text_->text());
      s.problem_path = problem_path_->text().toStdString();
    }
    s.details_text = ToCp1251(text_->toPlainText());
    s.details_report = ToCp1251(report_->text());
    return s;
  }

  // Making the row current emits currentRowChanged, which fills the details. The callers check
  // first that the row exists.
  void Select(int row) {
    table_->setCurrentIndex(model_.index(row, 3));
    table_->selectRow(row);
  }
  // Setting the text emits textChanged, which runs Search. The same text again emits nothing, so
  // no new search starts.
  void SetSearch(const QString& text) { search_->setText(text); }

 protected:
  // A closed view lets its source go: nothing is read while it is not shown.
  void closeEvent(QCloseEvent* e) override {
    // The widget is only hidden, not deleted. The timer stops first, the model then gives up its
    // share of the source, and with no source ShowDetails empties the panes.
    work_.stop();
    model_.SetSource(nullptr, {});
    ShowDetails(-1);
    QWidget::closeEvent(e);
  }

 private:
  // One slice of the source's work, and what it found shown.
  void Work() {
    ArchiveViewSource* source = model_.source();
    if (source == nullptr) {
      work_.stop();
      note_->clear();
      return;
    }
    const bool more = source->Advance();
    model_.Grow();
    note_->setText(FromCp1251(source->Note()));
    // Only when no row is current, as after a reset. Rows arriving later therefore leave the
    // operator's choice alone.
    if (!table_->currentIndex().isValid() && model_.rowCount(QModelIndex()) > 0) Select(0);
    // Fill and Search call Work directly, perhaps after the timer has stopped, so it is started
    // again here while work remains. Once Advance reports no more, it stops and the idle view
    // costs nothing.
    if (more && !work_.isActive()) work_.start();
    if (!more) work_.stop();
  }

  void Search(const QString& s) {
    ArchiveViewSource* source = model_.source();
    if (source == nullptr) return;
    source->Search(ToCp1251(s));
    // Reset, not Grow: if the old search gave 40 rows and the new one gives 40 others, Grow would
    // see no change and the cached old rows would stay on screen.
    model_.Reset();
    ShowDetails(-1);
    Work();
  }

  void ShowDetails(int row) {
    ArchiveViewSource* source = model_.source();
    // Row -1 is how callers empty the panes. The limit is the model's count, so only rows the
    // table already knows are asked for.
    if (source == nullptr || row < 0 || row >= model_.rowCount(QModelIndex())) {
      report_->clear();
      text_->clear();
      return;
    }
    const ArchiveViewDetails d = source->Details(static_cast<std::size_t>(row));
    report_->setText(PaneTextFromCp1251(d.report));
    text_->setPlainText(PaneTextFromCp1251(d.text));
  }

  void CopyText() {
    // Copies the text pane without the report above it. With no current entry the clipboard is
    // left as it was.
    if (table_->currentIndex().isValid()) QApplication::clipboard()->setText(text_->toPlainText());
  }

  QLineEdit* search_;
  QPushButton* open_;
  QWidget* problem_;
  QLabel* problem_text_;
  QLineEdit* problem_path_;
  QPushButton* copy_path_;
  ArchiveTable* table_;
  QLabel* report_;
  QPlainTextEdit* text_;
  QPushButton* copy_text_;
  QLabel* note_;
  ArchiveModel model_;
  QTimer work_;
  std::function<void()> open_file_;
};

// A new view opens centred on the main window, inside the work area of its screen, at
// most nine tenths of it.
void PlaceOver(QWidget* view, const QWidget* main) {
  const QScreen* screen = main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size(std::min(view->width(), area.width() * 9 / 10), std::min(view->height(), area.height() * 9 / 10));
  view->resize(size);
  const QPoint centre = main->frameGeometry().center();
  // On an area 1000 wide from 0, right() is 999, so a view 720 wide may start at 279 at most: a
  // main window centred at 900 asks for 540 and gets 279. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp requires.
  view->move(std::clamp(centre.x() - size.width() / 2, area.left(), std::max(area.left(), area.right() - size.width())),
             std::clamp(centre.y() - size.height() / 2, area.top(), std::max(area.top(), area.bottom() - size.height())));
}

// One view serves the whole program. The QPointer turns null when the widget is deleted, for
// instance along with its main window, so no stale pointer is left here.
QPointer<ArchiveView>& OpenView() {
  static QPointer<ArchiveView> view;
  return view;
}

// The view of `owner`'s main window, when it is there.
ArchiveView* ViewOf(HWND owner) {
  // The result may be a closed view, since closing only hides it; a caller that needs it on screen
  // must check isVisible as well.
  if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return nullptr;
  ArchiveView* view = OpenView();
  return view != nullptr && view->parentWidget() == owner->main->widget ? view : nullptr;
}

}  // namespace

bool ShowArchiveView(HWND owner, const ArchiveViewContent& content) {
  return OnGui(false, [&] {
    if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return false;
    QPointer<ArchiveView>& view = OpenView();
    if (view == nullptr || view->parentWidget() != owner->main->widget) {
      // Deletion waits for the event loop, so a handler of the old view that is still running can
      // finish.
      if (view != nullptr) view->deleteLater();
      view = new ArchiveView(owner->main->widget);
      PlaceOver(view, owner->main->widget);
    }
    view->show();
    // Done on every call, so a view already open takes the new content and loses any problem shown
    // before.
    view->Fill(content);
    view->raise();
    view->activateWindow();
    return true;
  });
}

bool ShowArchiveViewProblem(HWND owner, const std::string& text, const std::string& path_utf8) {
  return OnGui(false, [&] {
    ArchiveView* view = ViewOf(owner);
    if (view == nullptr || !view->isVisible()) return false;
    view->ShowProblem(FromCp1251(text), QString::fromUtf8(path_utf8.data(), static_cast<qsizetype>(path_utf8.size())));
    return true;
  });
}

ArchiveViewState GetArchiveViewState(HWND owner) {
  return OnGui(ArchiveViewState{}, [&] {
    ArchiveView* view = ViewOf(owner);
    return view != nullptr ? view->State() : ArchiveViewState{};
  });
}

bool SelectArchiveViewRow(HWND owner, std::size_t row) {
  return OnGui(false, [&] {
    ArchiveView* view = ViewOf(owner);
    // Counts only the rows found so far, so a row the source has yet to reach is refused, as is
    // any row of a closed view. The count came from an int, so the cast below cannot overflow.
    if (view == nullptr || row >= view->State().rows) return false;
    view->Select(static_cast<int>(row));
    return true;
  });
}

bool SetArchiveViewSearch(HWND owner, const std::string& text) {
  return OnGui(false, [&] {
    ArchiveView* view = ViewOf(owner);
    // A closed view accepts the text too: with no source nothing is searched, but the field keeps
    // it and the next Fill applies it.
    if (view == nullptr) return false;
    view->SetSearch(FromCp1251(text));
    return true;
  });
}

}  // namespace platform
