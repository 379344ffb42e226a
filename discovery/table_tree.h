// The two things the discovery writes into, owned by whoever shows them: the
// table tree and the summary pane.  The window implements them with its
// widgets; PlainTableTree and PlainSummary hold plain data.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace norvane {

// Labels are UTF-8.
class TableTree {
 public:
  using Node = void*;  // opaque, owned by the tree; nullptr is "no node"

  virtual ~TableTree() = default;

  virtual Node First() const = 0;
  // Adds a child as the last child of parent and returns it.
  virtual Node AddChild(Node parent, const std::string& label) = 0;
  // The node after n in depth-first pre-order, or nullptr.
  virtual Node Next(Node n) const = 0;
  virtual bool HasChildren(Node n) const = 0;
  virtual bool HasNextSibling(Node n) const = 0;
  virtual std::string Label(Node n) const = 0;
};

class SummaryPane {
 public:
  virtual ~SummaryPane() = default;
  virtual void Clear() = 0;
  virtual void AddLine(const std::string& line) = 0;
};

// A tree of plain data, made with its root.
class PlainTableTree : public TableTree {
 public:
  explicit PlainTableTree(std::string root_label = "ACPI Tables");

  Node First() const override;
  Node AddChild(Node parent, const std::string& label) override;
  Node Next(Node n) const override;
  bool HasChildren(Node n) const override;
  bool HasNextSibling(Node n) const override;
  std::string Label(Node n) const override;

  void SetLabel(Node n, const std::string& label);
  size_t size() const { return nodes_.size(); }
  // One line per node, two blanks per level then the label: for tests and tools.
  std::string Outline() const;

 private:
  struct Item {
    std::string label;
    Item* parent = nullptr;
    std::vector<Item*> children;
    size_t index_in_parent = 0;
  };
  static Item* AsItem(Node n) { return static_cast<Item*>(n); }
  std::vector<std::unique_ptr<Item>> nodes_;
};

class PlainSummary : public SummaryPane {
 public:
  void Clear() override { lines.clear(); }
  void AddLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

}  // namespace norvane
