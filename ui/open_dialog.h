// File > Open…: another machine's tables and, optionally, its boot log, as
// two paths that are typed or chosen with a Browse button.  Everything is
// reached by keyboard: Alt+T and Alt+L go to the two paths, Alt+B and Alt+F
// choose the tables' file or folder, Alt+R the log; Enter opens.  The paths
// stay for the next time the dialog is shown.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace norvane::ui {

class OpenDumpDialog : public QDialog {
  Q_OBJECT

 public:
  explicit OpenDumpDialog(QWidget* parent = nullptr);

  // acpidump text, or a folder of binary tables; never empty once accepted.
  QString DumpPath() const { return dump_->text(); }
  // The boot log; empty for none.
  QString BootLogPath() const { return boot_log_->text(); }

  QLineEdit* DumpPath1() const { return dump_; }
  QLineEdit* BootLogPath1() const { return boot_log_; }
  QPushButton* BrowseDump1() const { return browse_dump_; }
  QPushButton* BrowseFolder1() const { return browse_folder_; }
  QPushButton* BrowseBootLog1() const { return browse_log_; }
  QPushButton* OpenButton1() const { return buttons_->button(QDialogButtonBox::Open); }

 private:
  // A file dialog for into's path: an existing file, or a folder.
  void Browse(QLineEdit* into, bool folder, const QString& title);

  QLineEdit* dump_ = nullptr;
  QLineEdit* boot_log_ = nullptr;
  QPushButton* browse_dump_ = nullptr;
  QPushButton* browse_folder_ = nullptr;
  QPushButton* browse_log_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace norvane::ui
