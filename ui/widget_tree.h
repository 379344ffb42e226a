// The table tree and the summary pane on the main window's widgets.
#pragma once

#include <QPlainTextEdit>
#include <QTreeWidget>

#include "table_tree.h"

namespace norvane::ui {

// A QTreeWidget's items as the table tree; its first top-level item is the
// root.  Labels are column 0's text, as UTF-8; added items can be edited.
class WidgetTableTree : public TableTree {
 public:
  explicit WidgetTableTree(QTreeWidget* widget) : widget_(widget) {}
  // The tree under an item that is in no widget (yet): the discovery of a
  // source fills it before it takes the place of the tree shown.
  explicit WidgetTableTree(QTreeWidgetItem* root) : root_(root) {}

  Node First() const override;
  Node AddChild(Node parent, const std::string& label) override;
  Node Next(Node n) const override;
  bool HasChildren(Node n) const override;
  bool HasNextSibling(Node n) const override;
  std::string Label(Node n) const override;

 private:
  QTreeWidget* widget_ = nullptr;
  QTreeWidgetItem* root_ = nullptr;
};

// A QPlainTextEdit's lines as the summary pane.
class MemoSummary : public SummaryPane {
 public:
  explicit MemoSummary(QPlainTextEdit* memo) : memo_(memo) {}
  void Clear() override;
  void AddLine(const std::string& line) override;

 private:
  QPlainTextEdit* memo_;
};

// Gives the tree the single-expand style: choosing an item expands it and
// collapses the item chosen before, unless that one is an ancestor of the
// new choice (collapsing it would hide the new one).
void MakeSingleExpand(QTreeWidget* tree);

}  // namespace norvane::ui
