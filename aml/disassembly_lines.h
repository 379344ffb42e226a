// Where iasl's disassembly of a table (iasl -d) puts each definition that
// the reader found in it: the text's definition lines (outside method
// bodies) matched in order with the table's definitions in AML order, by
// name.  Plain C++, no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "namespace.h"

namespace norvane::aml {

// (AML offset, 0-based line of text) of each definition of table found in
// text, in offset order.
std::vector<std::pair<uint32_t, int>> DefinitionLines(std::string_view text, const Namespace& ns, int table);

// The line of the definition at offset in table: its own, else the line of
// the nearest definition before it; nullopt when the text has none.
std::optional<int> DefinitionLine(std::string_view text, const Namespace& ns, int table, uint32_t offset);

}  // namespace norvane::aml
