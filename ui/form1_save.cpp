// File > Save (the tree, appended to a file) and Save Table As (one
// table's bytes).
#include <QFile>

#include "Unit1.h"
#include "form1_parts.h"
#include "last_folder.h"
#include "message_box.h"
#include "table_export.h"
#include "tree_export.h"
#include "ui_Unit1.h"

namespace norvane::ui {

void TForm1::Save1Click() {
  QFileDialog* dialog = SaveDialog1();
  if (!ExecInLastFolder(dialog)) return;
  const QStringList files = dialog->selectedFiles();
  SaveTreeTo(files.value(0));
}

bool TForm1::SaveTreeTo(const QString& path) {
  std::string error;
  const std::string text = FormatTree(WidgetTableTree(ui_->TreeView1));
  if (AppendToFile(QFile::encodeName(path).toStdString(), text, &error)) {
    SayDone(QStringLiteral("Saved the tree, %1, at the end of \"%2\".").arg(ByteCount(text.size()), path));
    return true;
  }
  ApplicationMessageBox(
      QStringLiteral("Cannot save the tree to \"%1\": %2").arg(path, QString::fromStdString(error)),
      QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::ReadSelectedTable(TableBytes* out) {
  const ShownTable* table = SelectedTable();
  if (!table) return false;
  std::string error;
  if (ReadTableBytes(*memory_, *table, tables_, out, &error)) return true;
  // The reason names the table and the bytes that could not be read.
  ApplicationMessageBox(QStringLiteral("Cannot save the table: ") + QString::fromStdString(error),
                        QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::WriteFile(const QString& path, std::string_view data, const QString& what) {
  std::string error;
  if (ReplaceFile(QFile::encodeName(path).toStdString(), data, &error)) {
    SayDone(QStringLiteral("Saved %1, %2, to \"%3\".").arg(what, ByteCount(data.size()), path));
    return true;
  }
  ApplicationMessageBox(QStringLiteral("Cannot save %1 to \"%2\": %3")
                            .arg(what, path, QString::fromStdString(error)),
                        QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

bool TForm1::ProductKeyMayBeSaved(const ShownTable& table) {
  return ApplicationQuestion(QStringLiteral("%1 holds a product key.").arg(TableName(table)),
                             QStringLiteral("Product Key"),
                             QStringLiteral("It is a licence of the machine's Windows: anyone who gets the file "
                                            "can read it. Save it all the same?"));
}

void TForm1::SaveTableAs1Click() {
  const ShownTable* table = SelectedTable();
  if (!table) return;
  // A product key is asked about before its bytes are even read.
  const bool asked = TableHoldsProductKey(*table, {});
  if (asked && !ProductKeyMayBeSaved(*table)) return;
  // Read first: a table that cannot be saved is said so before a file is asked for.
  TableBytes bytes;
  if (!ReadSelectedTable(&bytes)) return;
  if (!asked && TableHoldsProductKey(*table, bytes.bytes) && !ProductKeyMayBeSaved(*table)) return;
  QFileDialog* dialog = SaveTableDialog1();
  if (!ExecInLastFolder(dialog, QString::fromStdString(SuggestedTableFileName(*table)))) return;
  const std::string_view data(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
  WriteFile(dialog->selectedFiles().value(0), data, TableName(*table));
}

bool TForm1::SaveTableTo(const QString& path) {
  const ShownTable* table = SelectedTable();
  TableBytes bytes;
  if (!table || !ReadSelectedTable(&bytes)) return false;
  const std::string_view data(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
  return WriteFile(path, data, TableName(*table));
}

}  // namespace norvane::ui
