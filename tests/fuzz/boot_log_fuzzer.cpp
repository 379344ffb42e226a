// Reads arbitrary bytes as the boot log of the test machine, whose dump
// (every address 0, no root tables) is opened with it, and runs the
// discovery and the details of every table.  Whatever the log holds: its
// memory map stays bounded and in the program's words, the lines kept for
// the table list stay bounded, the discovery finishes with a bounded tree
// and a status line, and what it found round-trips through the export
// (export_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "boot_log_file.h"
#include "boot_log_findings.h"
#include "table_find.h"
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

// A namespace as the reader gives one: a device, a method, a method
// defined twice, a device under If, a Scope nothing defines, a region.
const norvane::MachineNamespace& Namespace() {
  static const norvane::MachineNamespace m = [] {
    norvane::MachineNamespace n;
    for (const char* name : {"DSDT", "SSDT1"}) {
      n.tables.push_back({n.tables.size(), name, std::vector<uint8_t>(40, 1)});
      n.ns.tables.push_back({name, "", 0, 0, {}});
    }
    auto add = [&](const char* path, norvane::aml::ObjectType type, int table, uint32_t offset) {
      norvane::aml::Object o;
      o.path = path;
      const std::string p = path;
      o.name = p.substr(p.rfind('.') == std::string::npos ? 1 : p.rfind('.') + 1);
      o.type = type;
      o.table = table;
      o.offset = offset;
      n.ns.objects.push_back(o);
      return n.ns.objects.size() - 1;
    };
    using T = norvane::aml::ObjectType;
    add("\\_SB.PCI0", T::kDevice, 0, 0x20);
    add("\\_SB.PCI0.EC0", T::kDevice, 0, 0x30);
    add("\\_SB.PCI0.EC0.ECOR", T::kRegion, 0, 0x38);
    const size_t first = add("\\_SB.PCI0.EC0._REG", T::kMethod, 0, 0x40);
    const size_t again = add("\\_SB.PCI0.EC0._REG", T::kMethod, 1, 0x24);
    n.ns.objects[again].refused = true;
    n.ns.objects[again].duplicate_of = first;
    n.ns.objects[add("\\_SB.DEV1", T::kDevice, 0, 0x80)].condition = norvane::aml::Condition::kIf;
    n.ns.objects[add("\\_SB.PCI0.XHC", T::kScope, 1, 0x30)].undefined = true;
    add("\\_SB.PCI0.XHC.HS01", T::kDevice, 1, 0x38);
    add("\\PMIO", T::kRegion, 0, 0x10);
    norvane::aml::Reference r;
    r.written = "^XHC.HS14";
    r.resolved = "\\_SB.PCI0.XHC.HS14";
    r.method = "\\_SB.PCI0.EC0._REG";
    r.table = 0;
    n.ns.references.push_back(r);
    return n;
  }();
  return m;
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
  if (log.acpi_lines.size() > norvane::kMaxAcpiLogEntries) std::abort();
  size_t last_line = 0;
  for (const norvane::AcpiLogEntry& e : log.acpi_lines) {
    if (e.line <= last_line || e.message.size() > norvane::kMaxAcpiLogMessageBytes) std::abort();
    last_line = e.line;
    if (e.message.size() < norvane::kMaxAcpiLogMessageBytes) {
      const auto again = norvane::ParseAcpiLogLine(e.message);
      if (!again || again->kind != e.what.kind || again->path != e.what.path || again->status != e.what.status)
        std::abort();
    }
  }

  // The same bytes as the record's complaints of this machine.
  for (const norvane::AcpiLogEntry& e : norvane::RecordComplaints(text)) {
    if (e.line == 0 || e.message.size() > norvane::kMaxAcpiLogMessageBytes || !norvane::ParseAcpiLogLine(e.message))
      std::abort();
  }

  const std::vector<norvane::ShownTable> none;
  const std::vector<norvane::BootLogFinding> findings =
      norvane::BootLogFindings(log.acpi_lines, Namespace(), none);
  if (findings.size() != log.acpi_lines.size()) std::abort();
  for (size_t i = 0; i < findings.size(); ++i) {
    const norvane::BootLogFinding& f = findings[i];
    if (f.log_line != log.acpi_lines[i].line || f.kind.empty() || f.explanation.empty() || f.places.size() > 6)
      std::abort();
    for (const norvane::FindingPlace& p : f.places)
      if (p.aml_table >= 2 || (p.aml_table >= 0 && p.shown != static_cast<size_t>(p.aml_table))) std::abort();
    const std::string line = norvane::FindingLine(f);
    if (line.find('\n') != std::string::npos) std::abort();
  }

  // The log's first line as a search over the namespace and its strings
  // (the log itself as one of them): bounded, every result holding it.
  {
    norvane::MachineNamespace ns = Namespace();
    norvane::aml::StringLiteral literal;
    literal.text = std::string(text.substr(0, 4096));
    literal.table = 0;
    ns.ns.strings.push_back(literal);
    norvane::FindIndex index;
    index.AddNamespace(ns);
    const std::string_view query = text.substr(0, std::min<size_t>(text.find('\n'), 64));
    size_t total = 0;
    const std::vector<norvane::FindResult> found = index.Search(query, 8, &total);
    if (found.size() > 8 || found.size() > total || total > index.size()) std::abort();
    if (query.empty() && total != 0) std::abort();
    auto lower = [](std::string_view v) {
      std::string l(v);
      for (char& c : l) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      return l;
    };
    for (const norvane::FindResult& r : found) {
      if (norvane::FindResultLine(r).find('\n') != std::string::npos) std::abort();
      if (lower(r.text).find(lower(query)) == std::string::npos) std::abort();
    }
  }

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
