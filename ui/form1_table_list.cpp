// The main window's tree as a table list: a column for each of what
// acpidump -s shows of a table, its checksum and its findings, beside the
// tree's own labels; a splitter between it and the summary pane.
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidgetItem>

#include "Unit1.h"
#include "table_list.h"
#include "ui_Unit1.h"

namespace norvane::ui {
namespace {

// A frame around the widget that holds the keyboard focus, in the
// palette's highlight colour (so in a dark palette too); the same width,
// unseen, while it does not.
constexpr char kFocusFrame[] =
    "#TreeView1, #Memo1 { border: 2px solid transparent; }"
    "#TreeView1:focus, #Memo1:focus { border: 2px solid palette(highlight); }"
    "#Details1, #StatusLine1, #StatusDetailsLink1 { border: 1px solid transparent; }"
    "#Details1:focus, #StatusLine1:focus, #StatusDetailsLink1:focus { border: 1px solid palette(highlight); }";

// Ctrl+C on a node of the tree copies its row: the label, then each
// column's cell, separated by tabs (the view's own Ctrl+C copies the label
// alone).
class RowCopy : public QObject {
 public:
  explicit RowCopy(QTreeWidget* tree) : QObject(tree), tree_(tree) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // (A label being edited has the keys in its editor, not here.)
    if (watched != tree_ || event->type() != QEvent::KeyPress ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
      return false;
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return false;
    QStringList cells;
    for (int c = 0; c < tree_->columnCount(); ++c) cells << item->text(c);
    QGuiApplication::clipboard()->setText(cells.join(u'\t'));
    return true;
  }

 private:
  QTreeWidget* tree_;
};

}  // namespace

void TForm1::SetUpTableList() {
  QTreeWidget* tree = ui_->TreeView1;
  QStringList headers{QStringLiteral("Table")};
  for (const char* column : kTableListColumns) headers << QString::fromLatin1(column);
  tree->setColumnCount(static_cast<int>(headers.size()));
  tree->setHeaderLabels(headers);
  tree->setHeaderHidden(false);
  // Every column as wide as its widest cell; the label column first.
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionsMovable(false);
  // The row is selected and shows the focus whole.
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setAllColumnsShowFocus(true);
  root_template_.reset(tree->topLevelItem(0)->clone());
  tree->installEventFilter(new RowCopy(tree));

  // The tree and the summary pane side by side, the border between them
  // dragged; the tree takes what the window gives.
  splitter_ = new QSplitter(Qt::Horizontal, ui_->ClientArea);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->setChildrenCollapsible(false);
  ui_->ClientLayout->removeWidget(tree);
  ui_->ClientLayout->removeWidget(ui_->Memo1);
  splitter_->addWidget(tree);
  splitter_->addWidget(ui_->Memo1);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  // The summary's width is its own no more: the user may widen it.
  ui_->Memo1->setMaximumWidth(QWIDGETSIZE_MAX);
  ui_->ClientLayout->addWidget(splitter_, 0, 0, 1, 2);
  setStyleSheet(QString::fromLatin1(kFocusFrame));
}

void TForm1::FillTableList(SourceView* view, PhysMemory& memory) {
  if (!view->regions) view->regions = memory.MemoryRegions();
  const std::vector<TableListRow> rows = TableListRows(memory, view->tables, *view->regions);
  for (size_t i = 0; i < rows.size() && i < view->tables.size(); ++i) {
    auto* item = static_cast<QTreeWidgetItem*>(view->tables[i].node);
    for (size_t c = 0; c < rows[i].size(); ++c) {
      const int column = static_cast<int>(c) + 1;
      item->setText(column, QString::fromStdString(rows[i][c]));
      // Numbers to the right, words to the left.
      const bool number = c == 0 || c == 1 || c == 5;
      item->setTextAlignment(column, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
  }
}

}  // namespace norvane::ui
