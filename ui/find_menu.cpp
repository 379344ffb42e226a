#include "find_menu.h"

#include <QFileInfo>
#include <QGuiApplication>

#include "Unit1.h"
#include "table_place.h"
#include "view_menu.h"

namespace norvane::ui {

FindMenu::FindMenu(TForm1* form) : QObject(form), form_(form) {
  setObjectName(QStringLiteral("FindMenu1"));
  QMenu* view = ViewMenu(form);
  find_ = view->addAction(QStringLiteral("&Find in Tables"));
  find_->setObjectName(QStringLiteral("FindInTables1"));
  find_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  findings_ = view->addAction(QStringLiteral("Boot &Log Findings"));
  findings_->setObjectName(QStringLiteral("BootLogFindings1"));
  findings_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
  connect(find_, &QAction::triggered, this, [this] { ShowFind(); });
  connect(findings_, &QAction::triggered, this, [this] { ShowFindings(); });
}

void FindMenu::Check() {
  const void* source = form_->ShownSource();
  if (source == source_ && form_->Tables().size() == tables_) return;
  source_ = source;
  tables_ = form_->Tables().size();
  ns_.reset();
  if (find_window_) find_window_->close();
  if (findings_window_) findings_window_->close();
}

std::shared_ptr<const MachineNamespace> FindMenu::Namespace() {
  if (!ns_) ns_ = std::make_shared<MachineNamespace>(ReadMachineNamespace(*form_->ShownSource(), form_->Tables()));
  return ns_;
}

QString FindMenu::MachineName() const {
  if (const DumpMemory* dump = form_->ShownDump())
    return QFileInfo(QString::fromStdString(dump->dump().name)).fileName();
  return QStringLiteral("this machine");
}

void FindMenu::Open(std::optional<size_t> shown, uint32_t offset, std::optional<size_t> row, bool field,
                    int aml_table) {
  if (!shown) return;
  TableWindow* window = form_->ShowTable(*shown);
  if (!window || !ns_) return;
  ShowPlace(window, std::shared_ptr<const aml::Namespace>(ns_, &ns_->ns), TablePlace{offset, row, field, aml_table});
}

FindWindow* FindMenu::ShowFind() {
  Check();
  if (!form_->ShownSource()) return nullptr;
  if (!find_window_) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::shared_ptr<const MachineNamespace> ns = Namespace();
    FindIndex index = BuildFindIndex(*form_->ShownSource(), form_->Tables(), form_->MemoryMap(), *ns);
    QGuiApplication::restoreOverrideCursor();
    find_window_ = new FindWindow(MachineName(), std::move(index), form_);
    connect(find_window_, &FindWindow::OpenResult, this, [this](const FindResult& r) {
      Open(r.shown, r.offset, r.row, r.kind == FindKind::kField, r.aml_table);
    });
  }
  find_window_->show();
  find_window_->raise();
  find_window_->activateWindow();
  find_window_->Query1()->setFocus();
  return find_window_;
}

FindingsWindow* FindMenu::ShowFindings() {
  Check();
  if (!form_->ShownSource()) return nullptr;
  if (!findings_window_) {
    const std::shared_ptr<const MachineNamespace> ns = Namespace();
    const DumpMemory* dump = form_->ShownDump();
    const BootLog* log = dump ? dump->MachineBootLog() : nullptr;
    // This machine's: the complaints of the kernel's own record.
    const std::optional<KernelLogText> record = dump ? std::nullopt : form_->ShownSource()->KernelComplaints();
    auto count = [](size_t n) {
      return n == 1 ? QStringLiteral("1 finding") : QStringLiteral("%1 findings").arg(n);
    };
    QString note;
    std::vector<BootLogFinding> findings;
    if (log) {
      findings = BootLogFindings(log->acpi_lines, *ns, form_->Tables());
      note = QStringLiteral("%1 of the boot log %2%3.")
                 .arg(count(findings.size()), QString::fromStdString(log->name),
                      log->acpi_lines_cut ? QStringLiteral(" (its first %1 ACPI complaints)").arg(kMaxAcpiLogEntries)
                                          : QString());
    } else if (record) {
      findings = BootLogFindings(RecordComplaints(record->lines), *ns, form_->Tables());
      // From the journal where the ring buffer no longer holds the boot's start.
      note = record->source == kJournalSource
                 ? QStringLiteral("%1 of this machine's boot log, from the journal of this boot (Line: the "
                                  "entry's position among its kernel messages).")
                       .arg(count(findings.size()))
                 : QStringLiteral("%1 of this machine's boot log (Line: the record's position in it).")
                       .arg(count(findings.size()));
    } else {
      findings = NamespaceFindings(*ns);
      const QString why = !dump ? QStringLiteral("This machine's boot log cannot be read")
                          : dump->BootLogProblem().empty()
                              ? QStringLiteral("No boot log")
                              : QStringLiteral("No boot log of this machine (%1)")
                                    .arg(QString::fromStdString(dump->BootLogProblem()));
      note = why + QStringLiteral(": what the namespace shows, names defined twice and Scope or External paths "
                                  "that nothing defines (%1).")
                       .arg(findings.size());
    }
    findings_window_ = new FindingsWindow(MachineName(), note, std::move(findings), form_);
    connect(findings_window_, &FindingsWindow::OpenFinding, this, [this](const BootLogFinding& f) {
      if (f.places.empty()) return;
      const FindingPlace& p = f.places.front();
      Open(p.shown, p.offset, std::nullopt, p.field || p.aml_table < 0, p.aml_table);
    });
  }
  findings_window_->show();
  findings_window_->raise();
  findings_window_->activateWindow();
  findings_window_->Findings1()->setFocus();
  return findings_window_;
}

}  // namespace norvane::ui
