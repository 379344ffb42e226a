// The table tree as indented text: one line per node in depth-first
// pre-order, two blanks per level, then "-" for a node with children or a
// blank for one without, then its label.
#pragma once

#include <string>

#include "table_tree.h"

namespace norvane {

std::string FormatTree(const TableTree& tree);

// Appends FormatTree(tree) to the file at path, creating it when missing.
// On failure, *err says why.
bool AppendTreeToFile(const TableTree& tree, const std::string& path, std::string* err);

}  // namespace norvane
