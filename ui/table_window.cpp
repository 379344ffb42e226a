#include "table_window.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "hex_range.h"

namespace norvane::ui {
namespace {

// The checks list shows up to this many lines before it scrolls.
constexpr int kCheckLines = 5;
// The rows measured for the fields' column widths, in order (children
// too), beside the one of the largest offset: measuring all of a large
// table's rows would cost more than decoding it.
constexpr size_t kMeasuredRows = 1000;
// The widest the Value and Meaning columns open, in characters; a cell's
// tooltip shows the rest.
constexpr int kMaxValueChars = 44;
constexpr int kMaxMeaningChars = 32;
// The share of the screen a window opens at most, in tenths.
constexpr int kScreenTenths = 9;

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
  // The tree's indentation goes with the names: offsets and lengths stay
  // whole and in line at every depth.
  fields_->setTreePosition(FieldsModel::kField);
  model_->SetCollapsed([this](size_t row) { return Collapsed(row); });
  const auto value_changed = [this](const QModelIndex& i) { model_->ValueChanged(FieldsModel::RowOf(i)); };
  connect(fields_, &QTreeView::expanded, this, value_changed);
  connect(fields_, &QTreeView::collapsed, this, value_changed);
  bytes_ = new HexView;
  bytes_->setObjectName(QStringLiteral("Bytes1"));
  bytes_->SetBytes(view_.bytes);
  // Under the bytes, Go to Offset (Ctrl+G) while it is asked for.
  auto* hex_pane = new QWidget(panes);
  auto* hex_layout = new QVBoxLayout(hex_pane);
  hex_layout->setContentsMargins(0, 0, 0, 0);
  hex_layout->addWidget(bytes_, 1);
  go_bar_ = new QWidget(hex_pane);
  auto* go_label = new QLabel(QStringLiteral("&Go to offset:"), go_bar_);
  go_to_ = new QLineEdit(go_bar_);
  go_to_->setObjectName(QStringLiteral("GoToOffset1"));
  go_to_->setPlaceholderText(QStringLiteral("hex, as 0x24"));
  go_label->setBuddy(go_to_);
  go_note_ = new QLabel(go_bar_);
  go_note_->setObjectName(QStringLiteral("GoToNote1"));
  auto* go_layout = new QHBoxLayout(go_bar_);
  go_layout->setContentsMargins(0, 0, 0, 0);
  go_layout->addWidget(go_label);
  go_layout->addWidget(go_to_, 1);
  go_layout->addWidget(go_note_);
  hex_layout->addWidget(go_bar_);
  go_bar_->hide();
  go_to_->installEventFilter(this);
  connect(go_to_, &QLineEdit::returnPressed, this, &TableWindow::GoTo);
  panes->addWidget(fields_);
  panes->addWidget(hex_pane);
  panes->setStretchFactor(0, 1);
  panes->setStretchFactor(1, 0);
  page_layout->addWidget(checks_);
  page_layout->addWidget(panes, 1);

  // The fields' context menu, its keys working in the fields.
  fields_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto add_action = [this](const QString& text, const QString& name, const QKeySequence& keys) {
    auto* action = new QAction(text, fields_);
    action->setObjectName(name);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    fields_->addAction(action);
    return action;
  };
  expand_all_ = add_action(QStringLiteral("&Expand All"), QStringLiteral("ExpandAll1"),
                           QKeySequence(Qt::CTRL | Qt::Key_E));
  collapse_all_ = add_action(QStringLiteral("C&ollapse All"), QStringLiteral("CollapseAll1"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
  auto* separator = new QAction(fields_);
  separator->setSeparator(true);
  fields_->addAction(separator);
  copy_value_ = add_action(QStringLiteral("Copy &Value"), QStringLiteral("CopyValue1"), QKeySequence());
  copy_row_ = add_action(QStringLiteral("Copy &Row"), QStringLiteral("CopyRow1"), QKeySequence());
  connect(expand_all_, &QAction::triggered, this, &TableWindow::ExpandAll);
  connect(collapse_all_, &QAction::triggered, this, &TableWindow::CollapseAll);
  connect(copy_value_, &QAction::triggered, this, [this] {
    if (const auto row = SelectedField()) QGuiApplication::clipboard()->setText(model_->ValueText(*row));
  });
  connect(copy_row_, &QAction::triggered, this, [this] {
    if (const auto row = SelectedField()) QGuiApplication::clipboard()->setText(model_->RowLine(*row) + u'\n');
  });
  auto* go = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), page, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(go, &QShortcut::activated, this, &TableWindow::ShowGoTo);

  if (model_->HasSecrets()) {
    // A product key shows masked but for its last characters until the
    // button (Alt+K), or the same item in the fields' context menu, shows
    // it whole, in the fields and in the bytes; copies of both follow what
    // is shown.
    auto* key_separator = new QAction(fields_);
    key_separator->setSeparator(true);
    fields_->addAction(key_separator);
    auto* reveal = new QAction(QStringLiteral("Show Product &Key"), fields_);
    reveal->setCheckable(true);
    connect(reveal, &QAction::toggled, model_, &FieldsModel::SetRevealSecrets);
    connect(reveal, &QAction::toggled, this, &TableWindow::MaskBytes);
    fields_->addAction(reveal);
    MaskBytes(false);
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
  SizeToContent(panes);
}

bool TableWindow::Collapsed(size_t row) const {
  return model_->HasChildren(row) && !fields_->isExpanded(model_->IndexOf(row));
}

void TableWindow::SizeToContent(QSplitter* panes) {
  // Each column as wide as its widest text among the rows measured, the
  // names as the top level shows them (a deeper name that does not fit
  // ends in "…", its tooltip whole); Value and Meaning up to a point.
  const std::vector<decode::Row>& rows = view_.decoded.rows;
  std::vector<size_t> measured;
  for (size_t i = 0; i < rows.size() && i < kMeasuredRows; ++i) measured.push_back(i);
  if (!rows.empty()) {
    const auto last = std::max_element(rows.begin(), rows.end(),
                                       [](const decode::Row& a, const decode::Row& b) { return a.offset < b.offset; });
    measured.push_back(static_cast<size_t>(last - rows.begin()));
  }
  const int char_width = fields_->fontMetrics().averageCharWidth();
  int columns_width = 0;
  for (int c = FieldsModel::kOffset; c < FieldsModel::kColumns; ++c) {
    int width = fields_->header()->sectionSizeHint(c);
    for (size_t row : measured) {
      if (c == FieldsModel::kField && rows[row].depth > 0) continue;
      int w = fields_->sizeHintForIndex(model_->IndexOf(row).siblingAtColumn(c)).width();
      if (c == FieldsModel::kField) w += fields_->indentation();
      width = std::max(width, w);
    }
    if (c == FieldsModel::kValue) width = std::min(width, kMaxValueChars * char_width);
    if (c == FieldsModel::kMeaning) width = std::min(width, kMaxMeaningChars * char_width);
    if (c < FieldsModel::kMeaning) fields_->setColumnWidth(c, width);
    columns_width += width;
  }
  const int row_height = std::max(1, fields_->sizeHintForRow(0));
  const int top_rows = model_->rowCount();
  const int fields_width =
      columns_width + fields_->verticalScrollBar()->sizeHint().width() + 2 * fields_->frameWidth();
  const int fields_height = fields_->header()->sizeHint().height() + top_rows * row_height +
                            fields_->horizontalScrollBar()->sizeHint().height() + 2 * fields_->frameWidth();
  const QSize hex = bytes_->sizeHint();
  const int hex_height = static_cast<int>(std::min<size_t>(bytes_->RowCount(), 10000)) * bytes_->RowHeight() +
                         2 * bytes_->frameWidth() + bytes_->horizontalScrollBar()->sizeHint().height();

  // Over the panes: the line on the table and its button, the checks, the
  // tab bar of a DSDT's or SSDT's window.
  const QMargins margins = layout()->contentsMargins();
  const int spacing = std::max(0, layout()->spacing());
  const int panes_width = fields_width + panes->handleWidth() + hex.width();
  const int line = std::max(summary_->heightForWidth(panes_width), summary_->sizeHint().height());
  const int above = std::max(line, show_key_ ? show_key_->sizeHint().height() : 0) + checks_->height() + 2 * spacing +
                    (tabs_->count() > 1 ? tabs_->tabBar()->sizeHint().height() : 0);
  QSize size(panes_width + margins.left() + margins.right(),
             above + std::max(fields_height, hex_height) + margins.top() + margins.bottom());
  // Up to 90 % of the screen it opens on, and on it whole.
  if (const QScreen* shown_on = screen()) {
    const QRect available = shown_on->availableGeometry();
    size = size.boundedTo(available.size() * kScreenTenths / 10);
    size = size.expandedTo(minimumSizeHint()).boundedTo(available.size());
    resize(size);
    QRect place(pos(), size);
    if (!available.contains(place)) {
      place.moveLeft(std::clamp(place.left(), available.left(), available.right() - size.width() + 1));
      place.moveTop(std::clamp(place.top(), available.top(), available.bottom() - size.height() + 1));
      move(place.topLeft());
    }
  } else {
    resize(size);
  }
  // The bytes keep their width as far as there is room; the fields take the rest.
  const int shown = size.width() - margins.left() - margins.right() - panes->handleWidth();
  const int hex_shown = std::min(hex.width(), shown / 2);
  panes->setSizes({shown - hex_shown, hex_shown});
}

void TableWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_ || event->spontaneous()) return;
  shown_once_ = true;
  // The frame is known once the window manager has framed the window.
  KeepOnScreen();
  QTimer::singleShot(0, this, &TableWindow::KeepOnScreen);
}

void TableWindow::KeepOnScreen() {
  const QScreen* shown_on = screen();
  if (!shown_on) return;
  const QRect available = shown_on->availableGeometry();
  QRect frame = frameGeometry();
  if (available.contains(frame)) return;
  const QSize frame_extra = frame.size() - size();
  if (frame.width() > available.width() || frame.height() > available.height()) {
    resize(size().boundedTo(available.size() - frame_extra));
    frame = frameGeometry();
  }
  QPoint to = frame.topLeft();
  to.setX(std::clamp(to.x(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
  to.setY(std::clamp(to.y(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
  move(to);
}

void TableWindow::ExpandAll() {
  fields_->expandAll();
  const std::optional<size_t> row = SelectedField();
  if (row) fields_->scrollTo(model_->IndexOf(*row));
}

void TableWindow::CollapseAll() {
  // The selected row, or the top-level row that holds it, stays selected.
  std::optional<size_t> row = SelectedField();
  fields_->collapseAll();
  if (row) {
    while (const std::optional<size_t> p = model_->ParentOf(*row)) row = p;
    SelectField(*row);
  }
}

void TableWindow::MaskBytes(bool reveal) {
  bytes_->SetMasked(reveal ? std::vector<decode::ByteRange>() : decode::MaskedBytes(view_.decoded.rows, view_.bytes));
}

void TableWindow::ShowGoTo() {
  if (!go_bar_) return;
  go_bar_->show();
  go_note_->clear();
  go_to_->setFocus();
  go_to_->selectAll();
}

void TableWindow::GoTo() {
  const std::optional<uint64_t> offset = ParseOffset(go_to_->text().toStdString());
  if (!offset) {
    go_note_->setText(QStringLiteral("not an offset: hex digits, as 0x24"));
    return;
  }
  if (*offset >= view_.bytes.size()) {
    go_note_->setText(QStringLiteral("past the end: the table has %1 bytes (0x%2)")
                          .arg(view_.bytes.size())
                          .arg(QString::number(view_.bytes.size(), 16).toUpper()));
    return;
  }
  go_bar_->hide();
  bytes_->SetCursor(static_cast<size_t>(*offset));
  ByteChosen(static_cast<size_t>(*offset));
  bytes_->setFocus();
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
  // A reference to a structure of this table: go to it.
  if (row.link) SelectField(*row.link);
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
  if (watched == go_to_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape leaves Go to Offset for the bytes; the next closes the window.
    go_bar_->hide();
    bytes_->setFocus();
    return true;
  }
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
