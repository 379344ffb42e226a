// The main window's layout: its size as the tree, the status line and the
// details line need it.
#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <vector>

#include "Unit1.h"
#include "form1_parts.h"
#include "ui_Unit1.h"

namespace norvane::ui {

void TForm1::FitStatusBar() {
  // The area between the menu and the status bar holds the two panes at
  // their opening height at least, and the details line under them.
  LayOut();
  const int needed = kPaneHeight + ui_->ClientLayout->verticalSpacing() + ui_->Details1->height();
  if (centralWidget()->height() < needed) {
    resize(width(), height() + needed - centralWidget()->height());
    LayOut();
  }
}

void TForm1::FitToContent() {
  // Every column as wide as its widest cell, expanded or not, and each row
  // with every node open: the label column's indentation comes from depth.
  QTreeWidget* tree = ui_->TreeView1;
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.font = tree->font();
  option.fontMetrics = tree->fontMetrics();
  QHeaderView* header = tree->header();
  const int columns = tree->columnCount();
  std::vector<int> widest(static_cast<size_t>(columns), 0);
  for (int c = 0; c < columns; ++c) widest[static_cast<size_t>(c)] = header->sectionSizeHint(c);
  int rows = 0;
  int row_height = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    int depth = tree->rootIsDecorated() ? 1 : 0;
    for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    for (int c = 0; c < columns; ++c) {
      const QSize size = tree->itemDelegate()->sizeHint(option, tree->indexFromItem(*it, c));
      const int width = size.width() + (c == 0 ? depth * tree->indentation() : 0);
      widest[static_cast<size_t>(c)] = std::max(widest[static_cast<size_t>(c)], width);
      row_height = std::max(row_height, size.height());
    }
    ++rows;
  }
  int tree_width = 0;
  for (const int w : widest) tree_width += w;
  LayOut();
  // Before the window shows, the splitter has its size from the layout but
  // has not yet given its panes theirs: the room is the splitter's.
  const int frame = 2 * tree->frameWidth();
  const int rows_height = header->sizeHint().height() + rows * row_height;
  const int scroll_bar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
  // The summary whole: its widest line.
  QPlainTextEdit* memo = ui_->Memo1;
  const QFontMetrics memo_metrics(memo->font());
  int memo_width = 0;
  for (const QString& line : memo->toPlainText().split(u'\n'))
    memo_width = std::max(memo_width, memo_metrics.horizontalAdvance(line));
  memo_width += 2 * memo->frameWidth() + 2 * static_cast<int>(memo->document()->documentMargin()) + 4;
  memo_width = std::max(memo_width, memo->minimumWidth());
  const int needed_w = tree_width + frame + scroll_bar + splitter_->handleWidth() + memo_width;
  const int needed_h = rows_height + frame;
  int width_now = width() + std::max(0, needed_w - splitter_->width());
  int height_now = height() + std::max(0, needed_h - splitter_->height());
  if (const QScreen* shown_on = screen()) {
    // Up to 90 % of the screen, the window's frame included.
    const QRect available = shown_on->availableGeometry();
    const int frame_w = frameGeometry().width() - width();
    const int frame_h = frameGeometry().height() - height();
    width_now = std::min(width_now, std::max(width(), available.width() * 9 / 10 - frame_w));
    height_now = std::min(height_now, std::max(height(), available.height() * 9 / 10 - frame_h));
  }
  if (width_now != width() || height_now != height()) {
    resize(width_now, height_now);
    LayOut();
  }
  // The summary as wide as its lines, the tree the rest.
  splitter_->setSizes({std::max(0, splitter_->width() - splitter_->handleWidth() - memo_width), memo_width});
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
