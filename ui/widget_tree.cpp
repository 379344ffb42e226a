/*
 * Presents QTreeWidgetItems as the nodes of a table tree, writes summary lines into a text box and
 * collapses branches as the choice moves. A node is the item's own pointer, so it holds only while
 * that item exists. A full walk starts at First and calls Next until it returns null, both for a
 * tree inside a widget and for a loose one.
 */
#include "widget_tree.h"

namespace norvane::ui {
namespace {

QTreeWidgetItem* Item(TableTree::Node n) { return static_cast<QTreeWidgetItem*>(n); }

// The item after it among its siblings, top-level items included; a root
// outside any widget has none.
QTreeWidgetItem* NextSibling(const QTreeWidget* widget, QTreeWidgetItem* item) {
  // child() and topLevelItem() return null for an index past the end, so the last sibling needs no
  // check.
  if (QTreeWidgetItem* parent = item->parent()) return parent->child(parent->indexOfChild(item) + 1);
  return widget ? widget->topLevelItem(widget->indexOfTopLevelItem(item) + 1) : nullptr;
}

bool IsAncestor(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* item) {
  for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

}  // namespace

TableTree::Node WidgetTableTree::First() const { return widget_ ? widget_->topLevelItem(0) : root_; }

TableTree::Node WidgetTableTree::AddChild(Node parent, const std::string& label) {
  auto* item = new QTreeWidgetItem(Item(parent), QStringList{QString::fromStdString(label)});
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

TableTree::Node WidgetTableTree::Next(Node n) const {
  QTreeWidgetItem* item = Item(n);
  if (item->childCount() > 0) return item->child(0);
  // After a leaf, climbs until a level has a later sibling: with a lone root A holding B and D,
  // and B holding C, the order is A, B, C, D, then null.
  for (; item; item = item->parent())
    if (QTreeWidgetItem* next = NextSibling(widget_, item)) return next;
  return nullptr;
}

bool WidgetTableTree::HasChildren(Node n) const { return Item(n)->childCount() > 0; }

bool WidgetTableTree::HasNextSibling(Node n) const {
  return NextSibling(widget_, Item(n)) != nullptr;
}

std::string WidgetTableTree::Label(Node n) const { return Item(n)->text(0).toStdString(); }

void MemoSummary::Clear() { memo_->clear(); }

void MemoSummary::AddLine(const std::string& line) {
  memo_->appendPlainText(QString::fromStdString(line));
}

void MakeSingleExpand(QTreeWidget* tree) {
  QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                   [](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                     if (previous && current && !IsAncestor(previous, current))
                       previous->setExpanded(false);
                     if (current) current->setExpanded(true);
                   });
}

}  // namespace norvane::ui
