// The window of one table: a line on the table, its checks above two panes
// side by side, the fields (a tree of Offset, Length, Field, Value and
// Meaning) and the bytes (a hex view), and for a DSDT or SSDT a second tab
// with iasl's disassembly.  Selecting a field marks its bytes, choosing a
// byte selects the innermost field that holds it, selecting a check
// selects its field; Enter on a field that points at a table of the tree
// asks for that table's window.  Escape closes it.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>
#include <cstdint>

#include "disassembly_view.h"
#include "fields_model.h"
#include "hex_view.h"
#include "table_view.h"

namespace norvane::ui {

class TableWindow : public QWidget {
  Q_OBJECT

 public:
  // others reads the machine's other DSDTs and SSDTs for the Disassembly
  // tab, when it is first shown.
  TableWindow(TableView view, DisassemblyView::OtherTables others, QWidget* parent = nullptr);
  // Stops a disassembly first: it reads the window's bytes.
  ~TableWindow() override;

  const TableView& View() const { return view_; }
  QLabel* Summary1() const { return summary_; }
  QListWidget* Checks1() const { return checks_; }
  QTreeView* Fields1() const { return fields_; }
  FieldsModel* FieldsModel1() const { return model_; }
  HexView* Bytes1() const { return bytes_; }
  QTabWidget* Tabs1() const { return tabs_; }
  // Shows a product key whole (checked) or masked; none but for a table
  // that holds one (the MSDM).
  QPushButton* ShowProductKey1() const { return show_key_; }
  // The Disassembly tab's view; none but for a DSDT or SSDT.
  DisassemblyView* Disassembly1() const { return disassembly_; }

  // Selects rows[row] in the fields (opening its parents) and marks its bytes.
  void SelectField(size_t row);
  // The row selected in the fields, if any.
  std::optional<size_t> SelectedField() const;

 signals:
  // Enter or a double click on a field that points at the table at address.
  void OpenTableAt(uint64_t address);
  // The window closed.
  void Closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FieldChanged(const QModelIndex& current);
  void ByteChosen(size_t offset);
  void CheckChanged(int row);
  void FieldActivated(const QModelIndex& index);
  void SwitchTab();
  // The copy texts of what is selected: the fields with their collapsed
  // rows, the checks.
  std::string FieldsCopy() const;
  std::string ChecksCopy() const;

  TableView view_;  // the one copy of the table's bytes
  QLabel* summary_ = nullptr;
  QListWidget* checks_ = nullptr;
  QTreeView* fields_ = nullptr;
  FieldsModel* model_ = nullptr;
  HexView* bytes_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  DisassemblyView* disassembly_ = nullptr;
  QPushButton* show_key_ = nullptr;
};

}  // namespace norvane::ui
