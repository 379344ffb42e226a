// The namespace of a machine of the tree (this one or an opened dump): its
// DSDT and SSDTs read whole, in the order the kernel loads them, and what
// the AML reader makes of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "discovery.h"
#include "namespace.h"
#include "phys_memory.h"

namespace norvane {

struct MachineNamespace {
  // The DSDT, then the SSDTs in the tree's order (the root table's order,
  // or a dump's order where it has no root table), each address once.
  struct Table {
    size_t shown = 0;           // index into the ShownTable list given
    std::string name;           // "DSDT", "SSDT1", ... as the tree's order counts them
    std::vector<uint8_t> bytes; // the whole table
  };
  std::vector<Table> tables;    // index i is aml::Object::table == i
  aml::Namespace ns;
  // Tables that could not be read, each with why ("SSDT at 0x...: ...").
  std::vector<std::string> left_out;
};

// Reads every DSDT and SSDT of all (memory first, then the kernel's copy)
// and their namespace.
MachineNamespace ReadMachineNamespace(PhysMemory& memory, const std::vector<ShownTable>& all);

// The same over tables already read (signature, OEM Table ID and name from
// each one's header and place).
aml::Namespace ReadNamespaceOf(const std::vector<MachineNamespace::Table>& tables);

}  // namespace norvane
