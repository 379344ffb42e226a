// The byte ranges norvane-helper serves: the firmware's ACPI tables and
// nothing else.  The helper works them out itself before it answers any
// request, by a bounded walk of memory from the RSDPs it knows and of the
// kernel's boot-log table list; nothing a client asks adds to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel_log.h"
#include "memory_map.h"
#include "page_reader.h"

namespace norvane::winio::helper {

class TableSet {
 public:
  // The most ranges kept, after merging; a range that would go past it is
  // left out.
  static constexpr size_t kMaxRanges = 256;

  struct Range {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
  };

  // Adds size bytes from first (cut at the top of the address space);
  // false when size is 0 or the set is full.
  bool Add(uint64_t first, uint64_t size);
  // Whether every one of size bytes from first lies inside the set.
  bool Allows(uint64_t first, uint64_t size) const;
  // Whether any of size bytes from first lies inside the set.
  bool Touches(uint64_t first, uint64_t size) const;

  // Sorted, merged where they overlap or meet.
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

// Bounds of the walk.
inline constexpr uint64_t kBiosAreaFirst = 0xF0000;
inline constexpr uint64_t kBiosAreaSize = 0x10000;
inline constexpr uint32_t kRsdpBytes = 36;
inline constexpr uint32_t kHeaderBytes = 36;
inline constexpr uint32_t kMaxRootEntries = 100;
inline constexpr uint64_t kMaxTableBytes = uint64_t{16} << 20;
// The most reads of memory the walk makes (pages or exact reads).
inline constexpr size_t kMaxWalkReads = 8192;

// The set for this machine: the BIOS area; each RSDP's 36 bytes (the one
// in the BIOS area, the firmware's, the boot log's); the RSDT and XSDT
// (header and their entries, at most kMaxRootEntries); for every entry,
// and for the FACS and DSDT each FACP names (32- and 64-bit fields), the
// whole table up to kMaxTableBytes where all of it lies in firmware memory
// (map), else its header alone (and a FACP's fields the walk reads).  Where
// memory refuses a root table or no RSDP can be read, the tables of the
// boot log's list stand in, with the lengths the list gives.
TableSet WalkTables(PageSource& memory, const MemoryMap& map, const std::optional<RsdpPointer>& rsdp,
                    const std::optional<TableList>& list);

}  // namespace norvane::winio::helper
