// The byte ranges norvane-helper serves: the firmware's ACPI tables and
// nothing else, even where the firmware lies about them.  The helper works
// them out itself before it answers any request, by a bounded walk of
// memory from the RSDPs it knows (following acpi_layout.h, as the program
// does) and of the kernel's boot-log table list; nothing a client asks adds
// to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "acpi_layout.h"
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

// The kinds of memory the helper tells apart, from the firmware's memory
// map and the devices of /proc/iomem (MemoryMap::devices()).
enum class MemoryKind {
  kFirmware,  // the BIOS area 0xE0000-0xFFFFF, ACPI Tables, ACPI Non-volatile Storage
  kReserved,  // what the map calls Reserved and no device claims (and firmware memory)
  kRam,       // System RAM, outside the BIOS area
  kDevice,    // claimed by a device
  kOther,     // anything else: holes in the map, other types, Reserved where the
              // devices are not known
};

// The BIOS area as the helper serves it: wider than the program's scan, for
// RSDPs the kernel finds at 0xE0000.
inline constexpr uint64_t kServedBiosAreaFirst = 0xE0000;
inline constexpr uint64_t kServedBiosAreaLast = 0xFFFFF;

class MemoryKinds {
 public:
  // A map that is MemoryMap::Everything() (a memory image without a map)
  // is firmware memory throughout, but for its devices.
  explicit MemoryKinds(const MemoryMap& map);

  // The kind of size bytes from first (size at least 1): kDevice when a
  // device claims any of them; else kRam when any is RAM; else kFirmware
  // when all are firmware memory; else kReserved when all are reserved or
  // firmware memory; else kOther.
  MemoryKind Of(uint64_t first, uint64_t size) const;

  // The parts of size bytes from first that no device claims.
  std::vector<TableSet::Range> WithoutDevices(uint64_t first, uint64_t size) const;

 private:
  bool everything_ = false;
  std::vector<MemoryRange> devices_, ram_, firmware_, reserved_or_firmware_;
};

// Why the helper refuses bytes, by their kind: kRefusedDeviceMemory,
// kRefusedSystemRam or kRefusedOutsideTables (page_reader.h).
int RefusalFor(const MemoryKinds& kinds, uint64_t first, uint64_t size);

// The most reads of memory each of the walk's two readers makes (the scan
// of the BIOS area, and the rest), pages or exact reads.
inline constexpr size_t kMaxWalkReads = 4096;

// The bounds on the scan of every allowed range for product keys that no
// root table lists: at most 16 MiB scanned in at most 131,072 reads (pages
// allowed whole in firmware memory, exact reads elsewhere), well within the
// start-up's time; what lies past them is kept back until start-up ends.
inline constexpr size_t kMaxKeyScanBytes = size_t{16} << 20;
inline constexpr size_t kMaxKeyScanReads = 131072;

// Adds to keys the product keys in allowed, found in memory: the bytes
// after the header of each MSDM and SLIC whose signature stands in an
// allowed range with a Length over 36 that ends within that range, and
// all that the bounds above leave unscanned.  Reads only allowed bytes:
// pages allowed whole in firmware memory, exact reads elsewhere.
void KeepBackProductKeys(PageSource& memory, const MemoryKinds& kinds, const TableSet& allowed, TableSet* keys);

// What the helper serves.
struct WalkedTables {
  TableSet allowed;
  // The MSDM's and the SLIC's bytes after their header, which hold a
  // product key: served only once the program's start-up is over.
  TableSet product_keys;
};

// The walk, with memory and its kinds:
//   - The BIOS area 0xE0000-0xFFFFF is allowed; every MSDM and SLIC whose
//     signature stands in it, listed or not, has its key kept back
//     (product_keys), as has the rest of a page a device claims part of.
//   - It finds RSDPs (the first "RSD PTR " of the program's scan, the
//     firmware's, the boot log's), the RSDT and XSDT they name, the tables
//     those list (at most acpi::kMaxRootEntries each), and the FACS and the
//     DSDT each FACP names (its 32-bit field, else its 64-bit one:
//     acpi::UsesWideField).
//   - A table in firmware memory is allowed up to its Length (at most
//     acpi::kMaxTableBytes) where all of that is firmware memory, else its
//     header alone.  In reserved memory, its header, and its Length as in
//     firmware memory when its signature is the one the pointer that led
//     there names (RSDT, XSDT, FACS, DSDT; any table's for a root table's
//     entry).
//   - In RAM or other memory, only a table the boot log lists at that
//     address, and only when memory holds the signature and the Length the
//     log gives there: for that Length.
//   - Where memory refuses what the walk needs, or holds no RSDP, the
//     tables of the boot log's list stand in: each as its header would be
//     found in memory, with the log's signature and Length.
//   - Then every allowed range is scanned (kMaxKeyScanBytes,
//     kMaxKeyScanReads) for an MSDM or SLIC that no root table lists: one
//     whose Length is over 36 and ends within the range has its key kept
//     back; bytes past the scan's bounds are kept back as well.
//   - No device's byte is read or allowed; RAM is read only where the boot
//     log lists a table; whole pages are read only in firmware memory.
WalkedTables WalkTables(PageSource& memory, const MemoryMap& map, const std::optional<RsdpPointer>& rsdp,
                        const std::optional<TableList>& list);

}  // namespace norvane::winio::helper
