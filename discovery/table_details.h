// What a firmware engineer asks of one table: its header, checksum, the
// memory-map region that holds it, overlaps with other tables, and its
// bytes for the ACPICA tools.  Bytes are read only when asked for, one
// table at a time, at most kMaxTableBytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery.h"
#include "phys_memory.h"

namespace norvane {

// A table's bytes, whole: from memory, or from the kernel's copy where
// memory refused them.
struct TableBytes {
  std::vector<uint8_t> bytes;
  bool from_kernel_copy = false;
};

// Reads the whole table t (its Length from its header, the RSDP's 20 or
// Length bytes), memory first, then the kernel's copy.  all is every table
// the tree shows (for the copy's instance number).  False with the reason in
// *err ("bytes 0x24-0x73 refused by the kernel (...)", "a Length of ... is
// above 16 MiB") when it cannot be had whole.
bool ReadTableBytes(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
                    TableBytes* out, std::string* err);

// Where bytes first..last (inclusive) lie in the firmware's memory map.
struct MapPlace {
  // As the details line says it: "in ACPI Tables", "in System RAM and
  // Reserved", "partly in System RAM and partly outside the memory map",
  // "outside the memory map".
  std::string words;
  // The types of the regions that hold some of the bytes, in address
  // order, each once.
  std::vector<std::string> types;
  // Some of the bytes lie in no region.
  bool partly_outside = false;
};
MapPlace RegionWords(const std::vector<MemoryRegion>& regions, uint64_t first, uint64_t last);

// The details line of t, in the words the README gives ("FACP at
// 0x07FE1575, 116 bytes (0x74), revision 1, checksum ok, OEM ..., creator
// ..., in ACPI Tables, overlaps ..."), then where its bytes came from.
// Only firmware text can put ", " inside an item.  Reads the table whole (at most kMaxTableBytes),
// and the Length of each other table in all, for the overlaps.
std::string DescribeTable(PhysMemory& memory, const ShownTable& t,
                          const std::vector<ShownTable>& all,
                          const std::vector<MemoryRegion>& regions);

// One table in the text format acpidump prints and acpixtract reads:
// "SIGN @ 0x0000000007FDF040" (16 upper-case digits, as acpidump prints
// them), the hex lines "    0000: 44 53 ...  DSDT5%..", a blank line.
std::string AcpidumpText(const std::string& signature, uint64_t address,
                         const std::vector<uint8_t>& bytes);

}  // namespace norvane
