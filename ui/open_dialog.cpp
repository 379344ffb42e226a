#include "open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "last_folder.h"

namespace norvane::ui {
namespace {

QLabel* Hint(const QString& text, QWidget* parent) {
  auto* hint = new QLabel(text, parent);
  hint->setTextFormat(Qt::PlainText);
  hint->setEnabled(false);  // shown greyed, as a note under its field
  return hint;
}

}  // namespace

OpenDumpDialog::OpenDumpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OpenDialog1"));
  setWindowTitle(QStringLiteral("Open Another Machine's Tables"));

  dump_ = new QLineEdit(this);
  dump_->setObjectName(QStringLiteral("DumpPath1"));
  dump_->setMinimumWidth(dump_->fontMetrics().averageCharWidth() * 50);
  boot_log_ = new QLineEdit(this);
  boot_log_->setObjectName(QStringLiteral("BootLogPath1"));
  auto* dump_label = new QLabel(QStringLiteral("&Tables:"), this);
  dump_label->setBuddy(dump_);
  auto* log_label = new QLabel(QStringLiteral("Boot &log:"), this);
  log_label->setBuddy(boot_log_);
  browse_dump_ = new QPushButton(QStringLiteral("&Browse…"), this);
  browse_dump_->setObjectName(QStringLiteral("BrowseDump1"));
  browse_folder_ = new QPushButton(QStringLiteral("&Folder…"), this);
  browse_folder_->setObjectName(QStringLiteral("BrowseFolder1"));
  browse_log_ = new QPushButton(QStringLiteral("B&rowse…"), this);
  browse_log_->setObjectName(QStringLiteral("BrowseBootLog1"));
  // Enter opens, wherever the focus is; the Browse buttons need Space.
  for (QPushButton* b : {browse_dump_, browse_folder_, browse_log_}) b->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(dump_label, 0, 0);
  grid->addWidget(dump_, 0, 1);
  grid->addWidget(browse_dump_, 0, 2);
  grid->addWidget(browse_folder_, 0, 3);
  grid->addWidget(Hint(QStringLiteral("acpidump text (sudo acpidump > acpi.txt), or a folder of binary tables "
                                      "(acpixtract -a, a copy of /sys/firmware/acpi/tables)"),
                       this),
                  1, 1, 1, 3);
  grid->addWidget(log_label, 2, 0);
  grid->addWidget(boot_log_, 2, 1);
  grid->addWidget(browse_log_, 2, 2);
  grid->addWidget(Hint(QStringLiteral("optional: the same machine's boot log (sudo dmesg > boot.txt, or "
                                      "journalctl -k -b > boot.txt)"),
                       this),
                  3, 1, 1, 3);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
  OpenButton1()->setDefault(true);
  OpenButton1()->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons_);

  connect(dump_, &QLineEdit::textChanged, this,
          [this](const QString& text) { OpenButton1()->setEnabled(!text.isEmpty()); });
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse_dump_, &QPushButton::clicked, this,
          [this] { Browse(dump_, false, QStringLiteral("Open acpidump Text")); });
  connect(browse_folder_, &QPushButton::clicked, this,
          [this] { Browse(dump_, true, QStringLiteral("Open a Folder of Tables")); });
  connect(browse_log_, &QPushButton::clicked, this,
          [this] { Browse(boot_log_, false, QStringLiteral("Open Boot Log")); });
  setTabOrder(dump_, browse_dump_);
  setTabOrder(browse_dump_, browse_folder_);
  setTabOrder(browse_folder_, boot_log_);
  setTabOrder(boot_log_, browse_log_);
  dump_->setFocus();
}

void OpenDumpDialog::Browse(QLineEdit* into, bool folder, const QString& title) {
  // Where the path typed so far lies, else the folder last used, else the
  // current directory.
  const QFileInfo now(into->text());
  QFileDialog dialog(this, title, into->text().isEmpty() ? LastFolder(this) : now.absolutePath());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
  if (folder) dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  into->setText(dialog.selectedFiles().value(0));
  RememberFolder(this, into->text(), folder);
  into->setFocus();
}

}  // namespace norvane::ui
