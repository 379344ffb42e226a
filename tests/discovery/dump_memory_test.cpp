// An opened dump behind the seam: the discovery's tree, summary and status
// line from the dump and its boot log, the tables' bytes for the details,
// Save Table As and Export, and what a log of another machine gives.
#include "dump_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "aml_tables.h"
#include "command_line.h"
#include "discovery.h"
#include "dump_fixtures.h"
#include "table_details.h"

namespace norvane {
namespace {

using test::MachineTable;

// The tables of machine that are not RSDP, RSDT or XSDT: what acpidump
// prints where the kernel closes /dev/mem, in the order of sysfs.
std::vector<MachineTable> WithoutRoots(const std::vector<MachineTable>& machine) {
  std::vector<MachineTable> tables;
  for (const MachineTable& t : machine)
    if (t.signature != "RSDP" && t.signature != "RSDT" && t.signature != "XSDT") tables.push_back(t);
  return tables;
}

std::unique_ptr<DumpMemory> Dump(const std::string& text, const std::optional<std::string>& log = std::nullopt) {
  AcpiDump dump;
  std::string err;
  EXPECT_TRUE(ParseAcpidumpText(text, "acpi.txt", &dump, &err)) << err;
  std::optional<BootLog> boot;
  if (log) {
    boot.emplace();
    EXPECT_TRUE(ParseBootLogText(*log, "boot.txt", &*boot, &err)) << err;
  }
  return std::make_unique<DumpMemory>(std::move(dump), std::move(boot));
}

struct Shown {
  DiscoveryReport report;
  PlainTableTree tree;
  PlainSummary summary;
  std::string status;
};

Shown Discover(DumpMemory& memory) {
  Shown s;
  s.report = RunDiscovery(memory, s.tree, s.summary);
  s.status = StatusLine(memory.SourceName(), s.report);
  return s;
}

const ShownTable& Node(const Shown& s, const std::string& signature, int instance = 1) {
  for (const ShownTable& t : s.report.tables)
    if (t.signature == signature && --instance == 0) return t;
  ADD_FAILURE() << "no " << signature;
  return s.report.tables.front();
}

const std::vector<std::string> kRecordSummary = {
    "Signature:  RSD PTR ",          "Checksum:   ??h", "OEMID:      NVDUMP", "Revision:   02h",
    "RSDT Offset:????????h",         "Length:     00000024h",
    "XSDT Offset:000000007FEE0100h", "Extended:   ??h"};

TEST(DumpMemory, WithItsAddressesTheDumpIsWalkedAsMemory) {
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(machine));
  const Shown s = Discover(*memory);
  ASSERT_EQ(s.report.status, DiscoveryStatus::kOk);
  EXPECT_EQ(s.tree.Outline(), test::kTestMachineTree);
  EXPECT_EQ(s.summary.lines[2], "OEMID:      NVDUMP");
  EXPECT_EQ(s.summary.lines[6], "XSDT Offset:000000007FEE0100h");
  EXPECT_EQ(s.report.rsdp_source, RsdpSource::kDump);
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: each at the address it gives. No boot log: no memory map.");
  // The details read the dump's bytes; there is no memory map.
  EXPECT_EQ(DescribeTable(*memory, Node(s, "HPET"), s.report.tables, memory->MemoryRegions()),
            "HPET at 0x7FEE0400, 56 bytes (0x38), revision 1, checksum ok, OEM \"NVDUMP\" \"NVDMPTBL\" revision "
            "0x00000001, creator \"NVDC\" revision 0x00000001, outside the memory map");
  TableBytes bytes;
  std::string err;
  ASSERT_TRUE(ReadTableBytes(*memory, Node(s, "SSDT", 2), s.report.tables, &bytes, &err)) << err;
  EXPECT_EQ(bytes.bytes, machine[7].bytes);
  EXPECT_FALSE(bytes.from_kernel_copy);
}

TEST(DumpMemory, AnAcpi1RsdpShowsQuestionMarksForWhatItDoesNotHold) {
  // 20 bytes of RSDP: what memory would hold after them is not in the dump.
  std::vector<MachineTable> machine = {{"RSDP", 0xF59E0, test::Rsdp(0, 0x7FE1000, 0)},
                                       {"RSDT", 0x7FE1000, test::Root("RSDT", {0x7FE1100}, 4)},
                                       {"APIC", 0x7FE1100, test::Table("APIC", 0x2C)}};
  auto memory = Dump(test::DumpText(machine));
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.tree.Outline(), "ACPI Tables\n  RSDP:000f59e0\n  RSDT:07fe1000\n    APIC:07fe1100\n");
  EXPECT_EQ(s.summary.lines, (std::vector<std::string>{
                                 "Signature:  RSD PTR ", "Checksum:   " + std::string(1, "0123456789ABCDEF"[machine[0].bytes[8] >> 4]) +
                                     std::string(1, "0123456789ABCDEF"[machine[0].bytes[8] & 15]) + "h",
                                 "OEMID:      NVDUMP", "Revision:   00h", "RSDT Offset:07FE1000h",
                                 "Length:     ????????h", "XSDT Offset:????????????????h", "Extended:   ??h"}));
  EXPECT_EQ(s.report.failures.count, 0u) << "nothing past the RSDP is read";
}

// The test machine's tree where the RSDP is known from the boot log only:
// the kernel used the XSDT, so the RSDT's address is not known.
std::string LoggedTree() {
  return std::regex_replace(test::kTestMachineTree, std::regex("RSDT:00000000"), "RSDT:????????");
}

TEST(DumpMemory, EveryAddressZeroTakesTheBootLogsAddresses) {
  const std::vector<MachineTable> machine = test::TestMachine();
  // As most dumps are: no RSDP, RSDT or XSDT, every address 0; the SSDTs
  // told apart only by their order.
  auto memory = Dump(test::DumpText(WithoutRoots(machine), true),
                     std::string(test::kTestMachineE820) + test::BootLogText(machine));
  EXPECT_TRUE(memory->UsesBootLog()) << memory->BootLogProblem();
  const Shown s = Discover(*memory);
  ASSERT_EQ(s.report.status, DiscoveryStatus::kOk);
  EXPECT_EQ(s.tree.Outline(), LoggedTree());
  EXPECT_EQ(s.summary.lines, kRecordSummary);
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: 8 at the addresses in the boot log boot.txt. The memory map from "
            "boot.txt (its BIOS-e820 lines). The RSDP from the boot log boot.txt; the XSDT's 6 entries from the boot "
            "log boot.txt: 3 reads failed from 0xF6A10 on (not in the dump).");
  // Each SSDT's bytes are the dump's SSDT of the same place in the order.
  for (int i = 1; i <= 3; ++i) {
    TableBytes bytes;
    std::string err;
    ASSERT_TRUE(ReadTableBytes(*memory, Node(s, "SSDT", i), s.report.tables, &bytes, &err)) << err;
    EXPECT_EQ(bytes.bytes, machine[5 + i].bytes) << i;
  }
  // The log's memory map names the regions.
  EXPECT_EQ(DescribeTable(*memory, Node(s, "FACS"), s.report.tables, memory->MemoryRegions()),
            "FACS at 0x7FEF0000, 64 bytes (0x40), version 2, no checksum, in ACPI Non-volatile Storage");
  // The XSDT is listed by the log, but the dump does not hold it.
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(*memory, Node(s, "XSDT"), s.report.tables, &bytes, &err));
  EXPECT_EQ(err, "bytes 0x0-0x23 of XSDT at 0x7FEE0100 could not be read: failed (not in the dump), and not in "
                 "the dump acpi.txt");
}

// The boot log as kernels before 3.x printed it: "ACPI: XSDT 7FEE0100,
// 0054 (r1 ...)", the e820 map with its end excluded, no time stamps.
std::string OldBootLogText(const std::vector<MachineTable>& machine) {
  std::string log = " BIOS-e820: 0000000000000000 - 000000000009fc00 (usable)\n"
                    " BIOS-e820: 000000007fee0000 - 000000007fef0000 (ACPI data)\n"
                    " BIOS-e820: 000000007fef0000 - 000000007ff00000 (ACPI NVS)\n";
  char buf[200];
  for (const MachineTable& t : machine) {
    const std::vector<uint8_t>& b = t.bytes;
    if (t.signature == "RSDP") {
      std::snprintf(buf, sizeof buf, "ACPI: RSDP %08" PRIX64 ", %04zX (r%u %.6s)\n", t.address, b.size(), b[15],
                    reinterpret_cast<const char*>(b.data() + 9));
    } else if (t.signature == "FACS") {
      std::snprintf(buf, sizeof buf, "ACPI: FACS %08" PRIX64 ", %04zX\n", t.address, b.size());
    } else {
      std::snprintf(buf, sizeof buf, "ACPI: %s %08" PRIX64 ", %04zX (r%u %.6s %.8s %8X %.4s %8X)\n",
                    t.signature.c_str(), t.address, b.size(), b[8], reinterpret_cast<const char*>(b.data() + 10),
                    reinterpret_cast<const char*>(b.data() + 16), 1u, reinterpret_cast<const char*>(b.data() + 28), 1u);
    }
    log += buf;
  }
  return log + "Using ACPI (MADT) for SMP configuration information\n";
}

TEST(DumpMemory, BootLogsWithoutTimeStampsAndOfOlderKernels) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string dump = test::DumpText(WithoutRoots(machine), true);
  const std::string plain = std::regex_replace(std::string(test::kTestMachineE820) + test::BootLogText(machine),
                                               std::regex("\\[ *[0-9]+\\.[0-9]+\\] "), "");
  struct Case {
    const char* what;
    std::string log;
    size_t regions;
    size_t acpi_tables;  // the map's ACPI Tables entry
  } cases[] = {{"dmesg -t", plain, 5, 3}, {"an older kernel's", OldBootLogText(machine), 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = Dump(dump, c.log);
    ASSERT_TRUE(memory->UsesBootLog()) << memory->BootLogProblem();
    const std::vector<MemoryRegion> map = memory->MemoryRegions();
    ASSERT_EQ(map.size(), c.regions);
    EXPECT_EQ(map[c.acpi_tables].type, "ACPI Tables");
    EXPECT_EQ(map[c.acpi_tables].first, 0x7FEE0000u);
    EXPECT_EQ(map[c.acpi_tables].last, 0x7FEEFFFFu);
    EXPECT_EQ(Discover(*memory).tree.Outline(), LoggedTree());
  }
}

TEST(DumpMemory, TablesOfOneSignaturePairWithTheLinesOfTheirFields) {
  // acpidump prints the kernel's copies in their folder's order: the SSDTs
  // here come last, first and second of the kernel's three.
  const std::vector<MachineTable> machine = test::TestMachine();
  std::vector<MachineTable> dumped = WithoutRoots(machine);
  std::swap(dumped[4], dumped[6]);  // SSDT 3, 2, 1
  std::swap(dumped[5], dumped[6]);  // SSDT 3, 1, 2
  auto memory = Dump(test::DumpText(dumped, true), test::BootLogText(machine));
  ASSERT_TRUE(memory->UsesBootLog()) << memory->BootLogProblem();
  EXPECT_EQ(memory->AddressOf(4), 0x7FEE3000u);
  EXPECT_EQ(memory->AddressOf(5), 0x7FEE1000u);
  EXPECT_EQ(memory->AddressOf(6), 0x7FEE2000u);
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.tree.Outline(), LoggedTree());
  TableBytes bytes;
  std::string err;
  ASSERT_TRUE(ReadTableBytes(*memory, Node(s, "SSDT", 1), s.report.tables, &bytes, &err)) << err;
  EXPECT_EQ(bytes.bytes, machine[6].bytes);

  // Tables whose lines print the same fields pair in the order of both.
  std::vector<MachineTable> twins = machine;
  twins[7].bytes = test::Table("SSDT", 0x100, 2, 7);  // as long as the first, other bytes
  auto same = Dump(test::DumpText(WithoutRoots(twins), true), test::BootLogText(twins));
  ASSERT_TRUE(same->UsesBootLog()) << same->BootLogProblem();
  EXPECT_EQ(same->AddressOf(4), 0x7FEE1000u);
  EXPECT_EQ(same->AddressOf(5), 0x7FEE2000u);

  // A table that agrees with no line of its signature, where lines are left.
  std::vector<MachineTable> other = machine;
  std::vector<uint8_t>& id = other[7].bytes;
  std::memcpy(id.data() + 16, "OTHERTBL", 8);
  test::FixSum(id, 9, id.size());
  auto mismatch = Dump(test::DumpText(WithoutRoots(machine), true), test::BootLogText(other));
  EXPECT_FALSE(mismatch->UsesBootLog());
  EXPECT_EQ(mismatch->BootLogProblem(),
            "The boot log boot.txt does not match the dump: its SSDT is \"OTHERTBL\", the dump's \"NVDMPTBL\"; its "
            "addresses and memory map are not used.");
}

// The boot log as the oldest kernels printed it (2.6.21): "ACPI: XSDT @
// 0x7fee0100/0x0054 (v001 ...)".
std::string OldestBootLogText(const std::vector<MachineTable>& machine) {
  std::string log;
  char buf[200];
  for (const MachineTable& t : machine) {
    const std::vector<uint8_t>& b = t.bytes;
    if (t.signature == "RSDP") {
      std::snprintf(buf, sizeof buf, "ACPI: RSDP @ 0x%08" PRIx64 "/0x%04zx (v%03u %.6s)\n", t.address, b.size(), b[15],
                    reinterpret_cast<const char*>(b.data() + 9));
    } else if (t.signature == "FACS") {
      std::snprintf(buf, sizeof buf, "ACPI: FACS @ 0x%08" PRIx64 "/0x%04zx\n", t.address, b.size());
    } else {
      std::snprintf(buf, sizeof buf, "ACPI: %s @ 0x%08" PRIx64 "/0x%04zx (v%03u %.6s %.8s 0x%08x %.4s 0x%08x)\n",
                    t.signature.c_str(), t.address, b.size(), b[8], reinterpret_cast<const char*>(b.data() + 10),
                    reinterpret_cast<const char*>(b.data() + 16), 1u, reinterpret_cast<const char*>(b.data() + 28), 1u);
    }
    log += buf;
  }
  return log + "ACPI: PM-Timer IO Port: 0x408\n";
}

TEST(DumpMemory, BootLogsOfJournalctlAndOfTheOldestKernels) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string dump = test::DumpText(WithoutRoots(machine), true);
  const std::string dmesg = std::string(test::kTestMachineE820) + test::BootLogText(machine);
  struct Case {
    const char* what;
    std::string log;
    size_t regions;
  } cases[] = {
      {"journalctl -k", std::regex_replace(dmesg, std::regex("\\[ *[0-9]+\\.[0-9]+\\] "), "Dec 15 10:00:00 host kernel: "), 5},
      {"journalctl -k -o short-iso", std::regex_replace(dmesg, std::regex("\\[ *[0-9]+\\.[0-9]+\\] "),
                                                       "2023-12-15T10:00:00+0100 host.example.org kernel: "), 5},
      {"syslog's kern.log", std::regex_replace(dmesg, std::regex("(\\[ *[0-9]+\\.[0-9]+\\] )"),
                                               "Dec  5 10:00:00 host kernel: $1"), 5},
      {"2.6.21", OldestBootLogText(machine), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto memory = Dump(dump, c.log);
    ASSERT_TRUE(memory->UsesBootLog()) << memory->BootLogProblem();
    EXPECT_EQ(memory->MemoryRegions().size(), c.regions);
    EXPECT_EQ(Discover(*memory).tree.Outline(), LoggedTree());
  }
}

TEST(DumpMemory, RootTablesAtAddressZeroAreWalkedWhereTheLogPutsThem) {
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(machine, true), test::BootLogText(machine));
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.tree.Outline(), test::kTestMachineTree);
  EXPECT_EQ(s.summary.lines[1].substr(0, 12), "Checksum:   ") ;
  EXPECT_NE(s.summary.lines[1], "Checksum:   ??h") << "the summary is the dump's RSDP";
  EXPECT_EQ(s.report.failures.count, 0u);
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: 10 at the addresses in the boot log boot.txt. boot.txt holds no memory "
            "map (no BIOS-e820 or efi: mem lines).");
}

TEST(DumpMemory, WithoutALogTheTablesStandInTheDumpsOrder) {
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(WithoutRoots(machine), true));
  const Shown s = Discover(*memory);
  ASSERT_EQ(s.report.status, DiscoveryStatus::kOk);
  // The FACS and DSDT where the FACP points, the rest not known.
  EXPECT_EQ(s.tree.Outline(),
            "ACPI Tables\n"
            "  RSDP:????????\n"
            "  RSDT:????????\n"
            "  XSDT:????????????????\n"
            "    FACP:????????????????\n"
            "      FACS:000000007fef0000\n"
            "      DSDT:000000007fee4000\n"
            "    APIC:????????????????\n"
            "    SSDT:????????????????\n"
            "    SSDT:????????????????\n"
            "    SSDT:????????????????\n"
            "    HPET:????????????????\n");
  EXPECT_EQ(s.summary.lines, (std::vector<std::string>{"Signature:  RSD PTR ", "Checksum:   ??h", "OEMID:      ??????",
                                                       "Revision:   ??h", "RSDT Offset:????????h",
                                                       "Length:     ????????h", "XSDT Offset:????????????????h",
                                                       "Extended:   ??h"}));
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: the DSDT and FACS where its FACP points, 6 at addresses not known. No "
            "boot log: no memory map, and the tables stand in the dump's order.");
  const ShownTable& facp = Node(s, "FACP");
  EXPECT_FALSE(facp.address.has_value());
  EXPECT_EQ(Node(s, "DSDT").kind, TableKind::kDsdt);
  TableBytes bytes;
  std::string err;
  ASSERT_TRUE(ReadTableBytes(*memory, Node(s, "DSDT"), s.report.tables, &bytes, &err)) << err;
  EXPECT_EQ(bytes.bytes, machine[3].bytes);
  // A table whose address is not known: its bytes are the dump's, by its
  // place among the tables of its signature.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(ReadTableBytes(*memory, Node(s, "SSDT", i), s.report.tables, &bytes, &err)) << err;
    EXPECT_EQ(bytes.bytes, machine[5 + i].bytes) << i;
  }
  EXPECT_EQ(DescribeTable(*memory, facp, s.report.tables, memory->MemoryRegions()),
            "FACP, address not known, 268 bytes (0x10C), revision 5, checksum ok, OEM \"NVDUMP\" \"NVDMPTBL\" "
            "revision 0x00000001, creator \"NVDC\" revision 0x00000001");
  EXPECT_EQ(DescribeTable(*memory, Node(s, "XSDT"), s.report.tables, {}), "XSDT, address not known");
  EXPECT_FALSE(ReadTableBytes(*memory, Node(s, "RSDT"), s.report.tables, &bytes, &err));
  EXPECT_EQ(err, "the address of RSDT is not known");
  // The copies of the tables without an address are the dump's, by instance.
  std::vector<uint8_t> copy;
  ASSERT_TRUE(memory->KernelTableCopy("SSDT", 3, kMaxTableBytes, &copy, &err)) << err;
  EXPECT_EQ(copy, machine[8].bytes);
  EXPECT_FALSE(memory->KernelTableCopy("SSDT", 4, kMaxTableBytes, &copy, &err));
  EXPECT_EQ(err, "not in the dump acpi.txt");
  EXPECT_FALSE(memory->KernelTableCopy("DSDT", 1, kMaxTableBytes, &copy, &err))
      << "the DSDT lies at an address: a failed read there is not of it";
}

TEST(DumpMemory, WithoutALogTheDumpsRsdpGivesTheSummary) {
  // The RSDP and XSDT at 0 as well: the summary is the RSDP's; the tree
  // cannot walk the XSDT, whose entries' tables have no address.
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(machine, true));
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.summary.lines[2], "OEMID:      NVDUMP");
  EXPECT_EQ(s.summary.lines[6], "XSDT Offset:000000007FEE0100h");
  EXPECT_EQ(s.tree.Outline().rfind("ACPI Tables\n  RSDP:????????\n  RSDT:????????\n  XSDT:????????????????\n", 0),
            0u);
  EXPECT_EQ(s.report.tables.size(), 3u + 8u);
}

TEST(DumpMemory, ALogOfAnotherMachineIsNotUsed) {
  const std::vector<MachineTable> machine = test::TestMachine();
  std::vector<MachineTable> other = machine;
  other[3].bytes = test::Table("DSDT", 0x2000, 2);  // a DSDT of another length
  auto memory = Dump(test::DumpText(WithoutRoots(machine), true),
                     std::string(test::kTestMachineE820) + test::BootLogText(other));
  EXPECT_FALSE(memory->UsesBootLog());
  EXPECT_TRUE(memory->MemoryRegions().empty()) << "its memory map is not this machine's either";
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.tree.Outline().rfind("ACPI Tables\n  RSDP:????????\n  RSDT:????????\n  XSDT:????????????????\n", 0),
            0u);
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: the DSDT and FACS where its FACP points, 6 at addresses not known. The "
            "boot log boot.txt does not match the dump: its DSDT is 0x2000 bytes long, the dump's 0x1234; its "
            "addresses and memory map are not used.");
}

TEST(DumpMemory, ALogWhoseTableListRotatedAway) {
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(WithoutRoots(machine), true),
                     std::string(test::kTestMachineE820) + "[86400.1] ACPI: button: power pressed\n");
  EXPECT_FALSE(memory->UsesBootLog());
  EXPECT_EQ(memory->MemoryRegions().size(), 5u);
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.status,
            "Tables from the dump acpi.txt: the DSDT and FACS where its FACP points, 6 at addresses not known. The "
            "boot log boot.txt holds no table list (the kernel's log no longer held the boot's first lines when it "
            "was saved): the tables' addresses are not known. The memory map from boot.txt (its BIOS-e820 lines).");
}

// A table that nothing lists (loaded by AML after boot) has a node of its
// own, and its own bytes, wherever it stands in the dump.
TEST(DumpMemory, TablesNothingListsStandUnderNotListedAtBoot) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const MachineTable late = {"SSDT", 0x7FEF8000, test::Table("SSDT", 0x80, 2, 9)};
  std::vector<MachineTable> first_in_dump = WithoutRoots(machine);
  first_in_dump.insert(first_in_dump.begin(), late);  // before the SSDTs the log lists
  std::vector<MachineTable> with_addresses = machine;
  with_addresses.push_back(late);  // the dump's XSDT does not list it
  struct Case {
    const char* what;
    std::unique_ptr<DumpMemory> memory;
    const char* node;
  } cases[] = {
      {"a boot log that does not name it", Dump(test::DumpText(first_in_dump, true), test::BootLogText(machine)),
       "    SSDT:????????????????\n"},
      {"an XSDT that does not list it", Dump(test::DumpText(with_addresses)), "    SSDT:000000007fef8000\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown s = Discover(*c.memory);
    const std::string tree = s.tree.Outline();
    const std::string tail = std::string("  ") + kNotListedLabel + "\n" + c.node;
    ASSERT_GE(tree.size(), tail.size());
    EXPECT_EQ(tree.substr(tree.size() - tail.size()), tail) << tree;
    EXPECT_NE(s.status.find(" 1 table of the dump that no root table lists (loaded after boot?) stands under \"Not "
                            "listed at boot\": SSDT."),
              std::string::npos)
        << s.status;
    TableBytes bytes;
    std::string err;
    ASSERT_TRUE(ReadTableBytes(*c.memory, s.report.tables.back(), s.report.tables, &bytes, &err)) << err;
    EXPECT_EQ(bytes.bytes, late.bytes);
    // The tables that the root lists keep their own bytes.
    ASSERT_TRUE(ReadTableBytes(*c.memory, Node(s, "SSDT", 1), s.report.tables, &bytes, &err)) << err;
    EXPECT_EQ(bytes.bytes, machine[6].bytes);
  }
}

// A table larger than any table is read (a hostile dump): its details say
// so, not only that its address is not known.
TEST(DumpMemory, ATableOverTheLimitAtNoAddressSaysWhy) {
  AcpiDump dump;
  dump.name = "acpi.txt";
  std::vector<uint8_t> big = test::Table("SSDT", 0x30);
  big.resize(kMaxTableBytes + 1);
  big[4] = 0x01, big[5] = 0x00, big[6] = 0x00, big[7] = 0x01;  // its Length, 16 MiB + 1
  dump.tables.push_back({"SSDT", 0, std::move(big), "acpi.txt line 1"});
  DumpMemory memory(std::move(dump), std::nullopt);
  const Shown s = Discover(memory);
  const std::string why = "SSDT of the dump acpi.txt is 16777217 bytes, more than 16777216";
  EXPECT_EQ(DescribeTable(memory, Node(s, "SSDT"), s.report.tables, {}), "SSDT, address not known: " + why);
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(memory, Node(s, "SSDT"), s.report.tables, &bytes, &err));
  EXPECT_EQ(err, "the address of SSDT is not known, and " + why);
}

// A long list of tables is cut after four names: the status line names the
// first few, then how many more.
TEST(DumpMemory, ALongListOfTablesLeftOutNamesFourAndCountsTheRest) {
  std::vector<MachineTable> machine = test::TestMachine();
  std::vector<MachineTable> dumped = WithoutRoots(machine);
  for (int i = 0; i < 600; ++i)
    dumped.push_back({i % 2 ? "SSDT" : "OEMX", 0, test::Table(i % 2 ? "SSDT" : "OEMX", 0x40, 2, static_cast<uint8_t>(i))});
  auto memory = Dump(test::DumpText(dumped, true), test::BootLogText(machine));
  ASSERT_TRUE(memory->UsesBootLog()) << memory->BootLogProblem();
  const Shown s = Discover(*memory);
  EXPECT_NE(s.status.find(" 600 tables of the dump that no root table lists (loaded after boot?) stand under \"Not "
                          "listed at boot\": OEMX, SSDT, OEMX, SSDT and 596 more."),
            std::string::npos)
      << s.status;
  EXPECT_LT(s.status.size(), 1000u);
}

TEST(DumpMemory, ThreeHundredSsdts) {
  // A FACP and 300 SSDTs, their addresses in the dump, in a boot log, or nowhere.
  std::vector<MachineTable> machine = {{"RSDP", 0xF6A10, test::Rsdp(2, 0, 0x7F000000)}, {"XSDT", 0x7F000000, {}},
                                       {"FACP", 0x7F001000, test::Facp(0, 0)}};
  std::vector<uint64_t> entries = {0x7F001000};
  for (int i = 0; i < 300; ++i) {
    entries.push_back(0x7F100000 + 0x100 * static_cast<uint64_t>(i));
    machine.push_back({"SSDT", entries.back(), test::Table("SSDT", 0x30, 2, static_cast<uint8_t>(i))});
  }
  machine[1].bytes = test::Root("XSDT", entries, 8);
  const std::string note =
      " The tree lists the first 100 of 301 tables, as it lists at most 100 entries of a root table.";
  struct Case {
    const char* what;
    std::unique_ptr<DumpMemory> memory;
  } cases[] = {{"the dump's addresses", Dump(test::DumpText(machine))},
               {"the boot log's", Dump(test::DumpText(WithoutRoots(machine), true), test::BootLogText(machine))},
               {"none", Dump(test::DumpText(WithoutRoots(machine), true))}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown s = Discover(*c.memory);
    EXPECT_EQ(s.tree.size(), 1u + 3u + kMaxTableEntries);
    EXPECT_NE(s.status.find(note), std::string::npos) << s.status;
  }
}

TEST(DumpMemory, IaslIsOfferedEveryOneOfThreeHundredSsdts) {
  // As above: the tree lists 100 root entries; iasl is given every other
  // SSDT whether or not the tree lists it.
  std::vector<MachineTable> machine = {{"RSDP", 0xF6A10, test::Rsdp(2, 0, 0x7F000000)}, {"XSDT", 0x7F000000, {}},
                                       {"FACP", 0x7F001000, test::Facp(0, 0)}};
  std::vector<uint64_t> entries = {0x7F001000};
  std::vector<std::vector<uint8_t>> ssdts;
  for (int i = 0; i < 300; ++i) {
    entries.push_back(0x7F100000 + 0x100 * static_cast<uint64_t>(i));
    ssdts.push_back(test::Table("SSDT", 0x30, 2, static_cast<uint8_t>(i)));
    ssdts.back()[40] = static_cast<uint8_t>(0x80 + (i >> 8));  // each its own bytes
    machine.push_back({"SSDT", entries.back(), ssdts.back()});
  }
  machine[1].bytes = test::Root("XSDT", entries, 8);
  std::vector<MachineTable> with_a_lost_entry = machine;
  std::vector<uint64_t> lost = entries;
  lost.insert(lost.begin() + 200, 0x7F900000);  // no table there
  with_a_lost_entry[1].bytes = test::Root("XSDT", lost, 8);
  struct Case {
    const char* what;
    std::unique_ptr<DumpMemory> memory;
    const char* left_out;
  } cases[] = {
      {"the dump's addresses", Dump(test::DumpText(with_a_lost_entry)),
       "the table at 0x7F900000 (entry 201 of XSDT at 0x7F000000): its signature could not be read"},
      {"the boot log's", Dump(test::DumpText(WithoutRoots(machine), true), test::BootLogText(machine)), nullptr},
      {"none", Dump(test::DumpText(WithoutRoots(machine), true)), nullptr}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown s = Discover(*c.memory);
    ASSERT_LT(s.report.tables.size(), 300u);
    // From the first SSDT's window, and from the last the tree lists.
    for (int shown : {1, 99}) {
      SCOPED_TRACE(shown);
      const OtherAml aml = OtherAmlTables(*c.memory, Node(s, "SSDT", shown), s.report.tables);
      std::vector<std::vector<uint8_t>> others = ssdts;
      others.erase(others.begin() + (shown - 1));
      ASSERT_EQ(aml.tables.size(), 299u);
      for (size_t i = 0; i < 299; ++i) EXPECT_EQ(aml.tables[i].bytes, others[i]) << i;
      if (c.left_out) {
        EXPECT_EQ(aml.left_out, std::vector<std::string>{c.left_out});
      } else {
        EXPECT_TRUE(aml.left_out.empty()) << aml.left_out.front();
      }
      EXPECT_EQ(aml.tables[249].label, std::string(c.what) == "none" ? "SSDT251" : "SSDT:7f10fa00");
      EXPECT_EQ(aml.tables[249].title,
                std::string(c.what) == "none" ? "SSDT251 (its address is not known)" : "SSDT at 0x7F10FA00");
    }
  }
}

TEST(DumpMemory, IaslIsGivenAtMostAThousandOtherTablesTheRestNamed) {
  std::vector<MachineTable> machine = {{"FACP", 0, test::Facp(0, 0)}};
  for (int i = 0; i < 1003; ++i) {
    machine.push_back({"SSDT", 0, test::Table("SSDT", 0x30, 2, static_cast<uint8_t>(i))});
    machine.back().bytes[40] = static_cast<uint8_t>(0x80 + (i >> 8));
  }
  const std::unique_ptr<DumpMemory> memory = Dump(test::DumpText(machine, true));
  const Shown s = Discover(*memory);
  const OtherAml aml = OtherAmlTables(*memory, Node(s, "SSDT"), s.report.tables);
  ASSERT_EQ(aml.tables.size(), kMaxExternalAmlTables);
  EXPECT_EQ(aml.tables.back().bytes, machine[1001].bytes);
  EXPECT_EQ(aml.left_out, (std::vector<std::string>{
                              "SSDT1002 (its address is not known): iasl is given at most 1000 other tables",
                              "SSDT1003 (its address is not known): iasl is given at most 1000 other tables"}));
}

TEST(DumpMemory, ReadsOutsideTheDumpFailAndSaySo) {
  const std::vector<MachineTable> machine = test::TestMachine();
  auto memory = Dump(test::DumpText(machine));
  uint8_t b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int error = 0;
  uint64_t failed_at = 0;
  // The HPET's last 4 bytes and 4 past it.
  EXPECT_FALSE(memory->ReadBlock(0x7FEE0400 + 0x34, b, 8, &error, &failed_at));
  EXPECT_EQ(error, ENODATA);
  EXPECT_EQ(failed_at, 0x7FEE0438u);
  EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 8), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>(machine[9].bytes.begin() + 0x34, machine[9].bytes.end()));
  EXPECT_EQ(ReadFailureText(memory->Failures()), "1 read failed from 0x7FEE0438 on (not in the dump)");
  EXPECT_EQ(memory->ReadDword(UINT64_MAX - 1), 0u) << "past the end of the address space";
  // Two tables side by side read as one run.
  std::vector<uint8_t> both(0x38 + 0x100);
  auto two = Dump(AcpidumpText("HPET", 0x1000, machine[9].bytes) + AcpidumpText("SSDT", 0x1038, machine[6].bytes));
  ASSERT_TRUE(two->ReadBlock(0x1000, both.data(), both.size(), &error, &failed_at));
  EXPECT_TRUE(std::equal(machine[6].bytes.begin(), machine[6].bytes.end(), both.begin() + 0x38));
}

TEST(DumpMemory, OverlappingTablesReadAsTheOneThatStartsLast) {
  // A table of 0x100 bytes with one of 0x38 inside it, from 0x20 on.
  const std::vector<uint8_t> big = test::Table("SSDT", 0x100, 2, 1), inner = test::Table("HPET", 0x38);
  auto memory = Dump(AcpidumpText("SSDT", 0x1000, big) + AcpidumpText("HPET", 0x1020, inner));
  std::vector<uint8_t> got(0x100);
  ASSERT_TRUE(memory->ReadBlock(0x1000, got.data(), got.size(), nullptr, nullptr));
  std::vector<uint8_t> want = big;
  std::copy(inner.begin(), inner.end(), want.begin() + 0x20);
  EXPECT_EQ(got, want);
  // Past the inner table's end, the outer one again.
  uint8_t b[4];
  ASSERT_TRUE(memory->ReadBlock(0x10F0, b, 4, nullptr, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>(big.begin() + 0xF0, big.begin() + 0xF4));
}

TEST(DumpMemory, AnAddressThatRunsPastTheEndOfTheAddressSpaceIsNone) {
  const std::vector<uint8_t> apic = test::Table("APIC", 0x2C);
  auto memory = Dump(AcpidumpText("APIC", 0xFFFFFFFFFFFFFFF0, apic) + AcpidumpText("HPET", 0x1000, test::Table("HPET", 0x38)));
  EXPECT_FALSE(memory->AddressOf(0).has_value());
  EXPECT_EQ(memory->AddressOf(1), 0x1000u);
  uint8_t b[0x10];
  EXPECT_FALSE(memory->ReadBlock(0xFFFFFFFFFFFFFFF0, b, sizeof b, nullptr, nullptr));
  const Shown s = Discover(*memory);
  EXPECT_EQ(s.tree.Outline(), "ACPI Tables\n  RSDP:????????\n  RSDT:????????\n  XSDT:????????????????\n"
                              "    APIC:????????????????\n    HPET:0000000000001000\n");
}

TEST(DumpMemory, OpenDumpFailsWithoutChangingAnything) {
  std::string err;
  EXPECT_EQ(OpenDump("/nonexistent/acpi.txt", "", &err), nullptr);
  EXPECT_EQ(err, "/nonexistent/acpi.txt: No such file or directory");
  std::string pattern = ::testing::TempDir() + "norvane-open-dump-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
  const std::string dir = pattern;
  std::ofstream(dir + "/acpi.txt") << test::DumpText(test::TestMachine(), true);
  EXPECT_EQ(OpenDump(dir + "/acpi.txt", dir + "/none.txt", &err), nullptr) << "a log that cannot be read";
  EXPECT_EQ(err, dir + "/none.txt: No such file or directory");
  std::ofstream(dir + "/boot.txt") << test::BootLogText(test::TestMachine());
  std::unique_ptr<DumpMemory> memory = OpenDump(dir + "/acpi.txt", dir + "/boot.txt", &err);
  ASSERT_NE(memory, nullptr) << err;
  EXPECT_TRUE(memory->UsesBootLog());
  EXPECT_EQ(memory->SourceName(), "the dump " + dir + "/acpi.txt");
  std::filesystem::remove_all(dir);
}

// --help, -h and --version are asked for, whatever else the line names;
// after "--" they are file names.
TEST(CommandLine, HelpAndVersion) {
  struct Case {
    std::vector<const char*> args;
    bool help, version;
    std::string dump;
  } const cases[] = {
      {{"--help"}, true, false, ""},          {{"-h"}, true, false, ""},
      {{"--version"}, false, true, ""},       {{"acpi.txt", "--version"}, false, true, "acpi.txt"},
      {{"a", "b", "c", "--help"}, true, false, "a"}, {{"--", "--help"}, false, false, "--help"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"norvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine line;
    std::string err;
    SCOPED_TRACE(c.args.back());
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &err)) << err;
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.version, c.version);
    EXPECT_EQ(line.dump, c.dump);
  }
  EXPECT_EQ(VersionLine("1.01"), "Norvane 1.01\n");
}

TEST(CommandLine, ZeroOneOrTwoPaths) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::string dump, boot_log, error;
  } cases[] = {
      {{}, true, "", "", ""},
      {{"acpi.txt"}, true, "acpi.txt", "", ""},
      {{"acpi.txt", "boot.txt"}, true, "acpi.txt", "boot.txt", ""},
      {{"--", "-acpi.txt"}, true, "-acpi.txt", "", ""},
      {{"a", "b", "c"}, false, "", "", "norvane: 3 files named; at most two: the dump and its boot log\n"},
      {{"--helper"}, false, "", "",
       "norvane: unknown option \"--helper\" (a file whose name starts with \"-\" goes after \"--\")\n"},
      {{"acpi.txt", "-v"}, false, "", "",
       "norvane: unknown option \"-v\" (a file whose name starts with \"-\" goes after \"--\")\n"},
      {{"-"}, false, "", "", "norvane: unknown option \"-\" (a file whose name starts with \"-\" goes after \"--\")\n"},
      {{""}, false, "", "", "norvane: an empty file name\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"norvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine line;
    line.dump = "untouched";
    std::string err;
    const bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &err);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(line.dump, c.dump);
      EXPECT_EQ(line.boot_log, c.boot_log);
    } else {
      EXPECT_EQ(err, c.error + kCommandLineUsage);
      EXPECT_EQ(line.dump, "untouched");
    }
  }
}

}  // namespace
}  // namespace norvane
