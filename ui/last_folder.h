// The folder the program's file dialogs open in: the one last used in any
// of them, for the rest of the run.
#pragma once

#include <QFileDialog>
#include <QString>

namespace norvane::ui {

// Empty until a file dialog was accepted.
QString LastFolder();
// Remembers the folder of path (a file's, or a folder itself).
void RememberFolder(const QString& path, bool is_folder = false);
// Runs dialog in the last folder used, when there is one, with name (when
// not empty) as the file name it suggests; remembers the folder of what it
// accepted.  True when accepted.
bool ExecInLastFolder(QFileDialog* dialog, const QString& name = QString());

}  // namespace norvane::ui
