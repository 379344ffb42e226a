// Reads arbitrary bytes as the boot log of the test machine, whose dump
// (every address 0, no root tables) is opened with it, and runs the
// discovery and the details of every table.  Whatever the log holds: its
// memory map stays bounded and in the program's words, the lines kept for
// the table list stay bounded, the discovery finishes with a bounded tree
// and a status line, and what it found round-trips through the export
// (export_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "boot_log_file.h"
#include "discovery.h"
#include "dump_fixtures.h"
#include "dump_memory.h"
#include "export_round_trip.h"
#include "kernel_record.h"
#include "table_details.h"

namespace {

const std::set<std::string> kWords = {"System RAM", "Reserved", "ACPI Tables", "ACPI Non-volatile Storage",
                                      "Unusable memory", "Soft Reserved", "Persistent Memory",
                                      "Persistent Memory (legacy)", "Unknown E820 type"};

const norvane::AcpiDump& Dump() {
  static const norvane::AcpiDump dump = [] {
    std::string text;
    for (const norvane::test::MachineTable& t : norvane::test::TestMachine())
      if (t.signature != "RSDP" && t.signature != "XSDT") text += norvane::AcpidumpText(t.signature, 0, t.bytes);
    norvane::AcpiDump d;
    std::string err;
    if (!norvane::ParseAcpidumpText(text, "acpi.txt", &d, &err)) std::abort();
    return d;
  }();
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  norvane::BootLog log;
  std::string err;
  if (!norvane::ParseBootLogText(text, "boot.txt", &log, &err)) {
    if (err.empty()) std::abort();
    return 0;
  }
  if (log.memory_map.size() > norvane::kMaxMemoryMapEntries) std::abort();
  if (log.table_lines.size() > norvane::kMaxTableListBytes) std::abort();
  for (const norvane::MemoryRegion& r : log.memory_map)
    if (r.first > r.last || !kWords.count(r.type)) std::abort();
  if (log.memory_map.empty() != log.map_from.empty()) std::abort();

  norvane::DumpMemory memory(Dump(), log);
  norvane::PlainTableTree tree;
  norvane::PlainSummary summary;
  const norvane::DiscoveryReport report = norvane::RunDiscovery(memory, tree, summary);
  if (tree.size() > 1 + 1 + 2 * (1 + norvane::kMaxTableEntries + 2)) std::abort();
  if (report.status != norvane::DiscoveryStatus::kOk || summary.lines.size() != 8) std::abort();
  if (!memory.UsesBootLog() && !memory.MemoryRegions().empty() && memory.BootLogProblem().find("not match") !=
                                                                         std::string::npos)
    std::abort();  // the map of another machine's log is never used
  (void)norvane::StatusLine(memory.SourceName(), report);
  for (const norvane::ShownTable& t : report.tables)
    (void)norvane::DescribeTable(memory, t, report.tables, memory.MemoryRegions());
  norvane::fuzz::CheckExportRoundTrip(memory, report.tables);
  return 0;
}
