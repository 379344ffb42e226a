// What leaves the machine in a file: which tables hold a product key, and
// which tables an export holds, which it leaves out and why.  The window
// asks and shows; the rules are here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery.h"
#include "phys_memory.h"

namespace norvane {

// Tables that hold a product key: the MSDM (a Windows licence key) and the
// SLIC (the maker's licence marker), by their signature.
bool HoldsProductKey(std::string_view signature);

// Whether t holds a product key: by its label's signature, or, whatever
// the label says, by the signature at the start of its own bytes (empty
// while they are not read).
bool TableHoldsProductKey(const ShownTable& t, std::span<const uint8_t> bytes);

// The signature an export gives a table: as acpidump prints it, the four
// bytes at its start ("RSDP" for the RSDP), with anything but printable
// ASCII, blanks and slashes as '_' so that every line reads back and
// acpixtract's file names stay in their directory.
std::string DumpSignature(const ShownTable& t, std::span<const uint8_t> bytes);

// The file name Save Table As suggests: the signature in lowercase, as
// acpixtract names the tables it extracts ("dsdt.dat").
std::string SuggestedTableFileName(const ShownTable& t);

// The most table bytes one export holds: far beyond what firmware hands
// over, and a bound on the file and on what is held to write it.
inline constexpr size_t kMaxExportBytes = size_t{32} << 20;

// One export's content.
struct ExportPlan {
  std::string text;      // acpidump's text of the tables exported
  size_t exported = 0;   // how many
  // Those left out, as the details name them ("MSDM at 0x07FE2000"), and
  // one line each saying why (naming the table).
  std::vector<std::string> left_out;
  std::vector<std::string> reasons;
};

// Why a table was left out of an export: its product key.
std::string ProductKeyLeftOut(const ShownTable& t);

// The export of the tables in order (the tree's order; each address
// once, a node whose address is not known each time), read from memory.
// all is every table the tree shows.  Unless include_product_keys, a table
// whose label says it holds a product key is left out unread, and one
// whose bytes say so is left out after the read.  A table that cannot be
// read, or would pass kMaxExportBytes, is left out with its reason.
ExportPlan PlanExport(PhysMemory& memory, const std::vector<const ShownTable*>& order,
                      const std::vector<ShownTable>& all, bool include_product_keys);

}  // namespace norvane
