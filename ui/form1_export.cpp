// Export Tables: every table the tree shows, as acpidump's text.  Which
// tables go in is the core's (PlanExport); this asks and shows.
#include <QCheckBox>
#include <QTreeWidgetItemIterator>

#include "Unit1.h"
#include "form1_parts.h"
#include "last_folder.h"
#include "message_box.h"
#include "table_export.h"
#include "ui_Unit1.h"

namespace norvane::ui {

void TForm1::ExportTables1Click() {
  QFileDialog* dialog = ExportDialog1();
  include_product_keys_->setChecked(false);
  if (!ExecInLastFolder(dialog)) return;
  ExportTablesTo(dialog->selectedFiles().value(0), include_product_keys_->isChecked());
}

bool TForm1::ExportTablesTo(const QString& path, bool include_product_keys) {
  // In the tree's order, whatever the order the tables were found in.
  std::vector<const ShownTable*> order;
  for (QTreeWidgetItemIterator it(ui_->TreeView1); *it; ++it)
    if (const ShownTable* table = TableOf(*it)) order.push_back(table);
  ExportPlan plan = PlanExport(*memory_, order, tables_, include_product_keys);
  const size_t exported = plan.exported;
  const std::string& text = plan.text;
  QStringList left_out;  // "DSDT at 0x07FDF040"
  QStringList reasons;   // one line each, naming the table
  for (const std::string& name : plan.left_out) left_out << QString::fromStdString(name);
  for (const std::string& reason : plan.reasons) reasons << QString::fromStdString(reason);
  // The tables left out are named in the text, and why in the line below.
  const QString not_exported = QStringLiteral("; not exported: ") + left_out.join(QStringLiteral(", "));
  const QString why = reasons.join(u'\n');
  if (exported == 0) {
    ApplicationMessageBox(QStringLiteral("No table exported to \"%1\"").arg(path) + not_exported,
                          QStringLiteral("ERROR"), BoxIcon::kError, why);
    return false;
  }
  if (!WriteFile(path, text, QStringLiteral("the tables"))) return false;
  QString done = QStringLiteral("Exported %1 %2, %3, to \"%4\".")
                     .arg(exported)
                     .arg(exported == 1 ? QStringLiteral("table") : QStringLiteral("tables"), ByteCount(text.size()), path);
  if (!left_out.isEmpty()) done += QStringLiteral(" %1 left out.").arg(left_out.size());
  SayDone(done);
  if (!left_out.isEmpty())
    ApplicationMessageBox(QStringLiteral("Exported %1 %2 to \"%3\"")
                                  .arg(exported)
                                  .arg(exported == 1 ? QStringLiteral("table") : QStringLiteral("tables"),
                                       path) +
                              not_exported,
                          QStringLiteral("Message"), BoxIcon::kNone, why);
  return true;
}

}  // namespace norvane::ui
