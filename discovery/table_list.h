// The main window's table list: for each node of the tree, what acpidump -s
// shows of a table (length, revision, OEM IDs), whether its checksum holds,
// and how many findings the table window lists for it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "discovery.h"
#include "phys_memory.h"

namespace norvane {

// The list's columns after the tree's own labels.
inline constexpr std::array<const char*, 6> kTableListColumns = {
    "Length", "Revision", "OEM ID", "OEM Table ID", "Checksum", "Findings"};

// One table's cells, in kTableListColumns' order: the Length in bytes
// (decimal), the Revision (an RSDP's revision byte, a FACS's version),
// the OEM ID and OEM Table ID as firmware text without trailing blanks,
// the checksum "ok" or "wrong" (an RSDP's, and from revision 2 on its
// extended checksum, too; empty for a FACS, which has none), and the
// count of the findings the table window lists.  All empty for a table
// whose bytes cannot be read whole (its details say why).
using TableListRow = std::array<std::string, kTableListColumns.size()>;

// The row of every table in all, in its order: each read whole and
// decoded as the table window reads it (a table listed twice is read
// once), but for a table that holds a product key (TableHoldsProductKey,
// by its label or its header's signature), which is read only as far as
// its header: its Length, Revision and OEM IDs, no checksum or findings.
// regions is the memory map.
std::vector<TableListRow> TableListRows(PhysMemory& memory, const std::vector<ShownTable>& all,
                                        const std::vector<MemoryRegion>& regions);

}  // namespace norvane
