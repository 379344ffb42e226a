// Opening a table's window at a place that Find in Tables or Boot Log
// Findings names: a field of its decoded rows, or an object's definition
// line on the Disassembly tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "namespace.h"
#include "table_window.h"

namespace norvane::ui {

struct TablePlace {
  uint32_t offset = 0;
  std::optional<size_t> row;  // a field's row, where known
  bool field = false;         // a field (the Table tab), not a definition
  int aml_table = -1;         // the table's index in ns, for a definition
};

// Shows place in window: the field selected on the Table tab, or the
// Disassembly tab at the line that defines the object (once iasl has run).
void ShowPlace(TableWindow* window, std::shared_ptr<const aml::Namespace> ns, const TablePlace& place);

}  // namespace norvane::ui
