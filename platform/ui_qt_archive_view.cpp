// platform/archive_view.h over Qt Widgets: a table of entries under a search field.
// Widgets carry object names ("archive_view", "archive_search", "archive_table",
// "archive_open") so that tests can find them.
#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/archive_view.h"
#include "platform/ui_qt_internal.h"

namespace platform {
namespace {

using namespace detail;

// Shows rows in a four-column window whose search field hides those that do not match.
// ShowArchiveView enters the GUI thread, finds or makes the one window that OpenView remembers,
// and has Fill rebuild the table from the given content. Fill and each change of the search text
// go through Filter, which reads the cells and only hides or shows rows, so clearing the search
// brings them back.
class ArchiveView : public QWidget {
 public:
  explicit ArchiveView(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("archive_view"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("archive_search"));
    search_->setClearButtonEnabled(true);
    open_ = new QPushButton(this);
    open_->setObjectName(QStringLiteral("archive_open"));
    open_->setAutoDefault(false);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("archive_table"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(true);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    auto* top = new QHBoxLayout;
    top->addWidget(search_, 1);
    top->addWidget(open_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    QObject::connect(search_, &QLineEdit::textChanged, this, [this](const QString& s) { Filter(s); });
    QObject::connect(open_, &QPushButton::clicked, this, [this] {
      if (open_file_) open_file_();
    });
    resize(640, 400);
  }

  void Fill(const ArchiveViewContent& content) {
    setWindowTitle(FromCp1251(content.title));
    search_->setPlaceholderText(FromCp1251(content.search_hint));
    open_->setText(FromCp1251(content.open_file_label));
    // Replaces the callback of the previous content; an empty one makes the button do nothing.
    open_file_ = content.open_file;
    QStringList headings;
    for (const std::string& c : content.columns) headings << FromCp1251(c);
    // Drops the old items and headings but keeps the table's dimensions, so both counts are set
    // again below.
    table_->clear();
    table_->setColumnCount(4);
    table_->setHorizontalHeaderLabels(headings);
    table_->setRowCount(static_cast<int>(content.rows.size()));
    for (int r = 0; r < static_cast<int>(content.rows.size()); ++r) {
      const ArchiveViewRow& row = content.rows[static_cast<std::size_t>(r)];
      const QString cells[4] = {FromCp1251(row.time), FromCp1251(row.verdict), FromCp1251(row.check),
                                PaneTextFromCp1251(row.text)};
      for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c == 1) item->setForeground(QBrush(row.success ? QColor(0, 128, 0) : QColor(192, 0, 0)));
        // The table takes ownership of the item.
        table_->setItem(r, c, item);
      }
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Comes after the column widths, since the height of wrapped text depends on them.
    table_->resizeRowsToContents();
    // The search text outlives a refill, so it is applied to the new rows; this also resets hidden
    // flags left from the old ones.
    Filter(search_->text());
    // The newest message is current, so Ctrl+C copies its text at once.
    if (table_->rowCount() > 0) table_->setCurrentCell(0, 3);
    table_->setFocus();
  }

 private:
  void Filter(const QString& s) {
    for (int r = 0; r < table_->rowCount(); ++r) {
      // An empty search matches at once and skips the cells. Otherwise the first matching cell
      // ends the loop: "err" finds "Error" in any column.
      bool found = s.isEmpty();
      for (int c = 0; c < table_->columnCount() && !found; ++c) {
        const QTableWidgetItem* item = table_->item(r, c);
        found = item != nullptr && item->text().contains(s, Qt::CaseInsensitive);
      }
      table_->setRowHidden(r, !found);
    }
  }

  QLineEdit* search_;
  QPushButton* open_;
  QTableWidget* table_;
  std::function<void()> open_file_;
};

QPointer<ArchiveView>& OpenView() {
  // Becomes null when the widget is destroyed, for instance along with its parent, so it never
  // dangles.
  static QPointer<ArchiveView> view;
  return view;
}

}  // namespace

bool ShowArchiveView(HWND owner, const ArchiveViewContent& content) {
  return OnGui(false, [&] {
    // The owner may be a child control; the view is parented to its main window, so both must be
    // alive.
    if (!Alive(owner) || owner->main == nullptr || !Alive(owner->main)) return false;
    QPointer<ArchiveView>& view = OpenView();
    if (view == nullptr || view->parentWidget() != owner->main->widget) {
      // Deletion waits for the event loop; the pointer moves to the new view at once.
      if (view != nullptr) view->deleteLater();
      view = new ArchiveView(owner->main->widget);
    }
    view->Fill(content);
    view->show();
    view->raise();
    view->activateWindow();
    return true;
  });
}

}  // namespace platform
