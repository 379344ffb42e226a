#include "last_folder.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QVariant>

namespace norvane::ui {
namespace {

constexpr char kProperty[] = "norvaneLastFolder";

// The window that keeps the folder: near's, past the dialogs that stand
// over it.
const QWidget* Keeper(const QWidget* near) {
  const QWidget* w = near ? near->window() : nullptr;
  while (w && qobject_cast<const QDialog*>(w) && w->parentWidget()) w = w->parentWidget()->window();
  return w;
}

}  // namespace

QString LastFolder(const QWidget* near) {
  const QWidget* keeper = Keeper(near);
  return keeper ? keeper->property(kProperty).toString() : QString();
}

void RememberFolder(QWidget* near, const QString& path, bool is_folder) {
  auto* keeper = const_cast<QWidget*>(Keeper(near));
  if (!keeper || path.isEmpty()) return;
  const QFileInfo info(QDir::current().absoluteFilePath(path));
  keeper->setProperty(kProperty, is_folder ? info.absoluteFilePath() : info.absolutePath());
}

bool ExecInLastFolder(QFileDialog* dialog, const QString& name) {
  QWidget* near = dialog->parentWidget() ? dialog->parentWidget() : dialog;
  const QString folder = LastFolder(near);
  if (!folder.isEmpty()) dialog->setDirectory(folder);
  if (!name.isEmpty()) dialog->selectFile(name);
  if (dialog->exec() != QDialog::Accepted) return false;
  RememberFolder(near, dialog->selectedFiles().value(0), dialog->fileMode() == QFileDialog::Directory);
  return true;
}

}  // namespace norvane::ui
