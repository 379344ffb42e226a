// The main window's file dialogs, each made at its first use: building a
// file dialog costs more than the rest of the window's start-up together.
#include <QGridLayout>
#include <QLayout>

#include "Unit1.h"
#include "ui_Unit1.h"

namespace norvane::ui {

QFileDialog* TForm1::SaveDialog1() {
  if (!save_dialog_) {
    // Every setting at its default: no filter, no default suffix, no name.
    // The tree is appended to the file, so choosing an existing one
    // replaces nothing and needs no confirmation.
    save_dialog_ = new QFileDialog(this);
    save_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    save_dialog_->setOption(QFileDialog::DontConfirmOverwrite);
  }
  return save_dialog_;
}

QFileDialog* TForm1::SaveTableDialog1() {
  if (!save_table_dialog_) {
    // The table's bytes replace what the file holds: the dialog asks first.
    save_table_dialog_ = new QFileDialog(this, QStringLiteral("Save Table As"));
    save_table_dialog_->setAcceptMode(QFileDialog::AcceptSave);
  }
  return save_table_dialog_;
}

QFileDialog* TForm1::ExportDialog1() {
  if (!export_dialog_) {
    export_dialog_ = new QFileDialog(this, QStringLiteral("Export Tables"));
    export_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    export_dialog_->selectFile(QStringLiteral("acpidump.txt"));
    // Qt's own dialog, which takes the product-key option under its fields.
    export_dialog_->setOption(QFileDialog::DontUseNativeDialog);
    include_product_keys_ = new QCheckBox(QStringLiteral("Include &product keys (MSDM, SLIC)"), export_dialog_);
    include_product_keys_->setObjectName(QStringLiteral("IncludeProductKeys1"));
    include_product_keys_->setToolTip(
        QStringLiteral("The MSDM holds the machine's Windows product key, the SLIC its maker's licence marker; "
                       "they are left out of a file to share unless this is checked."));
    if (auto* grid = qobject_cast<QGridLayout*>(export_dialog_->layout()))
      grid->addWidget(include_product_keys_, grid->rowCount(), 0, 1, grid->columnCount());
    else
      export_dialog_->layout()->addWidget(include_product_keys_);
  }
  return export_dialog_;
}

QCheckBox* TForm1::IncludeProductKeys1() {
  ExportDialog1();
  return include_product_keys_;
}

OpenDumpDialog* TForm1::OpenDialog1() {
  if (!open_dialog_) open_dialog_ = new OpenDumpDialog(this);
  return open_dialog_;
}

QFileDialog* TForm1::BootLogDialog1() {
  if (!boot_log_dialog_) {
    boot_log_dialog_ = new QFileDialog(this, QStringLiteral("Open Boot Log"));
    boot_log_dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    boot_log_dialog_->setFileMode(QFileDialog::ExistingFile);
  }
  return boot_log_dialog_;
}

}  // namespace norvane::ui
