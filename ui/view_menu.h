// The main window's View menu, made where there is none yet (before Help).
#pragma once

#include <QMainWindow>
#include <QMenu>

namespace norvane::ui {

QMenu* ViewMenu(QMainWindow* window);

}  // namespace norvane::ui
