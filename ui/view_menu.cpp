#include "view_menu.h"

#include <QMenuBar>

namespace norvane::ui {

QMenu* ViewMenu(QMainWindow* window) {
  if (auto* menu = window->findChild<QMenu*>(QStringLiteral("View1"))) return menu;
  QMenuBar* bar = window->menuBar();
  auto* menu = new QMenu(QStringLiteral("&View"), bar);
  menu->setObjectName(QStringLiteral("View1"));
  // Before Help, the last menu.
  const QList<QAction*> menus = bar->actions();
  if (menus.isEmpty()) bar->addMenu(menu);
  else bar->insertMenu(menus.last(), menu);
  return menu;
}

}  // namespace norvane::ui
