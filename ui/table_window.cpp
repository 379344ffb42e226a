#include "table_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace norvane::ui {
namespace {

// The checks list shows up to this many lines before it scrolls.
constexpr int kCheckLines = 5;
// The widest the fields pane opens.
constexpr int kMaxFieldsWidth = 760;
// The rows measured for the fields' column widths, beyond those in view.
constexpr int kMeasuredRows = 100;
// Room for the Meaning column of a pane that opens wide enough.
constexpr int kMeaningWidth = 200;

}  // namespace

TableWindow::TableWindow(TableView view, DisassemblyView::OtherTables others, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(std::move(view)) {
  setObjectName(QStringLiteral("TableWindow1"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(view_.title));

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Tabs1"));
  tabs_->setTabBarAutoHide(true);
  tabs_->setDocumentMode(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);

  auto* page = new QWidget(tabs_);
  auto* page_layout = new QVBoxLayout(page);
  page_layout->setContentsMargins(0, 0, 0, 0);
  summary_ = new QLabel(QString::fromStdString(TableSummary(view_)), page);
  summary_->setObjectName(QStringLiteral("Summary1"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The line on the table, and at its right the button of a product key.
  auto* top = new QHBoxLayout;
  top->addWidget(summary_, 1);
  page_layout->addLayout(top);
  tabs_->addTab(page, QStringLiteral("&Table"));

  if (view_.bytes.empty()) {
    // Nothing was read: the details and the reason, and no fields.
    summary_->setFocusPolicy(Qt::StrongFocus);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page_layout->addStretch();
    summary_->setFocus();
    resize(640, 200);
    return;
  }

  checks_ = new QListWidget(page);
  checks_->setObjectName(QStringLiteral("Checks1"));
  checks_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const decode::Finding& f : view_.decoded.findings) checks_->addItem(QString::fromStdString(f.text));
  if (view_.decoded.findings.empty()) {
    auto* none = new QListWidgetItem(QString::fromStdString(decode::FindingsText({})).trimmed(), checks_);
    none->setFlags(Qt::ItemIsEnabled);
  }
  const int lines = std::clamp(checks_->count(), 1, kCheckLines);
  checks_->setFixedHeight(lines * checks_->sizeHintForRow(0) + 2 * checks_->frameWidth());

  auto* panes = new QSplitter(Qt::Horizontal, page);
  fields_ = new QTreeView(panes);
  fields_->setObjectName(QStringLiteral("Fields1"));
  model_ = new FieldsModel(view_.decoded.rows, fields_);
  fields_->setModel(model_);
  fields_->setUniformRowHeights(true);
  fields_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fields_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fields_->setAllColumnsShowFocus(true);
  fields_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The columns as wide as the rows that show first need (measuring all of
  // a large table's rows would cost more than decoding it); the last one
  // takes what is left.
  fields_->header()->setResizeContentsPrecision(kMeasuredRows);
  for (int c = FieldsModel::kOffset; c < FieldsModel::kMeaning; ++c) fields_->resizeColumnToContents(c);
  bytes_ = new HexView(panes);
  bytes_->setObjectName(QStringLiteral("Bytes1"));
  bytes_->SetBytes(view_.bytes);
  panes->addWidget(fields_);
  panes->addWidget(bytes_);
  panes->setStretchFactor(0, 1);
  panes->setStretchFactor(1, 0);
  page_layout->addWidget(checks_);
  page_layout->addWidget(panes, 1);

  if (model_->HasSecrets()) {
    // A product key shows masked but for its last characters until the
    // button (Alt+K), or the same item in the fields' context menu, shows
    // it whole; copies of the fields follow what is shown.
    auto* reveal = new QAction(QStringLiteral("Show Product &Key"), fields_);
    reveal->setCheckable(true);
    connect(reveal, &QAction::toggled, model_, &FieldsModel::SetRevealSecrets);
    fields_->addAction(reveal);
    fields_->setContextMenuPolicy(Qt::ActionsContextMenu);
    show_key_ = new QPushButton(QStringLiteral("Show Product &Key"), page);
    show_key_->setObjectName(QStringLiteral("ShowProductKey1"));
    show_key_->setCheckable(true);
    connect(show_key_, &QPushButton::toggled, reveal, &QAction::setChecked);
    connect(reveal, &QAction::toggled, show_key_, [this](bool shown) {
      show_key_->setChecked(shown);
      show_key_->setText(shown ? QStringLiteral("Hide Product &Key") : QStringLiteral("Show Product &Key"));
    });
    top->addWidget(show_key_, 0, Qt::AlignTop);
  }

  connect(fields_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { FieldChanged(current); });
  connect(fields_, &QTreeView::activated, this, &TableWindow::FieldActivated);
  connect(bytes_, &HexView::ByteChosen, this, &TableWindow::ByteChosen);
  connect(checks_, &QListWidget::currentRowChanged, this, &TableWindow::CheckChanged);
  fields_->installEventFilter(this);
  checks_->installEventFilter(this);
  setTabOrder(checks_, fields_);
  setTabOrder(fields_, bytes_);
  if (show_key_) setTabOrder(bytes_, show_key_);

  if (view_.aml) {
    disassembly_ = new DisassemblyView(view_.bytes, view_.aml_label, std::move(others), tabs_);
    disassembly_->setObjectName(QStringLiteral("Disassembly1"));
    tabs_->addTab(disassembly_, QStringLiteral("&Disassembly"));
    // iasl runs when the tab is first shown, not before.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
      if (tabs_->widget(index) == disassembly_) disassembly_->Start();
    });
  }
  auto* next_tab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
  connect(next_tab, &QShortcut::activated, this, &TableWindow::SwitchTab);
  auto* previous_tab = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
  connect(previous_tab, &QShortcut::activated, this, &TableWindow::SwitchTab);

  if (!view_.decoded.rows.empty()) SelectField(0);
  fields_->setFocus();

  // Wide enough for the fields' columns (up to a point) and the whole hex
  // view, as far as the screen allows; the hex view keeps its width, the
  // fields take what is left.
  int columns_width = kMeaningWidth;
  for (int c = FieldsModel::kOffset; c < FieldsModel::kMeaning; ++c) columns_width += fields_->columnWidth(c);
  const int fields_width =
      std::min(kMaxFieldsWidth, columns_width + fields_->indentation() +
                                    fields_->verticalScrollBar()->sizeHint().width() + 2 * fields_->frameWidth());
  const int hex_width = bytes_->sizeHint().width();
  const QMargins margins = layout->contentsMargins();
  QSize size(fields_width + panes->handleWidth() + hex_width + margins.left() + margins.right(), 640);
  if (const QScreen* shown_on = screen()) size = size.boundedTo(shown_on->availableGeometry().size() * 9 / 10);
  resize(size);
  const int panes_width = size.width() - margins.left() - margins.right() - panes->handleWidth();
  const int hex_shown = std::min(hex_width, panes_width / 2);
  panes->setSizes({panes_width - hex_shown, hex_shown});
}

TableWindow::~TableWindow() {
  if (disassembly_) disassembly_->Stop();
}

void TableWindow::SelectField(size_t row) {
  const QModelIndex index = model_->IndexOf(row);
  if (!index.isValid()) return;
  for (std::optional<size_t> p = model_->ParentOf(row); p; p = model_->ParentOf(*p))
    fields_->expand(model_->IndexOf(*p));
  fields_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  fields_->scrollTo(index);
}

std::optional<size_t> TableWindow::SelectedField() const {
  if (!fields_) return std::nullopt;
  const QModelIndex current = fields_->currentIndex();
  if (!current.isValid() || !fields_->selectionModel()->isSelected(current)) return std::nullopt;
  return FieldsModel::RowOf(current);
}

void TableWindow::FieldChanged(const QModelIndex& current) {
  if (!current.isValid()) {
    bytes_->Highlight(0, 0);
    return;
  }
  const decode::Row& row = view_.decoded.rows[FieldsModel::RowOf(current)];
  bytes_->Highlight(row.offset, row.past_end ? 0 : row.length);
}

void TableWindow::ByteChosen(size_t offset) {
  const std::optional<size_t> row =
      offset <= UINT32_MAX ? decode::RowAt(view_.decoded.rows, static_cast<uint32_t>(offset)) : std::nullopt;
  if (row) {
    SelectField(*row);
  } else {
    fields_->selectionModel()->clear();
    bytes_->Highlight(0, 0);
  }
}

void TableWindow::CheckChanged(int row) {
  if (row < 0 || static_cast<size_t>(row) >= view_.decoded.findings.size()) return;
  const decode::Finding& finding = view_.decoded.findings[static_cast<size_t>(row)];
  if (finding.row) {
    SelectField(*finding.row);
  } else {
    fields_->selectionModel()->clear();
    bytes_->Highlight(finding.offset, 1);
  }
}

void TableWindow::FieldActivated(const QModelIndex& index) {
  if (!index.isValid()) return;
  const decode::Row& row = view_.decoded.rows[FieldsModel::RowOf(index)];
  if (row.target) emit OpenTableAt(*row.target);
}

void TableWindow::SwitchTab() {
  if (tabs_->count() < 2) return;
  tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % tabs_->count());
  if (tabs_->currentWidget() == disassembly_) disassembly_->setFocus();
  else fields_->setFocus();
}

std::string TableWindow::FieldsCopy() const {
  // A row hidden under a collapsed row goes with the nearest row shown
  // above it: Ctrl+A, Ctrl+C gives every row.
  const std::vector<decode::Row>& rows = view_.decoded.rows;
  const QItemSelectionModel* selection = fields_->selectionModel();
  std::vector<bool> shown(rows.size()), chosen(rows.size());
  bool any = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::optional<size_t> p = model_->ParentOf(i);
    shown[i] = !p || (shown[*p] && fields_->isExpanded(model_->IndexOf(*p)));
    chosen[i] = shown[i] ? selection->isSelected(model_->IndexOf(i)) : chosen[*p];
    any = any || chosen[i];
  }
  return any ? model_->RowsText(chosen) : std::string();
}

std::string TableWindow::ChecksCopy() const {
  const std::vector<decode::Finding>& findings = view_.decoded.findings;
  if (findings.empty()) return decode::FindingsText({});
  std::vector<decode::Finding> chosen;
  for (size_t i = 0; i < findings.size(); ++i)
    if (checks_->item(static_cast<int>(i))->isSelected()) chosen.push_back(findings[i]);
  return chosen.empty() ? std::string() : decode::FindingsText(chosen);
}

bool TableWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) &&
      (watched == fields_ || watched == checks_)) {
    const std::string text = watched == fields_ ? FieldsCopy() : ChecksCopy();
    if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TableWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TableWindow::closeEvent(QCloseEvent* event) {
  if (disassembly_) disassembly_->Stop();
  emit Closed();
  event->accept();
}

}  // namespace norvane::ui
