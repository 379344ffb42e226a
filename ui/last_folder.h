// The folder a window's file dialogs open in: the one last used in any of
// them, for as long as the window lasts.  The main window keeps it; its
// dialogs, and the dialogs those open, share it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QWidget>

namespace norvane::ui {

// The folder last used in a file dialog of near's window; empty until one
// was accepted.
QString LastFolder(const QWidget* near);
// Remembers the folder of path (a file's, or a folder itself) for near's
// window.
void RememberFolder(QWidget* near, const QString& path, bool is_folder = false);
// Runs dialog in the last folder used, when there is one, with name (when
// not empty) as the file name it suggests; remembers the folder of what it
// accepted.  True when accepted.
bool ExecInLastFolder(QFileDialog* dialog, const QString& name = QString());

}  // namespace norvane::ui
