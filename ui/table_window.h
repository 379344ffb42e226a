// The window of one table: a line on the table, its checks above two panes
// side by side, the fields (a tree of Offset, Length, Field, Value and
// Meaning) and the bytes (a hex view), and for a DSDT or SSDT a second tab
// with iasl's disassembly.  Selecting a field marks its bytes, choosing a
// byte selects the innermost field that holds it, selecting a check
// selects its field; Enter on a field that points at a table of the tree
// asks for that table's window.  A collapsed row's Value says what it
// holds (decode::Row::summary).  In the fields Ctrl+E expands every row and
// Ctrl+Shift+E collapses them; the context menu has these and Copy Value,
// Copy Row.  Ctrl+G goes to an offset in the bytes.  A product key is
// masked in the fields and the bytes alike until Show Product Key.  Escape
// closes it.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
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
  // The fields' context menu items.
  QAction* ExpandAll1() const { return expand_all_; }
  QAction* CollapseAll1() const { return collapse_all_; }
  QAction* CopyValue1() const { return copy_value_; }
  QAction* CopyRow1() const { return copy_row_; }
  // Go to Offset (Ctrl+G): its field, and what it says of an offset it
  // cannot go to.
  QLineEdit* GoToOffset1() const { return go_to_; }
  QLabel* GoToNote1() const { return go_note_; }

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
  void showEvent(QShowEvent* event) override;

 private:
  void FieldChanged(const QModelIndex& current);
  void ByteChosen(size_t offset);
  void CheckChanged(int row);
  void FieldActivated(const QModelIndex& index);
  void SwitchTab();
  void ExpandAll();
  void CollapseAll();
  void ShowGoTo();
  void GoTo();
  // The hex pane's masked bytes: a product key's unless it is shown.
  void MaskBytes(bool reveal);
  // The window's size: what its content needs, up to 90 % of the screen.
  void SizeToContent(QSplitter* panes);
  // Whether rows[row] shows its summary: it has children, and they are hidden.
  bool Collapsed(size_t row) const;
  // Moves the window, its frame included, onto the screen whole where it
  // was placed partly off it (a window manager's cascade, say), smaller
  // where it is larger than the screen.
  void KeepOnScreen();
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
  QAction* expand_all_ = nullptr;
  QAction* collapse_all_ = nullptr;
  QAction* copy_value_ = nullptr;
  QAction* copy_row_ = nullptr;
  QWidget* go_bar_ = nullptr;
  QLineEdit* go_to_ = nullptr;
  QLabel* go_note_ = nullptr;
  bool shown_once_ = false;
};

}  // namespace norvane::ui
