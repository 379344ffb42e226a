#include "table_tree.h"

namespace norvane {

PlainTableTree::PlainTableTree(std::string root_label) {
  auto root = std::make_unique<Item>();
  root->label = std::move(root_label);
  nodes_.push_back(std::move(root));
}

TableTree::Node PlainTableTree::First() const { return nodes_.front().get(); }

TableTree::Node PlainTableTree::AddChild(Node parent, const std::string& label) {
  Item* p = AsItem(parent);
  auto item = std::make_unique<Item>();
  item->label = label;
  item->parent = p;
  item->index_in_parent = p->children.size();
  p->children.push_back(item.get());
  nodes_.push_back(std::move(item));
  return nodes_.back().get();
}

TableTree::Node PlainTableTree::Next(Node n) const {
  Item* item = AsItem(n);
  if (!item->children.empty()) return item->children.front();
  for (; item->parent; item = item->parent) {
    const auto& siblings = item->parent->children;
    if (item->index_in_parent + 1 < siblings.size())
      return siblings[item->index_in_parent + 1];
  }
  return nullptr;
}

bool PlainTableTree::HasChildren(Node n) const { return !AsItem(n)->children.empty(); }

bool PlainTableTree::HasNextSibling(Node n) const {
  const Item* item = AsItem(n);
  return item->parent && item->index_in_parent + 1 < item->parent->children.size();
}

std::string PlainTableTree::Label(Node n) const { return AsItem(n)->label; }

void PlainTableTree::SetLabel(Node n, const std::string& label) { AsItem(n)->label = label; }

std::string PlainTableTree::Outline() const {
  std::string out;
  for (Node n = First(); n; n = Next(n)) {
    int depth = 0;
    for (const Item* i = AsItem(n)->parent; i; i = i->parent) ++depth;
    out.append(2 * depth, ' ');
    out += Label(n);
    out += '\n';
  }
  return out;
}

}  // namespace norvane
