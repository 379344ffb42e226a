// View > Find in Tables (Ctrl+Shift+F) and View > Boot Log Findings
// (Ctrl+Shift+L) of the main window: their actions, the machine's
// namespace they share (read at the first that needs it, again when the
// source shown changes), and each window's Enter, which opens the table's
// window at the place.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <memory>

#include "boot_log_findings.h"
#include "find_window.h"
#include "findings_window.h"

namespace norvane::ui {

class TForm1;

class FindMenu : public QObject {
  Q_OBJECT

 public:
  // Adds the actions to form's View menu.
  explicit FindMenu(TForm1* form);

  QAction* FindInTables1() const { return find_; }
  QAction* BootLogFindings1() const { return findings_; }
  // Opens (or brings to the front) the window; nullptr while nothing is shown.
  FindWindow* ShowFind();
  FindingsWindow* ShowFindings();

 private:
  // The machine shown now; a change closes the windows of the one before.
  void Check();
  std::shared_ptr<const MachineNamespace> Namespace();
  QString MachineName() const;
  void Open(std::optional<size_t> shown, uint32_t offset, std::optional<size_t> row, bool field, int aml_table);

  TForm1* form_;
  QAction* find_ = nullptr;
  QAction* findings_ = nullptr;
  QPointer<FindWindow> find_window_;
  QPointer<FindingsWindow> findings_window_;
  // What was shown when the namespace was read.
  const void* source_ = nullptr;
  size_t tables_ = 0;
  std::shared_ptr<const MachineNamespace> ns_;
};

}  // namespace norvane::ui
