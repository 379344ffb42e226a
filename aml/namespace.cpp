// The reader of the AML byte code's definitions.
#include "namespace.h"

namespace norvane::aml {

std::optional<size_t> Namespace::Find(std::string_view path) const {
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].path == path && !objects[i].refused) return i;
  return std::nullopt;
}

Namespace ReadNamespace(std::span<const TableInput> tables) {
  Namespace ns;
  for (const TableInput& t : tables) ns.tables.push_back({t.name, t.oem_table_id, 0, 0, {}});
  return ns;
}

}  // namespace norvane::aml
