// The fault machine, compiled from ASL with iasl at test time
// (tests/expected/fault-machine/make-dump) and opened as a dump with its
// boot log: Boot Log Findings and Find in Tables over it, and the log's
// ACPICA lines beside what ACPICA's acpiexec prints for the same tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot_log_findings.h"
#include "dump_memory.h"
#include "machine_namespace.h"
#include "table_find.h"
#include "table_tree.h"

namespace norvane {
namespace {

const std::string kDir = NORVANE_FAULT_MACHINE_DIR;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-fault-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct FaultMachine {
  TempDir dir;
  std::string tables;
  std::unique_ptr<DumpMemory> memory;
  DiscoveryReport report;
  PlainTableTree tree;
  PlainSummary summary;
  MachineNamespace ns;

  explicit FaultMachine(bool with_log = true) {
    tables = dir.path() + "/tables";
    const std::string make = "'" + kDir + "/make-dump' '" + tables + "'";
    if (std::system(make.c_str()) != 0) {
      ADD_FAILURE() << "make-dump failed (is iasl installed?)";
      return;
    }
    std::string err;
    memory = OpenDump(tables, with_log ? kDir + "/dmesg.txt" : "", &err);
    if (!memory) {
      ADD_FAILURE() << err;
      return;
    }
    report = RunDiscovery(*memory, tree, summary);
    ns = ReadMachineNamespace(*memory, report.tables);
  }
};

TEST(FaultMachine, BootLogFindings) {
  const FaultMachine m;
  ASSERT_TRUE(m.memory);
  ASSERT_TRUE(m.memory->MachineBootLog()) << m.memory->BootLogProblem();
  EXPECT_TRUE(m.memory->UsesBootLog()) << m.memory->BootLogProblem();
  ASSERT_EQ(m.ns.tables.size(), 3u);
  const std::string got =
      FindingsCopyText(BootLogFindings(m.memory->MachineBootLog()->acpi_lines, m.ns, m.report.tables));
  EXPECT_EQ(got, ReadText(kDir + "/findings.txt"));
}

TEST(FaultMachine, WithoutBootLog) {
  const FaultMachine m(false);
  ASSERT_TRUE(m.memory);
  EXPECT_EQ(m.memory->MachineBootLog(), nullptr);
  EXPECT_EQ(FindingsCopyText(NamespaceFindings(m.ns)), ReadText(kDir + "/namespace-findings.txt"));
}

TEST(FaultMachine, FindInTables) {
  const FaultMachine m;
  ASSERT_TRUE(m.memory);
  const FindIndex index = BuildFindIndex(*m.memory, m.report.tables, m.memory->MemoryRegions(), m.ns);
  auto lines = [&](std::string_view q) {
    std::vector<std::string> out;
    for (const FindResult& r : index.Search(q)) out.push_back(FindResultLine(r));
    return out;
  };
  EXPECT_EQ(lines("pnp0a08"), (std::vector<std::string>{"DSDT\t\\_SB.PCI0._HID\t_HID PNP0A08 (0x080AD041)"}));
  EXPECT_EQ(lines("0x030AD041"), (std::vector<std::string>{"DSDT\t\\_SB.PCI0._CID\t_CID PNP0A03 (0x030AD041)"}));
  EXPECT_EQ(lines("NVFT0001"), (std::vector<std::string>{"DSDT\t\\_SB.DEV1._HID\t_HID \"NVFT0001\"",
                                                         "DSDT\t\\_SB.DEV1\t\"NVFT0001\""}));
  EXPECT_EQ(lines("rp05 power"), (std::vector<std::string>{"SSDT2\t\\_SB.PCI0.RP05\t\"RP05 power\""}));
  // Both definitions of the method defined twice, and the FACP's GPE0 rows.
  EXPECT_EQ(lines("_s0w"), (std::vector<std::string>{"DSDT\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)",
                                                     "SSDT2\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)"}));
  const std::vector<std::string> gpe0 = lines("GPE0_BLK_LEN");
  ASSERT_EQ(gpe0.size(), 1u);
  EXPECT_EQ(gpe0[0].substr(0, gpe0[0].find(": ")), "FACP\tGPE0_BLK_LEN at 0x005C\tGPE0_BLK_LEN");
}

// What ACPICA's complaint says, as the findings read it.
std::string Said(const AcpiLogLine& l) {
  return std::to_string(static_cast<int>(l.kind)) + " " + l.status + " " + l.path + " " + l.fadt_field;
}

// The log's lines that acpiexec can print (the names, the methods, the
// FADT) are what acpiexec prints for the same tables, run as the kernel
// runs them (the EC's _REG, then GDEV); the checksum, OpRegion and
// firmware-bug lines come from the kernel alone.  acpiexec refuses a table
// whose checksum is wrong, so it gets SSDT1 with its checksum right.
TEST(FaultMachine, LogLinesAreAcpicasOwn) {
  const FaultMachine m;
  ASSERT_TRUE(m.memory);
  const std::string fix = "cd '" + m.tables +
                          "' && b=$(od -An -tu1 -j9 -N1 ssdt1.dat | tr -d ' ') && "
                          "printf \"\\\\$(printf %o $(((b + 255) % 256)))\" | dd of=ssdt1.dat bs=1 seek=9 "
                          "conv=notrunc 2>/dev/null && acpiexec -di -b 'execute \\_SB.PCI0.LPCB.EC0._REG 3 1; "
                          "execute \\_SB.GDEV' facp.dat dsdt.dat ssdt1.dat ssdt2.dat >acpiexec.txt 2>&1";
  ASSERT_EQ(std::system(fix.c_str()), 0) << "acpiexec (acpica-tools) did not run";
  std::multiset<std::string> theirs, ours;
  std::istringstream out(ReadText(m.tables + "/acpiexec.txt"));
  std::string line;
  std::set<std::string> seen;
  while (std::getline(out, line)) {
    // acpiexec runs the EC's _REG itself when it installs its handlers; the
    // kernel does once.
    if (!seen.insert(line).second) continue;
    if (const auto l = ParseAcpiLogLine(line)) theirs.insert(Said(*l));
  }
  for (const AcpiLogEntry& e : m.memory->MachineBootLog()->acpi_lines) {
    const AcpiLogKind k = e.what.kind;
    if (k == AcpiLogKind::kChecksum || k == AcpiLogKind::kOpRegion || k == AcpiLogKind::kFirmwareBug) continue;
    ours.insert(Said(e.what));
  }
  EXPECT_EQ(ours.size(), 7u);
  EXPECT_EQ(ours, theirs);
}

// A Scope on a path that only a later table defines (SSDT1's Scope
// (\_SB.FOO), SSDT2's Device (FOO)): acpiexec's complaint about it, read
// as a boot log's line, and the namespace's own finding say that the
// Scope came first and was skipped, and where the path is defined.
TEST(FaultMachine, ScopeBeforeTheTableThatDefinesItsPath) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> asl = {
      {"dsdt", "DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"EARLYDSD\", 1) { Name (\\DUMY, Zero) }\n"},
      {"ssdt1", "DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"EARLY\", 1) {\n"
                "  External (\\_SB.FOO, DeviceObj)\n"
                "  Scope (\\_SB.FOO) { Name (INNR, One) Device (SUB0) { Name (_ADR, 2) } }\n}\n"},
      {"ssdt2", "DefinitionBlock (\"\", \"SSDT\", 2, \"NVTEST\", \"LATER\", 1) {\n"
                "  Scope (\\_SB) { Device (FOO) { Name (_HID, \"NVRN0002\") Name (INNR, 3) } }\n}\n"}};
  MachineNamespace m;
  std::vector<ShownTable> all;
  for (const auto& [name, text] : asl) {
    std::ofstream(dir.path() + "/" + name + ".asl") << text;
    const std::string compile = "cd '" + dir.path() + "' && iasl -p " + name + " " + name + ".asl >/dev/null 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << name;
    std::ifstream in(dir.path() + "/" + name + ".aml", std::ios::binary);
    MachineNamespace::Table t;
    t.shown = m.tables.size();
    t.name = name == "dsdt" ? "DSDT" : name == "ssdt1" ? "SSDT1" : "SSDT2";
    t.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    m.tables.push_back(std::move(t));
    ShownTable shown;
    shown.signature = name == "dsdt" ? "DSDT" : "SSDT";
    all.push_back(shown);
  }
  m.ns = ReadNamespaceOf(m.tables);
  const std::string run = "cd '" + dir.path() +
                          "' && acpiexec -di -b 'namespace' dsdt.aml ssdt1.aml ssdt2.aml </dev/null >acpiexec.txt 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << "acpiexec (acpica-tools) did not run";
  std::vector<AcpiLogEntry> lines;
  std::istringstream out(ReadText(dir.path() + "/acpiexec.txt"));
  std::string line;
  for (size_t n = 1; std::getline(out, line); ++n)
    if (auto l = ParseAcpiLogLine(line); l && l->status == "AE_NOT_FOUND" && !l->path.empty())
      lines.push_back(AcpiLogEntry{n, line, *l});
  ASSERT_EQ(lines.size(), 1u) << ReadText(dir.path() + "/acpiexec.txt");
  EXPECT_EQ(lines[0].what.path, "\\_SB.FOO");
  const std::vector<BootLogFinding> found = BootLogFindings(lines, m, all);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(FindingLine(found[0]),
            std::to_string(lines[0].line) +
                "\tAE_NOT_FOUND\t\\_SB.FOO\tSSDT1 0x0034, SSDT1 0x0040, SSDT2 0x002B\tSSDT1 opens Scope (\\_SB.FOO) "
                "with \\_SB.FOO.INNR in it, and SSDT2 at 0x002B defines it only after that; the kernel skipped the "
                "Scope and all it holds.");
  EXPECT_EQ(FindingsCopyText(NamespaceFindings(m)),
            "\tAE_NOT_FOUND\t\\_SB.FOO\tSSDT1 0x0034, SSDT1 0x0040, SSDT2 0x002B\tSSDT1 at 0x0034 opens a Scope on "
            "it with \\_SB.FOO.INNR in it before SSDT2 at 0x002B defines it; the kernel skips the Scope and all it "
            "holds with AE_NOT_FOUND.\n");
}

}  // namespace
}  // namespace norvane
