// The main window's sources: this machine's memory, another machine's dump
// and its boot log, and the switch between them (File > Open…, Open Boot
// Log…, This Machine).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTreeWidgetItemIterator>

#include "Unit1.h"
#include "application.h"
#include "discovery.h"
#include "last_folder.h"
#include "message_box.h"
#include "status_summary.h"
#include "ui_Unit1.h"

namespace norvane::ui {
namespace {

// The file or folder name of a dump, for the window's title.
QString DumpTitleName(const DumpMemory& dump) {
  const QString given = QFile::decodeName(QByteArray::fromStdString(dump.dump().name));
  const QString name = QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(given))).fileName();
  return name.isEmpty() ? given : name;
}

}  // namespace

void TForm1::FormCreate() {
  if (created_) return;
  created_ = true;
  DiscoveryReport report;
  SourceView view = Discover(live_, &report);
  live_.StartupDone();
  // The list's columns once start-up is over: what the helper withholds
  // until then is read like the rest.
  FillTableList(&view, live_);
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
  view.status = QString::fromStdString(StatusSummary(memory.SourceName(), *report));
  view.status_details = QString::fromStdString(StatusLine(memory.SourceName(), *report));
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
  old.status = status_summary_;
  old.status_details = status_details_;
  tables_.clear();
  table_index_.clear();
  regions_.reset();
  QTreeWidget* tree = ui_->TreeView1;
  // The tree as it is left, to come back to: which nodes are open, and the
  // current one.
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->isExpanded()) old.expanded.push_back(*it);
  old.current = tree->currentItem();
  old.current_selected = old.current && old.current->isSelected();
  {
    // The single-expand rule and the details are not for this: both follow below.
    const QSignalBlocker quiet(tree);
    old.root.reset(tree->takeTopLevelItem(0));
    tree->addTopLevelItem(view.root.release());
    for (const QTreeWidgetItem* item : view.expanded) const_cast<QTreeWidgetItem*>(item)->setExpanded(true);
    if (view.current) {
      tree->setCurrentItem(const_cast<QTreeWidgetItem*>(view.current), 0,
                           view.current_selected ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                                                 : QItemSelectionModel::Clear);
      tree->scrollToItem(view.current);
    }
  }
  tables_ = std::move(view.tables);
  for (size_t i = 0; i < tables_.size(); ++i)
    table_index_.insert(static_cast<const QTreeWidgetItem*>(tables_[i].node), i);
  regions_ = std::move(view.regions);
  ui_->Memo1->setPlainText(view.summary);
  status_summary_ = view.status;
  status_details_ = view.status_details;
  status_line_->setText(view.status);
  status_details_link_->setVisible(!status_details_.isEmpty());
  // The details line describes the new source's selected table, or none:
  // never a table of the source shown before.
  described_ = tree->invisibleRootItem();  // no table, never current: described anew
  SetDetails(QString());
  SelectionChanged();
  FitStatusBar();
  FitToContent();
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
  FillTableList(&view, *dump);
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
    FillTableList(&view, live_);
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
  RememberFolder(this, dialog->DumpPath(), QFileInfo(dialog->DumpPath()).isDir());
  OpenDumpFiles(dialog->DumpPath(), dialog->BootLogPath());
}

void TForm1::OpenBootLog1Click() {
  if (!dump_) return;
  QFileDialog* dialog = BootLogDialog1();
  if (!ExecInLastFolder(dialog)) return;
  OpenBootLogFile(dialog->selectedFiles().value(0));
}

void TForm1::ThisMachine1Click() { ShowThisMachine(); }

}  // namespace norvane::ui
