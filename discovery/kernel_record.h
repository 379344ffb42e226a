// The kernel's own record of the firmware tables: the table list that the
// kernel prints to its boot log while it takes over ACPI, as in
//
//   ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )
//   ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)
//   ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)
//   ACPI: DSDT 0x0000000007FDF040 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)
//   ACPI: FACS 0x0000000007FDF000 000040
//   ...
//   ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]
//
// or in the older forms table_line.h names.  The discovery falls back on
// it where physical memory is closed.  The text is
// untrusted: any bytes, any length; parsing is linear in its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table_line.h"

namespace norvane {

// One table line of the list.
struct RecordTable {
  // As printed, trailing blanks removed; control bytes and bytes above
  // 0x7E shown as FirmwareText shows them.  The kernel prints four
  // characters, so a zero byte shows as a blank.
  std::string signature;
  uint64_t address = 0;
  uint32_t length = 0;
  // The header fields in the parentheses, when the line has them (the
  // FACS line has none; the RSDP line has the revision and OEM ID alone).
  std::optional<uint8_t> revision;
  std::string oem_id;        // six characters as printed, blanks kept
  std::string oem_table_id;  // eight characters as printed, blanks kept
  std::optional<uint32_t> oem_revision;
  std::string creator_id;    // four characters as printed, blanks kept
  std::optional<uint32_t> creator_revision;
  // A FACS or DSDT line that the kernel printed right after a FACP line
  // (or after another such line): the tables that FACP names.
  bool facp_child = false;
  // A "... table override, new table: 0x..." line: the address the kernel
  // took the table from instead.  address stays the one the root lists;
  // length and the header fields are those of the replacing table's line
  // when the kernel printed it right after.
  std::optional<uint64_t> replaced_by;
};

// Bounds on what one record keeps.
inline constexpr size_t kMaxRecordTables = 400;  // the root and the tables
inline constexpr size_t kMaxRecordOverrides = 16;
inline constexpr size_t kMaxOverrideBytes = 200;

struct KernelRecord {
  // The RSDP line.
  RecordTable rsdp;
  // The root table the kernel used: signature "XSDT" or "RSDT".
  std::optional<RecordTable> root;
  // The tables after the root line, in the log's order, FACP children
  // included (marked facp_child).  Lines with an address in kernel virtual
  // space (tables loaded later) are not here.
  std::vector<RecordTable> tables;
  // "ACPI: Table Upgrade: ..." and "... table override ..." lines met in
  // the list, as printed (bounded): an initrd replaced or added tables.
  std::vector<std::string> overrides;

  // The root's entries as the record gives them: the tables without the
  // FACP children, at most max of them.
  std::vector<RecordTable> RootEntries(size_t max) const;
  // The table line at address, when there is one (the first such line;
  // the RSDP line, then the root, then the tables).
  const RecordTable* TableAt(uint64_t address) const;
  // The FACS and DSDT lines printed after the last FACP among the root's
  // entries, in the order printed.
  std::vector<RecordTable> FacpChildren() const;
};

// The list in a boot log (TableListBlock): from its first whole RSDP line,
// through table lines and ACPICA warning and error lines ("ACPI Warning:",
// "ACPI BIOS Error (bug):", ...), up to the first line of any other kind
// (the "ACPI: Reserving ..." block, a second RSDP line, a line cut short,
// anything else).  The text is a log as dmesg or journalctl -k saves it,
// or the list's lines alone (BootLogMessage: time and host prefixes, "\r"
// line ends), with "\xNN" escapes as /dev/kmsg writes them.  A table line
// right after "Table Upgrade: install" names a table from the initrd,
// which the root does not list: it is skipped.  nullopt when the text
// holds no whole RSDP line.
std::optional<KernelRecord> ParseKernelLog(std::string_view text);

}  // namespace norvane
