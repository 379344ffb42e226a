// Boot Log Findings (View > Boot Log Findings, Ctrl+Shift+L): the kernel's
// ACPI complaints in the boot log, each tied to the tables and objects it
// concerns, as the core gives them; without a boot log, a line that says
// so and what the namespace shows; under the list, the current finding
// whole.  Enter opens the table's window at the
// finding's first place; Ctrl+A, Ctrl+C copies one line a finding; Escape
// closes.
#pragma once

#include <QLabel>
#include <QTreeView>
#include <QWidget>
#include <vector>

#include "boot_log_findings.h"
#include "text_rows_model.h"

namespace norvane::ui {

class FindingsWindow : public QWidget {
  Q_OBJECT

 public:
  // note: the line over the findings (where they come from).
  FindingsWindow(const QString& machine, const QString& note, std::vector<BootLogFinding> findings,
                 QWidget* parent = nullptr);

  QLabel* Note1() const { return note_; }
  QTreeView* Findings1() const { return view_; }
  // The current finding whole, under the list.
  QLabel* Detail1() const { return detail_; }
  const std::vector<BootLogFinding>& Findings() const { return findings_; }

 signals:
  void OpenFinding(const BootLogFinding& finding);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<BootLogFinding> findings_;
  QLabel* note_ = nullptr;
  QTreeView* view_ = nullptr;
  QLabel* detail_ = nullptr;
  TextRowsModel* model_ = nullptr;
};

}  // namespace norvane::ui
