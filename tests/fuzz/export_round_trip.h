// The property the readers' fuzzers share beyond "no crash": the tables a
// discovery found, exported as the window's Export Tables writes them
// (acpidump text, each table's bytes as ReadTableBytes gives them, an
// address once), read back as a dump, are the same tables: the same
// bytes at the same addresses, in the same order.  (The signature read
// back is the bytes' own, as the reader shows them.)
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "acpidump_file.h"
#include "discovery.h"
#include "phys_memory.h"
#include "table_details.h"
#include "table_export.h"

namespace norvane::fuzz {

// Tables whose Length is above max_length, and those after the first
// max_tables, are passed by (where every Length and entry is fuzzed, the
// whole tree would take megabytes of reads for each input).
inline void CheckExportRoundTrip(PhysMemory& memory, const std::vector<ShownTable>& tables,
                                 uint32_t max_length = UINT32_MAX, size_t max_tables = SIZE_MAX) {
  std::string text;
  std::vector<DumpTable> exported;
  std::set<uint64_t> seen;
  for (const ShownTable& t : tables) {
    if (exported.size() >= max_tables) break;
    if (t.address && !seen.insert(*t.address).second) continue;
    if (max_length != UINT32_MAX) {
      // The Length: the RSDP's at 20 from revision 2 on, every other's at 4.
      const bool rsdp = t.kind == TableKind::kRsdp;
      if (!t.address || (rsdp ? memory.ReadByte(*t.address + 15) >= 2 && memory.ReadDword(*t.address + 20) > max_length
                              : memory.ReadDword(*t.address + 4) > max_length))
        continue;
    }
    TableBytes bytes;
    std::string err;
    if (!ReadTableBytes(memory, t, tables, &bytes, &err)) {
      if (err.empty()) std::abort();
      continue;
    }
    DumpTable d;
    d.signature = DumpSignature(t, bytes.bytes);
    d.address = t.address.value_or(0);
    d.bytes = bytes.bytes;
    text += AcpidumpText(d.signature, d.address, d.bytes);
    exported.push_back(std::move(d));
  }
  if (exported.empty()) return;
  AcpiDump back;
  std::string err;
  if (!ParseAcpidumpText(text, "export.txt", &back, &err)) std::abort();
  if (back.tables.size() != exported.size()) std::abort();
  for (size_t i = 0; i < exported.size(); ++i) {
    const DumpTable& a = exported[i];
    const DumpTable& b = back.tables[i];
    if (a.bytes != b.bytes || a.address != b.address) std::abort();
  }
}

}  // namespace norvane::fuzz
