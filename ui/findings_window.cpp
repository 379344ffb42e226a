#include "findings_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace norvane::ui {

FindingsWindow::FindingsWindow(const QString& machine, const QString& note, std::vector<BootLogFinding> findings,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), findings_(std::move(findings)) {
  setObjectName(QStringLiteral("FindingsWindow1"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Boot Log Findings — ") + machine);

  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(note, this);
  note_->setObjectName(QStringLiteral("Note1"));
  note_->setTextFormat(Qt::PlainText);
  note_->setWordWrap(true);
  layout->addWidget(note_);

  model_ = new TextRowsModel({QStringLiteral("Line"), QStringLiteral("Kind"), QStringLiteral("Path"),
                              QStringLiteral("Tables"), QStringLiteral("Explanation")},
                             this);
  std::vector<TextRowsModel::Row> rows;
  rows.reserve(findings_.size());
  for (const BootLogFinding& f : findings_) {
    rows.push_back({{f.log_line ? QString::number(f.log_line) : QString(), QString::fromStdString(f.kind),
                     QString::fromStdString(f.path), QString::fromStdString(PlacesText(f.places)),
                     QString::fromStdString(f.explanation)},
                    QString::fromStdString(f.message)});
  }
  model_->SetRows(std::move(rows));
  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("Findings1"));
  view_->setRootIsDecorated(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setAllColumnsShowFocus(true);
  view_->setModel(model_);
  view_->header()->resizeSection(0, 44);
  view_->header()->resizeSection(1, 140);
  view_->header()->resizeSection(2, 200);
  view_->header()->resizeSection(3, 200);
  layout->addWidget(view_, 1);
  // The current finding whole: the log's line, the explanation, the places.
  detail_ = new QLabel(this);
  detail_->setObjectName(QStringLiteral("Detail1"));
  detail_->setTextFormat(Qt::PlainText);
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detail_->setMinimumHeight(detail_->fontMetrics().lineSpacing() * 4);
  detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(detail_);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!current.isValid() || static_cast<size_t>(current.row()) >= findings_.size()) {
      detail_->clear();
      return;
    }
    const BootLogFinding& f = findings_[static_cast<size_t>(current.row())];
    QString text;
    if (f.log_line) text += QStringLiteral("Line %1: %2\n").arg(f.log_line).arg(QString::fromStdString(f.message));
    text += QString::fromStdString(f.explanation);
    if (!f.places.empty()) text += QStringLiteral("\nTables: ") + QString::fromStdString(PlacesText(f.places));
    detail_->setText(text);
  });
  if (!findings_.empty()) view_->setCurrentIndex(model_->index(0, 0));

  connect(view_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid() && static_cast<size_t>(index.row()) < findings_.size())
      emit OpenFinding(findings_[static_cast<size_t>(index.row())]);
  });
  view_->installEventFilter(this);
  setFocusProxy(view_);
  resize(1100, 480);
}

bool FindingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    std::string text;
    for (size_t i = 0; i < findings_.size(); ++i) {
      if (!view_->selectionModel()->isRowSelected(static_cast<int>(i), {})) continue;
      text += FindingLine(findings_[i]);
      text += '\n';
    }
    if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FindingsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace norvane::ui
