#include "last_folder.h"

#include <QDir>
#include <QFileInfo>

namespace norvane::ui {
namespace {

QString& Folder() {
  static QString folder;
  return folder;
}

}  // namespace

QString LastFolder() { return Folder(); }

void RememberFolder(const QString& path, bool is_folder) {
  if (path.isEmpty()) return;
  const QFileInfo info(QDir::current().absoluteFilePath(path));
  Folder() = is_folder ? info.absoluteFilePath() : info.absolutePath();
}

bool ExecInLastFolder(QFileDialog* dialog, const QString& name) {
  if (!LastFolder().isEmpty()) dialog->setDirectory(LastFolder());
  if (!name.isEmpty()) dialog->selectFile(name);
  if (dialog->exec() != QDialog::Accepted) return false;
  RememberFolder(dialog->selectedFiles().value(0), dialog->fileMode() == QFileDialog::Directory);
  return true;
}

}  // namespace norvane::ui
