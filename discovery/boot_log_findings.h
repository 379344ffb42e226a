// Boot Log Findings: the kernel's ACPI complaints of a boot log, each tied
// to the tables and objects it concerns (the namespace that the machine's
// DSDT and SSDTs define, the FACP's fields), with one sentence on what the
// kernel did about it.  Without a boot log, what the namespace itself
// shows: names defined twice, and Scope or External paths that nothing
// defines.  Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot_log_file.h"
#include "discovery.h"
#include "machine_namespace.h"

namespace norvane {

// A place a finding concerns: an object's definition in a DSDT or SSDT, or
// a field of another table (the FACP).
struct FindingPlace {
  std::string table;                 // "DSDT", "SSDT3", "FACP"
  uint32_t offset = 0;               // of the definition or the field
  std::string what;                  // the object's path, or the field's name
  int aml_table = -1;                // index into MachineNamespace::tables; -1 outside them
  bool field = false;                // a field of the table's decoded rows, not an object
  std::optional<size_t> shown;       // the table in the tree's list, where known
};

struct BootLogFinding {
  size_t log_line = 0;      // 1-based; 0 for a finding of the namespace alone
  std::string kind;         // "AE_NOT_FOUND", ..., "checksum", "fadt", "opregion", "firmware-bug"
  std::string path;         // the object, absolute where it could be made so; may be empty
  std::vector<FindingPlace> places;
  std::string explanation;  // one sentence
  std::string message;      // the log's line, without its prefixes; empty without one
};

// The findings of the log's complaints (BootLog::acpi_lines), in the log's
// order.  machine is the machine's namespace; all the tree's tables (for
// the FACP and to find each table's node).
std::vector<BootLogFinding> BootLogFindings(const std::vector<AcpiLogEntry>& lines, const MachineNamespace& machine,
                                            const std::vector<ShownTable>& all);

// This machine's complaints as the kernel's record gives them
// (PhysMemory::KernelComplaints: "POSITION\tMESSAGE" lines), each read
// again: at most kMaxAcpiLogEntries, LOGLINE the record's position; lines of
// any other form are passed by.
std::vector<AcpiLogEntry> RecordComplaints(std::string_view lines);

// Without a boot log: names defined twice and Scope/External paths that
// nothing defines, in tree order.
std::vector<BootLogFinding> NamespaceFindings(const MachineNamespace& machine);

// The places, as the TABLES column: "SSDT2 0x01A4, DSDT 0x2F10",
// "FACP 0x005C GPE0_BLK_LEN, FACP 0x00DC X_GPE0_BLK".
std::string PlacesText(const std::vector<FindingPlace>& places);

// One finding as its copy line: LOGLINE TAB KIND TAB PATH TAB TABLES TAB
// EXPLANATION (LOGLINE empty for a finding of the namespace alone), no
// line end.
std::string FindingLine(const BootLogFinding& f);
// Every finding, one line each ending in '\n'.
std::string FindingsCopyText(const std::vector<BootLogFinding>& findings);

// A name path as the kernel prints it now: each segment's trailing
// underscores dropped ("\_SB_.PCI0.EC0_" -> "\_SB.PCI0.EC0"), prefixes kept.
std::string KernelFormPath(std::string_view printed);

}  // namespace norvane
