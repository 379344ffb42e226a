#include "Unit1.h"
#include "namespace_window.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QStatusBar>
#include <cstdio>

#include "aml_tables.h"
#include "application.h"
#include "discovery.h"
#include "find_menu.h"
#include "form1_parts.h"
#include "message_box.h"
#include "table_view.h"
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

}  // namespace

TForm1::TForm1(PhysMemory& memory, QWidget* parent) : TForm1(memory, CommandLine{}, parent) {}

TForm1::TForm1(PhysMemory& memory, const CommandLine& line, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), live_(memory) {
  InitResources();
  ui_->setupUi(this);
  base_title_ = windowTitle();

  ui_->Memo1->setFont(MemoFont());
  // Labels are shown whole; a horizontal scroll bar comes when the columns
  // are wider than the tree.
  SetUpTableList();
  MakeSingleExpand(ui_->TreeView1);

  // The status line.  A user can select and copy its text with the mouse,
  // and with the keyboard: Tab goes from the tree to the summary and from
  // the summary to the status line, where Ctrl+A selects the whole line and
  // Ctrl+C copies it (the end-to-end runs read it that way).  It is one
  // line; the whole text is behind the "Details" link beside it.
  status_line_ = new QLabel(ui_->StatusBar1);
  status_line_->setObjectName(QStringLiteral("StatusLine1"));
  status_line_->setTextFormat(Qt::PlainText);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_line_->setSizePolicy(policy);
  status_line_->setWordWrap(false);
  status_line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_line_->setFocusPolicy(Qt::StrongFocus);  // selectable text alone gives click focus only
  ui_->StatusBar1->addWidget(status_line_, 1);
  SetUpStatusDetails();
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
      // For a terminal too, as a refused command line is.
      std::fprintf(stderr, "norvane: cannot open another machine's tables: %s\n", error.c_str());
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
  auto others = [this, index] { return OtherAmlTables(*memory_, tables_[index], tables_); };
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

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  if (about_box_) about_box_->exec();
}

}  // namespace norvane::ui
