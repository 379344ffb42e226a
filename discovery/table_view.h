// What the table window shows of one table of the tree: its bytes, read as
// Save Table As reads them, and what the decoders make of them, with the
// machine (the tree's tables, the memory map) as their context.  Nothing is
// read before a window asks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decode.h"
#include "discovery.h"
#include "phys_memory.h"

namespace norvane {

// The signature a node stands for: its label's, or the kernel's record's
// where the label shows none.
std::string NodeSignature(const ShownTable& t);

// Bytes that start with "DSDT" or "SSDT": AML that iasl can disassemble.
bool IsAmlTable(std::span<const uint8_t> bytes);

// "FACP at 0x07FE1575", as the details name a table; "FACP (its address is
// not known)" where the tree shows "?" digits.
std::string TableTitle(const ShownTable& t);

// The layout the decoders give t's bytes: the RSDP node's, a FACS's (bytes
// that start with "FACS"), else a table with the common header.
decode::Layout TableLayout(const ShownTable& t, std::span<const uint8_t> bytes);

// Where bytes first..last lie in the memory map, in the details line's
// words, and what kind of memory that is.
decode::RegionInfo RegionOf(const std::vector<MemoryRegion>& regions, uint64_t first, uint64_t last);

// What the decoders may ask about the machine: the signature of a table of
// the tree at an address, and the memory-map region of a range.  Holds
// copies of what it needs.
decode::Context MachineContext(const std::vector<ShownTable>& all, const std::vector<MemoryRegion>& regions);

// One table, read and decoded.
struct TableView {
  std::string title;              // TableTitle
  std::vector<uint8_t> bytes;     // the whole table; empty when it could not be read
  bool from_kernel_copy = false;  // memory refused the bytes, the kernel's copy gave them
  // When the bytes could not be read: the details line, and why.
  std::string details;
  std::string error;
  decode::Decoded decoded;        // no rows and no findings when the bytes could not be read
  bool aml = false;               // a DSDT or SSDT: AML that iasl can disassemble
  std::string aml_label;          // then its file's label for iasl (AmlLabel)
};

// The line over the window's checks: "FACP: Fixed ACPI Description
// Table, 276 bytes (0x114)", then ", from the kernel's copy" and ", not
// decoded" where so; for a table that could not be read, its details line
// and, on a second line, why.
std::string TableSummary(const TableView& view);

// Reads t whole (memory first, then the kernel's copy; at most 16 MiB) and
// decodes it.  all is every table the tree shows; regions the memory map.
TableView OpenTableView(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
                        const std::vector<MemoryRegion>& regions);

}  // namespace norvane
