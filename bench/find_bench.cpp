// Find in Tables and Boot Log Findings on a typical laptop (bench/aml_laptop.h:
// a DSDT and 18 SSDTs made by iasl at bench time, about 6,000 objects)
// with the decoded fields of its other tables:
//   - BM_FindIndex: the index made when the window opens;
//   - BM_FindKeystroke: one search as the user types, each iteration the
//     next keystroke of a few queries (paths, a _HID, its EISA integer, a
//     string, a field name, a value);
//   - BM_BootLogFindings16MiB: a 16 MiB boot log read (its ACPICA lines
//     kept) and its findings tied to the namespace; the same for a log of
//     nothing but complaints (a GPE storm), which keeps the first 20,000.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "aml_laptop.h"
#include "boot_log_findings.h"
#include "decode.h"
#include "dump_fixtures.h"
#include "machine_namespace.h"
#include "table_find.h"

namespace norvane::bench {
namespace {

struct Machine {
  MachineNamespace ns;
  std::vector<std::pair<std::string, decode::Decoded>> others;
  bool ok = false;
};

const Machine& Laptop() {
  static const Machine m = [] {
    Machine out;
    const LaptopTables t = MakeLaptop();
    if (t.tables.size() != 19) return out;
    for (size_t i = 0; i < t.tables.size(); ++i)
      out.ns.tables.push_back({i, i ? "SSDT" + std::to_string(i) : std::string("DSDT"), t.tables[i]});
    out.ns.ns = ReadNamespaceOf(out.ns.tables);
    RemoveLaptop(t);
    // The other tables of a laptop: an FADT, MADT, HPET, MCFG, and 20 more.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {
        {"FACP", test::Facp(0x7FEF0000, 0x7FEE4000)},
        {"APIC", test::Table("APIC", 0x15C, 5)},
        {"HPET", test::Table("HPET", 0x38)},
        {"MCFG", test::Table("MCFG", 0x3C)},
    };
    for (int i = 0; i < 20; ++i) tables.push_back({"OEM" + std::to_string(i % 10), test::Table("UEFI", 0x100, 1, 7)});
    for (const auto& [name, bytes] : tables) out.others.push_back({name, decode::DecodeTable(bytes, decode::Layout::kTable, {})});
    for (size_t i = 0; i < out.ns.tables.size(); ++i)
      out.others.push_back({out.ns.tables[i].name, decode::DecodeTable(out.ns.tables[i].bytes, decode::Layout::kTable, {})});
    out.ok = true;
    return out;
  }();
  return m;
}

FindIndex MakeIndex(const Machine& m) {
  FindIndex index;
  index.AddNamespace(m.ns);
  for (size_t i = 0; i < m.others.size(); ++i) index.AddTable(i, m.others[i].first, m.others[i].second);
  return index;
}

void BM_FindIndex(benchmark::State& state) {
  const Machine& m = Laptop();
  if (!m.ok) return state.SkipWithError("iasl could not compile the laptop's tables");
  size_t entries = 0;
  for (auto _ : state) {
    FindIndex index = MakeIndex(m);
    entries = index.size();
    benchmark::DoNotOptimize(index);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["objects"] = static_cast<double>(m.ns.ns.objects.size());
}
BENCHMARK(BM_FindIndex)->Unit(benchmark::kMillisecond);

void BM_FindKeystroke(benchmark::State& state) {
  const Machine& m = Laptop();
  if (!m.ok) return state.SkipWithError("iasl could not compile the laptop's tables");
  const FindIndex index = MakeIndex(m);
  std::vector<std::string> keystrokes;
  for (const std::string query : {"\\_SB.PCI0.D05.M003", "PNP0C09", "0x090CD041", "method 4", "OEM Table ID",
                                  "LAPSSD07", "FE000500", "x_dsdt"})
    for (size_t n = 1; n <= query.size(); ++n) keystrokes.push_back(query.substr(0, n));
  size_t k = 0, results = 0;
  for (auto _ : state) {
    size_t total = 0;
    const std::vector<FindResult> found = index.Search(keystrokes[k], kMaxFindResults, &total);
    benchmark::DoNotOptimize(found.data());
    results += found.size();
    k = (k + 1) % keystrokes.size();
  }
  state.counters["keystrokes"] = static_cast<double>(keystrokes.size());
  state.counters["results_per_keystroke"] =
      benchmark::Counter(static_cast<double>(results), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindKeystroke)->Unit(benchmark::kMillisecond);

// A boot log of size bytes: the kernel's ordinary lines, and every
// complaint_every-th line one of ACPICA's about the laptop's names.
std::string Log(size_t size, size_t complaint_every) {
  static const char* const kOrdinary[] = {
      "usb 1-1: new high-speed USB device number 2 using xhci_hcd",
      "pci 0000:00:1f.3: [8086:51c8] type 00 class 0x040380",
      "EXT4-fs (nvme0n1p2): mounted filesystem with ordered data mode. Quota mode: none.",
      "iwlwifi 0000:00:14.3: loaded firmware version 72.daa05125.0 so-a0-gf-a0-72.ucode op_mode iwlmvm",
      "ACPI: \\_SB_.PCI0.GP17.XHC1: New power resource",
  };
  static const char* const kComplaints[] = {
      "ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.D05.HS14], AE_NOT_FOUND (20230628/psargs-330)",
      "ACPI Error: Aborting method \\_SB.PCI0.D05.M003 due to previous error (AE_NOT_FOUND) (20230628/psparse-529)",
      "ACPI BIOS Error (bug): Failure creating named object [\\_SB.PCI0.E01.M004], AE_ALREADY_EXISTS (20230628/dswload2-326)",
      "ACPI BIOS Error (bug): Could not resolve symbol [^^D07.M001], AE_NOT_FOUND (20230628/psargs-330)",
      "ACPI Error: Aborting method \\_SB.PCI0.D07.M002 due to previous error (AE_NOT_FOUND) (20230628/psparse-529)",
      "ACPI BIOS Error (bug): AE_AML_BUFFER_LIMIT, Field [FA00] at bit offset/length 64/32 exceeds size of target Buffer (64 bits) (20230628/dsopcode-198)",
      "ACPI Warning: SystemIO range 0x0000000000000428-0x000000000000042F conflicts with OpRegion 0x0000000000000400-0x000000000000047F (\\_SB.PCI0.D05.RD05) (20230628/utaddress-204)",
      "ACPI Error: No handler for Region [RD09] (00000000a1b2c3d4) [EmbeddedControl] (20230628/evregion-131)",
      "ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20230628/tbfadt-615)",
  };
  std::string log;
  log.reserve(size + 256);
  char stamp[32];
  for (size_t n = 0; log.size() < size; ++n) {
    std::snprintf(stamp, sizeof stamp, "[%5zu.%06zu] ", n / 1000, n % 1000 * 997);
    log += stamp;
    log += n % complaint_every == 0 ? kComplaints[(n / complaint_every) % std::size(kComplaints)]
                                    : kOrdinary[n % std::size(kOrdinary)];
    log += '\n';
  }
  return log;
}

void BootLogFindingsOf(benchmark::State& state, size_t complaint_every) {
  const Machine& m = Laptop();
  if (!m.ok) return state.SkipWithError("iasl could not compile the laptop's tables");
  const std::string log = Log(size_t{16} << 20, complaint_every);
  const std::vector<ShownTable> none;
  size_t findings = 0;
  for (auto _ : state) {
    BootLog parsed;
    std::string err;
    if (!ParseBootLogText(log, "dmesg.txt", &parsed, &err)) return state.SkipWithError(err.c_str());
    const std::vector<BootLogFinding> found = BootLogFindings(parsed.acpi_lines, m.ns, none);
    findings = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["MiB"] = static_cast<double>(log.size()) / (1 << 20);
}

void BM_BootLogFindings16MiB(benchmark::State& state) { BootLogFindingsOf(state, 25); }
BENCHMARK(BM_BootLogFindings16MiB)->Unit(benchmark::kMillisecond);

void BM_BootLogFindings16MiBStorm(benchmark::State& state) { BootLogFindingsOf(state, 1); }
BENCHMARK(BM_BootLogFindings16MiBStorm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane::bench

BENCHMARK_MAIN();
