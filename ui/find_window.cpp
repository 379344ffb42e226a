#include "find_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace norvane::ui {

FindWindow::FindWindow(const QString& machine, FindIndex index, QWidget* parent)
    : QWidget(parent, Qt::Window), index_(std::move(index)) {
  setObjectName(QStringLiteral("FindWindow1"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Find in Tables — ") + machine);

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Find:"), this);
  query_ = new QLineEdit(this);
  query_->setObjectName(QStringLiteral("Query1"));
  query_->setPlaceholderText(QStringLiteral("a path, a name, a _HID, a string, a field or a value"));
  label->setBuddy(query_);
  auto* top = new QHBoxLayout;
  top->addWidget(label);
  top->addWidget(query_, 1);
  layout->addLayout(top);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("Count1"));
  layout->addWidget(count_);

  model_ = new TextRowsModel({QStringLiteral("Table"), QStringLiteral("Place"), QStringLiteral("Text")}, this);
  results_ = new QTreeView(this);
  results_->setObjectName(QStringLiteral("Results1"));
  results_->setRootIsDecorated(false);
  results_->setUniformRowHeights(true);
  results_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  results_->setAllColumnsShowFocus(true);
  results_->setModel(model_);
  results_->header()->resizeSection(0, 70);
  results_->header()->resizeSection(1, 300);
  layout->addWidget(results_, 1);

  connect(query_, &QLineEdit::textChanged, this, &FindWindow::Search);
  connect(results_, &QTreeView::activated, this, &FindWindow::Open);
  query_->installEventFilter(this);
  results_->installEventFilter(this);
  Search({});
  resize(900, 560);
}

void FindWindow::Search(const QString& query) {
  size_t total = 0;
  found_ = index_.Search(query.toStdString(), kMaxFindResults, &total);
  std::vector<TextRowsModel::Row> rows;
  rows.reserve(found_.size());
  for (const FindResult& r : found_)
    rows.push_back({{QString::fromStdString(r.table), QString::fromStdString(r.place), QString::fromStdString(r.text)},
                    {}});
  model_->SetRows(std::move(rows));
  if (query.isEmpty()) count_->setText(QStringLiteral("Type to search %1 entries of every table.").arg(index_.size()));
  else if (total == found_.size()) count_->setText(total == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(total));
  else count_->setText(QStringLiteral("%1 results, the first %2 shown").arg(total).arg(found_.size()));
  if (!found_.empty()) results_->setCurrentIndex(model_->index(0, 0));
}

void FindWindow::Open(const QModelIndex& index) {
  if (index.isValid() && static_cast<size_t>(index.row()) < found_.size())
    emit OpenResult(found_[static_cast<size_t>(index.row())]);
}

bool FindWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == query_ && (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) && !found_.empty()) {
      results_->setFocus();
      return true;
    }
    if (watched == query_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      Open(results_->currentIndex().isValid() ? results_->currentIndex() : model_->index(0, 0));
      return true;
    }
    if (watched == results_ && key->matches(QKeySequence::Copy)) {
      std::string text;
      for (size_t i = 0; i < found_.size(); ++i) {
        if (!results_->selectionModel()->isRowSelected(static_cast<int>(i), {})) continue;
        text += FindResultLine(found_[i]);
        text += '\n';
      }
      if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FindWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace norvane::ui
