// Find in Tables (View > Find in Tables, Ctrl+Shift+F): one search over
// the whole machine as the user types, one result a line (the table, the
// place, the text matched).  Enter opens the table's window at the
// result; Ctrl+A, Ctrl+C copies the results; Escape closes.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QWidget>
#include <vector>

#include "table_find.h"
#include "text_rows_model.h"

namespace norvane::ui {

class FindWindow : public QWidget {
  Q_OBJECT

 public:
  // machine names what is searched ("the dump acpi.txt").
  FindWindow(const QString& machine, FindIndex index, QWidget* parent = nullptr);

  QLineEdit* Query1() const { return query_; }
  QTreeView* Results1() const { return results_; }
  QLabel* Count1() const { return count_; }
  const std::vector<FindResult>& Results() const { return found_; }

 signals:
  void OpenResult(const FindResult& result);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Search(const QString& query);
  void Open(const QModelIndex& index);

  FindIndex index_;
  std::vector<FindResult> found_;
  QLineEdit* query_ = nullptr;
  QLabel* count_ = nullptr;
  QTreeView* results_ = nullptr;
  TextRowsModel* model_ = nullptr;
};

}  // namespace norvane::ui
