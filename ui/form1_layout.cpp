// The main window's layout: its size as the tree, the status line and the
// details line need it.
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "Unit1.h"
#include "form1_parts.h"
#include "ui_Unit1.h"

namespace norvane::ui {

void TForm1::FitStatusBar() {
  // The area between the menu and the status bar holds the two panes at
  // their opening height at least, and the details line under them.  The
  // status bar is as tall as its wrapped line needs.
  LayOut();
  const int needed = kPaneHeight + ui_->ClientLayout->verticalSpacing() + ui_->Details1->height();
  if (centralWidget()->height() < needed) {
    resize(width(), height() + needed - centralWidget()->height());
    LayOut();
  }
}

void TForm1::FitTreeWidth() {
  // Every label as wide as the tree shows it, expanded or not: its depth's
  // indentation, then the text as the item delegate lays it out.
  QTreeWidget* tree = ui_->TreeView1;
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.font = tree->font();
  option.fontMetrics = tree->fontMetrics();
  int widest = 0;
  int rows = 0;
  int row_height = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = tree->rootIsDecorated() ? 1 : 0;
    for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    const QSize size = tree->itemDelegate()->sizeHint(option, tree->indexFromItem(*it));
    widest = std::max(widest, depth * tree->indentation() + size.width());
    row_height = std::max(row_height, size.height());
    ++rows;
  }
  // Room for a vertical scroll bar where the rows, all open, could need one.
  LayOut();
  int needed = widest;
  if (rows * row_height > tree->height() - 2 * tree->frameWidth())
    needed += tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // The viewport takes its size only once the window shows: the tree's
  // own, inside its frame.
  int grow = needed - (tree->width() - 2 * tree->frameWidth());
  if (grow <= 0) return;
  if (const QScreen* shown_on = screen())
    grow = std::min(grow, std::max(0, shown_on->availableGeometry().width() - frameGeometry().width()));
  resize(width() + grow, height());
  LayOut();
}

void TForm1::LayOut() {
  // Before the window shows, a widget's layout follows its size only when
  // asked to.
  layout()->invalidate();
  layout()->activate();
  ui_->ClientLayout->invalidate();
  ui_->ClientLayout->activate();
}

void TForm1::SetDetails(const QString& text) {
  QLabel* details = ui_->Details1;
  details->setText(text);
  details->setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  // A text longer than the room makes the room, and the window, taller.
  const int needed = details->heightForWidth(details->width());
  if (needed > details->height()) {
    details->setFixedHeight(needed);
    FitStatusBar();
  }
}

}  // namespace norvane::ui
