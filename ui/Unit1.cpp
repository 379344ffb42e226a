#include "Unit1.h"
#include "namespace_window.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStatusBar>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <set>

#include "application.h"
#include "discovery.h"
#include "find_menu.h"
#include "message_box.h"
#include "table_view.h"
#include "tree_export.h"
#include "ui_Unit1.h"

namespace norvane::ui {
namespace {

// The summary is laid out in columns: 宋体 at 13 px where the system has it,
// otherwise the system's fixed-pitch font at 12 px, at which its widest line
// fits the pane as 宋体's does.
QFont MemoFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
  font.setPixelSize(13);
  const QString found = QFontInfo(font).family();
  if (found == QStringLiteral("宋体") || found == QStringLiteral("SimSun")) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

// The details line has room for this many lines from the start, so that
// the window keeps its height while the user goes through the tree; a
// longer text makes the window taller once.
constexpr int kDetailsLines = 3;

// The two panes' height when the window opens.
constexpr int kPaneHeight = 329;

// The most table bytes one export holds: far beyond what firmware hands
// over, and a bound on the file and on what is held to write it.
constexpr size_t kMaxExportBytes = size_t{32} << 20;

// "DSDT at 0x07FDF040", as the details name a table.
QString TableName(const ShownTable& t) { return QString::fromStdString(TableTitle(t)); }

// The signature an export gives a table: as acpidump prints it, the four
// bytes at its start ("RSDP" for the RSDP), with anything but printable
// ASCII, blanks and slashes as '_' so that every line reads back and
// acpixtract's file names stay in their directory.
std::string DumpSignature(const ShownTable& t, const std::vector<uint8_t>& bytes) {
  if (t.kind == TableKind::kRsdp) return "RSDP";
  std::string signature;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = i < bytes.size() ? bytes[i] : 0;
    signature += (c > 0x20 && c < 0x7F && c != '/' && c != '\\') ? static_cast<char>(c) : '_';
  }
  return signature;
}

// The file or folder name of a dump, for the window's title.
QString DumpTitleName(const DumpMemory& dump) {
  const QString given = QFile::decodeName(QByteArray::fromStdString(dump.dump().name));
  const QString name = QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(given))).fileName();
  return name.isEmpty() ? given : name;
}

// Why a table was left out of an export: its product key.
QString ProductKeyLeftOut(const ShownTable& t) {
  return QStringLiteral("%1 holds a product key (a licence of the machine's Windows); product keys are "
                        "exported only with \"Include product keys (MSDM, SLIC)\" checked")
      .arg(TableName(t));
}

// The file name Save Table As suggests: the signature in lowercase, as
// acpixtract names the tables it extracts ("dsdt.dat").
QString SuggestedName(const ShownTable& t) {
  QString name;
  for (const QChar c : QString::fromStdString(t.signature).toLower())
    name += (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ? c : u'_';
  if (name.isEmpty() || name.count(u'_') == name.size()) name = QStringLiteral("table");
  return name + QStringLiteral(".dat");
}

}  // namespace

bool HoldsProductKey(std::string_view signature) { return signature == "MSDM" || signature == "SLIC"; }

TForm1::TForm1(PhysMemory& memory, QWidget* parent) : TForm1(memory, CommandLine{}, parent) {}

TForm1::TForm1(PhysMemory& memory, const CommandLine& line, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), live_(memory) {
  InitResources();
  ui_->setupUi(this);
  base_title_ = windowTitle();
  root_template_.reset(ui_->TreeView1->topLevelItem(0)->clone());

  ui_->Memo1->setFont(MemoFont());
  // Labels are shown whole; a horizontal scroll bar comes when they are wider
  // than the tree.
  ui_->TreeView1->header()->setStretchLastSection(false);
  ui_->TreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  MakeSingleExpand(ui_->TreeView1);

  // The status line.  A user can select and copy its text with the mouse,
  // and with the keyboard: Tab goes from the tree to the summary and from
  // the summary to the status line, where Ctrl+A selects the whole line and
  // Ctrl+C copies it (the end-to-end runs read it that way).  A long line
  // wraps rather than widening the window.
  status_line_ = new QLabel(ui_->StatusBar1);
  status_line_->setObjectName(QStringLiteral("StatusLine1"));
  status_line_->setTextFormat(Qt::PlainText);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  status_line_->setSizePolicy(policy);
  status_line_->setWordWrap(true);
  status_line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_line_->setFocusPolicy(Qt::StrongFocus);  // selectable text alone gives click focus only
  ui_->StatusBar1->addWidget(status_line_, 1);
  // No size grip: it is shown only with the window, and the line's room
  // must be the same before (when the window's height is chosen) and after.
  ui_->StatusBar1->setSizeGripEnabled(false);
  // The details line: selectable and copied as the status line is, between
  // the summary and the status line in the focus chain.  Tab passes it by
  // while it is empty.
  ui_->Details1->setFocusPolicy(Qt::NoFocus);
  ui_->Details1->setFixedHeight(kDetailsLines * ui_->Details1->fontMetrics().lineSpacing());
  setTabOrder(ui_->Memo1, ui_->Details1);
  setTabOrder(ui_->Details1, status_line_);

  table_menu_ = new QMenu(this);
  table_menu_->setObjectName(QStringLiteral("TableMenu1"));
  table_menu_->addAction(ui_->ShowTable1);
  table_menu_->addAction(ui_->SaveTableAs1);
  ui_->TreeView1->installEventFilter(this);
  ui_->TreeView1->viewport()->installEventFilter(this);

  connect(ui_->Save1, &QAction::triggered, this, &TForm1::Save1Click);
  connect(ui_->SaveTableAs1, &QAction::triggered, this, &TForm1::SaveTableAs1Click);
  connect(ui_->ShowTable1, &QAction::triggered, this, &TForm1::ShowTable1Click);
  // Enter or a double click on a table node opens its window.
  connect(ui_->TreeView1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const auto found = table_index_.constFind(item);
    if (found != table_index_.constEnd()) ShowTable(*found);
  });
  connect(ui_->ExportTables1, &QAction::triggered, this, &TForm1::ExportTables1Click);
  connect(ui_->Open1, &QAction::triggered, this, &TForm1::Open1Click);
  connect(ui_->OpenBootLog1, &QAction::triggered, this, &TForm1::OpenBootLog1Click);
  connect(ui_->ThisMachine1, &QAction::triggered, this, &TForm1::ThisMachine1Click);
  connect(ui_->Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(ui_->About1, &QAction::triggered, this, &TForm1::About1Click);
  AddNamespaceWindow(this);
  new FindMenu(this);  // View > Find in Tables, Boot Log Findings
  // Details are read when a table is selected, never before.  A source's
  // tree is built away from the window, so nothing here sees it being built.
  connect(ui_->TreeView1, &QTreeWidget::currentItemChanged, this, &TForm1::SelectionChanged);
  connect(ui_->TreeView1, &QTreeWidget::itemSelectionChanged, this, &TForm1::SelectionChanged);

  if (!line.dump.empty()) {
    // Another machine's tables: this machine's memory is not opened (no
    // helper, no password) unless File > This Machine asks for it.
    status_ = StartupStatus::kDumpNotOpened;
    std::string error;
    std::unique_ptr<DumpMemory> dump = OpenDump(line.dump, line.boot_log, &error);
    if (!dump) {
      ApplicationMessageBox(QStringLiteral("Cannot open another machine's tables: ") + QString::fromStdString(error),
                            QStringLiteral("ERROR"), BoxIcon::kError);
      return;
    }
    if (ShowDump(std::move(dump))) status_ = StartupStatus::kReady;
    return;
  }
  phys_access_ready_ = live_.Init();
  if (!phys_access_ready_) {
    ApplicationMessageBox(QStringLiteral("WinIO Initialize Error!"), QStringLiteral("ERROR"),
                          BoxIcon::kError, QString::fromStdString(live_.InitError()));
    return;
  }
  FormCreate();
}

TForm1::~TForm1() {
  // The table windows go first: they may still be disassembling.
  for (auto& [address, window] : table_windows_) delete window.data();
  // The tree outlives this part of the window: what it sends while it goes
  // must not reach the details.
  disconnect(ui_->TreeView1, nullptr, this, nullptr);
  ui_->TreeView1->removeEventFilter(this);
  ui_->TreeView1->viewport()->removeEventFilter(this);
  FormDestroy();
}

QTreeWidget* TForm1::TreeView1() const { return ui_->TreeView1; }
QPlainTextEdit* TForm1::Memo1() const { return ui_->Memo1; }
QLabel* TForm1::Details1() const { return ui_->Details1; }

QFileDialog* TForm1::SaveDialog1() {
  if (!save_dialog_) {
    // Every setting at its default: no filter, no default suffix, no name.
    // The tree is appended to the file, so choosing an existing one
    // replaces nothing and needs no confirmation.
    save_dialog_ = new QFileDialog(this);
    save_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    save_dialog_->setOption(QFileDialog::DontConfirmOverwrite);
  }
  return save_dialog_;
}

QFileDialog* TForm1::SaveTableDialog1() {
  if (!save_table_dialog_) {
    // The table's bytes replace what the file holds: the dialog asks first.
    save_table_dialog_ = new QFileDialog(this, QStringLiteral("Save Table As"));
    save_table_dialog_->setAcceptMode(QFileDialog::AcceptSave);
  }
  return save_table_dialog_;
}

QFileDialog* TForm1::ExportDialog1() {
  if (!export_dialog_) {
    export_dialog_ = new QFileDialog(this, QStringLiteral("Export Tables"));
    export_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    export_dialog_->selectFile(QStringLiteral("acpidump.txt"));
    // Qt's own dialog, which takes the product-key option under its fields.
    export_dialog_->setOption(QFileDialog::DontUseNativeDialog);
    include_product_keys_ = new QCheckBox(QStringLiteral("Include &product keys (MSDM, SLIC)"), export_dialog_);
    include_product_keys_->setObjectName(QStringLiteral("IncludeProductKeys1"));
    include_product_keys_->setToolTip(
        QStringLiteral("The MSDM holds the machine's Windows product key, the SLIC its maker's licence marker; "
                       "they are left out of a file to share unless this is checked."));
    if (auto* grid = qobject_cast<QGridLayout*>(export_dialog_->layout()))
      grid->addWidget(include_product_keys_, grid->rowCount(), 0, 1, grid->columnCount());
    else
      export_dialog_->layout()->addWidget(include_product_keys_);
  }
  return export_dialog_;
}

QCheckBox* TForm1::IncludeProductKeys1() {
  ExportDialog1();
  return include_product_keys_;
}

OpenDumpDialog* TForm1::OpenDialog1() {
  if (!open_dialog_) open_dialog_ = new OpenDumpDialog(this);
  return open_dialog_;
}

QFileDialog* TForm1::BootLogDialog1() {
  if (!boot_log_dialog_) {
    boot_log_dialog_ = new QFileDialog(this, QStringLiteral("Open Boot Log"));
    boot_log_dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    boot_log_dialog_->setFileMode(QFileDialog::ExistingFile);
  }
  return boot_log_dialog_;
}

void TForm1::FormCreate() {
  if (created_) return;
  created_ = true;
  DiscoveryReport report;
  SourceView view = Discover(live_, &report);
  live_.StartupDone();
  Show(std::move(view));
  memory_ = &live_;
  live_shown_ = true;
  SourceChanged();
  const DiscoveryStatus result = report.status;
  switch (result) {
    case DiscoveryStatus::kOk: status_ = StartupStatus::kReady; return;
    case DiscoveryStatus::kRsdpNotFound: status_ = StartupStatus::kRsdpNotFound; break;
    case DiscoveryStatus::kOutOfMemory: status_ = StartupStatus::kOutOfMemory; break;
  }
  ApplicationMessageBox(QString::fromUtf8(DiscoveryMessage(result)), QStringLiteral("Message"),
                        BoxIcon::kNone, QString::fromStdString(report.reason));
}

TForm1::SourceView TForm1::Discover(PhysMemory& memory, DiscoveryReport* report) {
  SourceView view;
  view.root.reset(root_template_->clone());
  WidgetTableTree tree(view.root.get());
  PlainSummary summary;
  *report = RunDiscovery(memory, tree, summary);
  QStringList lines;
  for (const std::string& line : summary.lines) lines << QString::fromStdString(line);
  view.summary = lines.join(u'\n');
  view.status = QString::fromStdString(StatusLine(memory.SourceName(), *report));
  view.tables = std::move(report->tables);
  return view;
}

TForm1::SourceView TForm1::Show(SourceView view) {
  // The table windows read from the source shown, and go with it.
  for (auto& [address, window] : table_windows_) delete window.data();
  table_windows_.clear();
  SourceView old;
  old.tables = std::move(tables_);
  old.regions = std::move(regions_);
  old.summary = ui_->Memo1->toPlainText();
  old.status = status_line_->text();
  tables_.clear();
  table_index_.clear();
  regions_.reset();
  described_ = nullptr;
  QTreeWidget* tree = ui_->TreeView1;
  old.root.reset(tree->takeTopLevelItem(0));
  tree->addTopLevelItem(view.root.release());
  tables_ = std::move(view.tables);
  for (size_t i = 0; i < tables_.size(); ++i)
    table_index_.insert(static_cast<const QTreeWidgetItem*>(tables_[i].node), i);
  regions_ = std::move(view.regions);
  ui_->Memo1->setPlainText(view.summary);
  status_line_->setText(view.status);
  SelectionChanged();
  FitStatusBar();
  FitTreeWidth();
  return old;
}

bool TForm1::ShowDump(std::unique_ptr<DumpMemory> dump) {
  DiscoveryReport report;
  SourceView view = Discover(*dump, &report);
  if (report.status != DiscoveryStatus::kOk) {
    ApplicationMessageBox(QString::fromUtf8(DiscoveryMessage(report.status)), QStringLiteral("Message"),
                          BoxIcon::kNone, QString::fromStdString(report.reason));
    return false;
  }
  SourceView before = Show(std::move(view));
  // This machine's view is kept, to come back to without reading again.
  if (live_shown_) live_view_ = std::move(before);
  live_shown_ = false;
  dump_ = std::move(dump);
  memory_ = dump_.get();
  SourceChanged();
  return true;
}

void TForm1::SourceChanged() {
  ui_->OpenBootLog1->setEnabled(dump_ != nullptr);
  ui_->ThisMachine1->setEnabled(dump_ != nullptr);
  setWindowTitle(dump_ ? base_title_ + QStringLiteral(" — ") + DumpTitleName(*dump_) : base_title_);
}

bool TForm1::OpenDumpFiles(const QString& dump, const QString& boot_log) {
  std::string error;
  std::unique_ptr<DumpMemory> opened =
      OpenDump(QFile::encodeName(dump).toStdString(), QFile::encodeName(boot_log).toStdString(), &error);
  if (!opened) {
    ApplicationMessageBox(QStringLiteral("Cannot open another machine's tables: ") + QString::fromStdString(error),
                          QStringLiteral("ERROR"), BoxIcon::kError);
    return false;
  }
  return ShowDump(std::move(opened));
}

bool TForm1::OpenBootLogFile(const QString& path) {
  if (!dump_) return false;
  BootLog log;
  std::string error;
  if (!ReadBootLog(QFile::encodeName(path).toStdString(), &log, &error)) {
    ApplicationMessageBox(QStringLiteral("Cannot open the boot log: ") + QString::fromStdString(error),
                          QStringLiteral("ERROR"), BoxIcon::kError);
    return false;
  }
  return ShowDump(std::make_unique<DumpMemory>(dump_->dump(), std::move(log)));
}

bool TForm1::ShowThisMachine() {
  if (live_shown_) return true;
  if (live_view_) {
    Show(std::move(*live_view_));
    live_view_.reset();
  } else {
    if (live_failure_) {
      ApplicationMessageBox(live_failure_->first, QStringLiteral("Message"), BoxIcon::kNone, live_failure_->second);
      return false;
    }
    // Started with a dump: memory is opened now, for the first time.
    if (!phys_access_ready_) {
      phys_access_ready_ = live_.Init();
      if (!phys_access_ready_) {
        ApplicationMessageBox(QStringLiteral("WinIO Initialize Error!"), QStringLiteral("ERROR"), BoxIcon::kError,
                              QString::fromStdString(live_.InitError()));
        return false;
      }
    }
    DiscoveryReport report;
    SourceView view = Discover(live_, &report);
    live_.StartupDone();
    if (report.status != DiscoveryStatus::kOk) {
      live_failure_.emplace(QString::fromUtf8(DiscoveryMessage(report.status)),
                            QString::fromStdString(report.reason));
      ApplicationMessageBox(live_failure_->first, QStringLiteral("Message"), BoxIcon::kNone, live_failure_->second);
      return false;
    }
    Show(std::move(view));
  }
  live_shown_ = true;
  dump_.reset();
  memory_ = &live_;
  SourceChanged();
  return true;
}

void TForm1::Open1Click() {
  OpenDumpDialog* dialog = OpenDialog1();
  dialog->DumpPath1()->setFocus();
  if (dialog->exec() != QDialog::Accepted || dialog->DumpPath().isEmpty()) return;
  OpenDumpFiles(dialog->DumpPath(), dialog->BootLogPath());
}

void TForm1::OpenBootLog1Click() {
  if (!dump_) return;
  QFileDialog* dialog = BootLogDialog1();
  if (dialog->exec() != QDialog::Accepted) return;
  OpenBootLogFile(dialog->selectedFiles().value(0));
}

void TForm1::ThisMachine1Click() { ShowThisMachine(); }

void TForm1::FitStatusBar() {
  // The area between the menu and the status bar holds the two panes at
  // their opening height at least, and the details line under them.  The
  // status bar is as tall as its wrapped line needs.
  LayOut();
  const int needed = kPaneHeight + ui_->ClientLayout->verticalSpacing() + ui_->Details1->height();
  if (centralWidget()->height() < needed) {
    resize(width(), height() + needed - centralWidget()->height());
    LayOut();
  }
}

void TForm1::FitTreeWidth() {
  // Every label as wide as the tree shows it, expanded or not: its depth's
  // indentation, then the text as the item delegate lays it out.
  QTreeWidget* tree = ui_->TreeView1;
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.font = tree->font();
  option.fontMetrics = tree->fontMetrics();
  int widest = 0;
  int rows = 0;
  int row_height = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = tree->rootIsDecorated() ? 1 : 0;
    for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    const QSize size = tree->itemDelegate()->sizeHint(option, tree->indexFromItem(*it));
    widest = std::max(widest, depth * tree->indentation() + size.width());
    row_height = std::max(row_height, size.height());
    ++rows;
  }
  // Room for a vertical scroll bar where the rows, all open, could need one.
  LayOut();
  int needed = widest;
  if (rows * row_height > tree->height() - 2 * tree->frameWidth())
    needed += tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // The viewport takes its size only once the window shows: the tree's
  // own, inside its frame.
  int grow = needed - (tree->width() - 2 * tree->frameWidth());
  if (grow <= 0) return;
  if (const QScreen* shown_on = screen())
    grow = std::min(grow, std::max(0, shown_on->availableGeometry().width() - frameGeometry().width()));
  resize(width() + grow, height());
  LayOut();
}

void TForm1::LayOut() {
  // Before the window shows, a widget's layout follows its size only when
  // asked to.
  layout()->invalidate();
  layout()->activate();
  ui_->ClientLayout->invalidate();
  ui_->ClientLayout->activate();
}

const ShownTable* TForm1::TableOf(const QTreeWidgetItem* item) const {
  const auto found = table_index_.constFind(item);
  return found == table_index_.constEnd() ? nullptr : &tables_[*found];
}

const ShownTable* TForm1::SelectedTable() const {
  const QTreeWidgetItem* item = ui_->TreeView1->currentItem();
  return item && item->isSelected() ? TableOf(item) : nullptr;
}

const std::vector<MemoryRegion>& TForm1::Regions() {
  if (!regions_) regions_ = memory_->MemoryRegions();
  return *regions_;
}

void TForm1::SelectionChanged() {
  const QTreeWidgetItem* item = ui_->TreeView1->currentItem();
  if (item && !item->isSelected()) item = nullptr;
  if (item == described_) return;
  described_ = item;
  const ShownTable* table = TableOf(item);
  ui_->SaveTableAs1->setEnabled(table != nullptr);
  ui_->ShowTable1->setEnabled(table != nullptr);
  SetDetails(table ? QString::fromStdString(DescribeTable(*memory_, *table, tables_, Regions()))
                   : QString());
}

void TForm1::SetDetails(const QString& text) {
  QLabel* details = ui_->Details1;
  details->setText(text);
  details->setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  // A text longer than the room makes the room, and the window, taller.
  const int needed = details->heightForWidth(details->width());
  if (needed > details->height()) {
    details->setFixedHeight(needed);
    FitStatusBar();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  QTreeWidget* tree = ui_->TreeView1;
  if (event->type() != QEvent::ContextMenu || (watched != tree && watched != tree->viewport()))
    return QMainWindow::eventFilter(watched, event);
  auto* menu_event = static_cast<QContextMenuEvent*>(event);
  QTreeWidgetItem* item = nullptr;
  QPoint at;
  if (menu_event->reason() == QContextMenuEvent::Mouse) {
    // A right click chooses the node under the pointer first.
    at = menu_event->globalPos();
    item = tree->itemAt(tree->viewport()->mapFromGlobal(at));
    if (item && TableOf(item)) tree->setCurrentItem(item);
  } else {
    // The menu key or Shift+F10: the selected node, the menu at its foot.
    item = tree->currentItem();
    if (item) at = tree->viewport()->mapToGlobal(tree->visualItemRect(item).bottomLeft());
  }
  if (item && item->isSelected() && TableOf(item)) table_menu_->popup(at);
  return true;
}


void TForm1::FormDestroy() {
  if (phys_access_ready_) live_.Shutdown();
}

void TForm1::Save1Click() {
  QFileDialog* dialog = SaveDialog1();
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList files = dialog->selectedFiles();
  SaveTreeTo(files.value(0));
}

bool TForm1::SaveTreeTo(const QString& path) {
  std::string error;
  if (AppendTreeToFile(WidgetTableTree(ui_->TreeView1), QFile::encodeName(path).toStdString(),
                       &error))
    return true;
  ApplicationMessageBox(
      QStringLiteral("Cannot save the tree to \"%1\": %2").arg(path, QString::fromStdString(error)),
      QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::ReadSelectedTable(TableBytes* out) {
  const ShownTable* table = SelectedTable();
  if (!table) return false;
  std::string error;
  if (ReadTableBytes(*memory_, *table, tables_, out, &error)) return true;
  // The reason names the table and the bytes that could not be read.
  ApplicationMessageBox(QStringLiteral("Cannot save the table: ") + QString::fromStdString(error),
                        QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::WriteFile(const QString& path, std::string_view data, const QString& what) {
  std::string error;
  if (ReplaceFile(QFile::encodeName(path).toStdString(), data, &error)) return true;
  ApplicationMessageBox(QStringLiteral("Cannot save %1 to \"%2\": %3")
                            .arg(what, path, QString::fromStdString(error)),
                        QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::ProductKeyMayBeSaved(const ShownTable& table) {
  return ApplicationQuestion(QStringLiteral("%1 holds a product key.").arg(TableName(table)),
                             QStringLiteral("Product Key"),
                             QStringLiteral("It is a licence of the machine's Windows: anyone who gets the file "
                                            "can read it. Save it all the same?"));
}

void TForm1::SaveTableAs1Click() {
  const ShownTable* table = SelectedTable();
  if (!table) return;
  // A product key is asked about before its bytes are even read.
  const bool asked = HoldsProductKey(table->signature);
  if (asked && !ProductKeyMayBeSaved(*table)) return;
  // Read first: a table that cannot be saved is said so before a file is asked for.
  TableBytes bytes;
  if (!ReadSelectedTable(&bytes)) return;
  if (!asked && HoldsProductKey(DumpSignature(*table, bytes.bytes)) && !ProductKeyMayBeSaved(*table)) return;
  QFileDialog* dialog = SaveTableDialog1();
  dialog->selectFile(SuggestedName(*table));
  if (dialog->exec() != QDialog::Accepted) return;
  const std::string_view data(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
  WriteFile(dialog->selectedFiles().value(0), data, TableName(*table));
}

void TForm1::ShowTable1Click() {
  const QTreeWidgetItem* item = ui_->TreeView1->currentItem();
  const auto found = table_index_.constFind(item);
  if (item && item->isSelected() && found != table_index_.constEnd()) ShowTable(*found);
}

TableWindow* TForm1::ShowTable(size_t index) {
  if (index >= tables_.size()) return nullptr;
  const ShownTable& t = tables_[index];
  // A node whose address is not known has a window of its own.
  const uint64_t key = t.address ? *t.address : UINT64_MAX - index;
  if (TableWindow* open = table_windows_[key]) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  TableView view = OpenTableView(*memory_, t, tables_, Regions());
  // The other AML tables are read when the Disassembly tab first shows.
  auto others = [this, index](std::vector<std::string>* left_out) {
    return OtherAmlTables(*memory_, tables_[index], tables_, left_out);
  };
  auto* window = new TableWindow(std::move(view), others, this);
  table_windows_[key] = window;
  connect(window, &TableWindow::OpenTableAt, this, [this](uint64_t address) {
    for (size_t i = 0; i < tables_.size(); ++i)
      if (tables_[i].address == address) {
        ShowTable(i);
        return;
      }
  });
  // Closed, it gives the keyboard back to the tree.
  connect(window, &TableWindow::Closed, this, [this] {
    activateWindow();
    ui_->TreeView1->setFocus();
  });
  window->show();
  window->activateWindow();
  return window;
}

QList<TableWindow*> TForm1::TableWindows() const {
  QList<TableWindow*> open;
  for (const auto& [address, window] : table_windows_)
    if (window) open << window.data();
  return open;
}

bool TForm1::SaveTableTo(const QString& path) {
  const ShownTable* table = SelectedTable();
  TableBytes bytes;
  if (!table || !ReadSelectedTable(&bytes)) return false;
  const std::string_view data(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
  return WriteFile(path, data, TableName(*table));
}

void TForm1::ExportTables1Click() {
  QFileDialog* dialog = ExportDialog1();
  include_product_keys_->setChecked(false);
  if (dialog->exec() != QDialog::Accepted) return;
  ExportTablesTo(dialog->selectedFiles().value(0), include_product_keys_->isChecked());
}

bool TForm1::ExportTablesTo(const QString& path, bool include_product_keys) {
  std::string text;
  size_t exported = 0;
  size_t total = 0;
  QStringList left_out;  // "DSDT at 0x07FDF040"
  QStringList reasons;   // one line each, naming the table
  std::set<uint64_t> seen;
  // In the tree's order, whatever the order the tables were found in.
  for (QTreeWidgetItemIterator it(ui_->TreeView1); *it; ++it) {
    const ShownTable* table = TableOf(*it);
    if (!table || (table->address && !seen.insert(*table->address).second)) continue;
    // A product key stays where it is, unread, unless asked for.
    if (!include_product_keys && HoldsProductKey(table->signature)) {
      left_out << TableName(*table);
      reasons << ProductKeyLeftOut(*table);
      continue;
    }
    TableBytes bytes;
    std::string error;
    if (!ReadTableBytes(*memory_, *table, tables_, &bytes, &error)) {
      left_out << TableName(*table);
      reasons << QString::fromStdString(error);
      continue;
    }
    if (!include_product_keys && HoldsProductKey(DumpSignature(*table, bytes.bytes))) {
      left_out << TableName(*table);
      reasons << ProductKeyLeftOut(*table);
      continue;
    }
    if (bytes.bytes.size() > kMaxExportBytes - total) {
      left_out << TableName(*table);
      reasons << QStringLiteral("%1: the export holds %2 MiB of tables already")
                     .arg(TableName(*table))
                     .arg(kMaxExportBytes >> 20);
      continue;
    }
    total += bytes.bytes.size();
    text += AcpidumpText(DumpSignature(*table, bytes.bytes), table->address.value_or(0), bytes.bytes);
    ++exported;
  }
  // The tables left out are named in the text, and why in the line below.
  const QString not_exported = QStringLiteral("; not exported: ") + left_out.join(QStringLiteral(", "));
  const QString why = reasons.join(u'\n');
  if (exported == 0) {
    ApplicationMessageBox(QStringLiteral("No table exported to \"%1\"").arg(path) + not_exported,
                          QStringLiteral("ERROR"), BoxIcon::kError, why);
    return false;
  }
  if (!WriteFile(path, text, QStringLiteral("the tables"))) return false;
  if (!left_out.isEmpty())
    ApplicationMessageBox(QStringLiteral("Exported %1 %2 to \"%3\"")
                                  .arg(exported)
                                  .arg(exported == 1 ? QStringLiteral("table") : QStringLiteral("tables"),
                                       path) +
                              not_exported,
                          QStringLiteral("Message"), BoxIcon::kNone, why);
  return true;
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  if (about_box_) about_box_->exec();
}

}  // namespace norvane::ui
