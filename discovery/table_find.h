// Find in Tables: one search over a whole machine: the namespace's paths
// and names, _HID and _CID values (as text and as EISA integers), the
// string literals of the AML, and every decoded field of every table, by
// name and value.  The index is made once; a search is a scan of one
// lower-cased text, fast enough to run at each keystroke.  Product keys
// (the MSDM's and SLIC's data) are never indexed.  Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode.h"
#include "discovery.h"
#include "machine_namespace.h"
#include "phys_memory.h"

namespace norvane {

// What a result is.
enum class FindKind { kObject, kHid, kString, kField };

struct FindResult {
  FindKind kind = FindKind::kObject;
  std::string table;   // "DSDT", "SSDT2", "FACP", "APIC2"
  std::string place;   // an object's path; a field with its offset: "X_DSDT at 0x008C"
  std::string text;    // what was matched: "\_SB.PCI0 (Device)", "PNP0A08 (0x080AD041)", "\"Intel\"", "X_DSDT: 0x...."
  std::optional<size_t> shown;   // the table in the tree's list
  uint32_t offset = 0;           // of the object, string or field in its table
  std::optional<size_t> row;     // a field's row in the table's decoded rows
  int aml_table = -1;            // index into MachineNamespace::tables, for AML places
};

// The most results one search gives.
inline constexpr size_t kMaxFindResults = 2000;

class FindIndex {
 public:
  // The namespace of the machine's DSDT and SSDTs.
  void AddNamespace(const MachineNamespace& machine);
  // One table's decoded rows: shown is its index in the tree's list, name
  // as results show it.  The rows of a table that holds a product key
  // give their field names only; secret rows nothing.
  void AddTable(size_t shown, const std::string& name, const decode::Decoded& decoded);

  // The entries whose text holds query, any case, in the order added: at
  // most max; *total (when given) gets how many there are in all.  An
  // empty query finds nothing.
  std::vector<FindResult> Search(std::string_view query, size_t max = kMaxFindResults,
                                 size_t* total = nullptr) const;

  size_t size() const { return entries_.size(); }

 private:
  void Add(FindResult r, std::string_view key);

  std::vector<FindResult> entries_;
  std::vector<size_t> starts_;  // where each entry's key starts in text_
  std::string text_;            // every key lower-cased, each followed by '\n'
};

// The names results give tables: the namespace's for the DSDT and SSDTs,
// else the signature, numbered in the tree's order where there are several
// ("APIC1", "APIC2").  One per entry of all; empty for an address listed
// before (the RSDT and XSDT both list it).
std::vector<std::string> FindTableNames(const std::vector<ShownTable>& all, const MachineNamespace& machine);

// The index of a machine: its namespace, and every table of all (each
// address once) read and decoded as the table window reads it.
FindIndex BuildFindIndex(PhysMemory& memory, const std::vector<ShownTable>& all,
                         const std::vector<MemoryRegion>& regions, const MachineNamespace& machine);

// One result as its copy line: TABLE TAB PLACE TAB TEXT, no line end.
std::string FindResultLine(const FindResult& r);

// The integer of an EISA ID's text ("PNP0A08" -> 0x080AD041), if it is one.
std::optional<uint32_t> EisaIdValue(std::string_view text);

}  // namespace norvane
