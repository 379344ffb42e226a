// The namespace window (View > Namespace, Ctrl+Shift+N): a tree of every
// named object the machine's DSDT and SSDTs define, as the core's AML
// reader gives them, with a filter field.  Ctrl+C copies the rows chosen
// (with those under collapsed ones) in the core's copy format; Enter on
// an object asks for its table's disassembly at its line; Escape closes it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "machine_namespace.h"

namespace norvane::ui {

class TForm1;
class TableWindow;

class NamespaceWindow : public QWidget {
  Q_OBJECT

 public:
  // machine_name: as the title names the machine ("this machine", a dump's name).
  NamespaceWindow(MachineNamespace machine, const QString& machine_name, QWidget* parent = nullptr);

  const MachineNamespace& Machine() const { return machine_; }
  QTreeWidget* Tree1() const { return tree_; }
  QLineEdit* Filter1() const { return filter_; }
  QLabel* Summary1() const { return summary_; }

  // Shows only the objects whose path, name or value holds text (any case),
  // with the objects above them.
  void SetFilter(const QString& text);
  // The copy text of the rows chosen and those under them; empty when none.
  std::string SelectedCopy() const;
  // The object of a row.
  const aml::Object* ObjectOf(const QTreeWidgetItem* item) const;

 signals:
  // Enter or a double click on an object a table defines.
  void OpenDefinition(size_t object);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MachineNamespace machine_;
  QLabel* summary_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  std::vector<QTreeWidgetItem*> items_;  // one per object, in tree order
};

// Adds View > Namespace (Ctrl+Shift+N) to the main window: it reads the
// namespace of the machine the tree shows and opens the window; Enter in
// it opens the table's window on the Disassembly tab at the definition.
void AddNamespaceWindow(TForm1* form);

// The table window's Disassembly tab, at the line of the definition at
// offset (once iasl has run).
void ShowDefinition(TableWindow* window, const aml::Namespace& ns, int table, uint32_t offset);

}  // namespace norvane::ui
