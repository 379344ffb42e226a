// The machine's DSDTs and SSDTs that iasl is given (-e) to resolve the
// names a table borrows: every one of them, not only those the tree lists
// (it lists at most kMaxTableEntries entries of a root table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery.h"
#include "phys_memory.h"

namespace norvane {

// The most bytes, and tables, of other tables that one disassembly is given.
inline constexpr size_t kMaxExternalAmlBytes = size_t{64} << 20;
inline constexpr size_t kMaxExternalAmlTables = 1000;
// The most entries of one root table looked at past those the tree lists.
inline constexpr size_t kMaxRootEntriesLookedAt = 4096;

struct AmlTable {
  std::string title;  // "SSDT at 0x07FE190D", "SSDT 3 (its address is not known)"
  std::string label;  // as the tree labels it, for a file name: "SSDT:07fe190d", "SSDT3"
  std::vector<uint8_t> bytes;
};

struct OtherAml {
  std::vector<AmlTable> tables;
  // Those left out, each with why: "SSDT at 0x07FE190D: ..."
  std::vector<std::string> left_out;
};

// t's label for a file name, as the tree shows it: "DSDT:07fdf040", or
// with the kernel's instance number where the address is not known
// ("SSDT3").
std::string AmlLabel(const ShownTable& t, const std::vector<ShownTable>& all);

// Every other DSDT and SSDT of the machine, read as the table window reads
// (memory first, then the kernel's copy): the tree's; the entries of its
// RSDT and XSDT past those it lists; a dump's own list; the kernel's
// copies past those of the tree's.  The DSDT first, then the SSDTs in the
// tree's order.  Each once: not t's own bytes, no bytes twice (the same
// names twice are iasl's AE_ALREADY_EXISTS).  A table that cannot be
// read, or would pass kMaxExternalAmlBytes or kMaxExternalAmlTables, is
// left out and named.
OtherAml OtherAmlTables(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all);

}  // namespace norvane
