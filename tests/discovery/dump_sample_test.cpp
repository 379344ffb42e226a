// The sample machine opened as a dump: its own tables as acpidump text
// (made by check-acpixtract from the memory image, the program's
// AcpidumpText) must give the tree and summary of the memory image; the
// same tables with every address 0 must give them with the machine's boot
// log (tests/discovery/dump/sample-boot.txt: the list as tests/e2e plays
// it, and the firmware's e820 map); without the log, the dump's own order.
//
// Paths: NORVANE_DUMP_SAMPLE (the text with addresses), NORVANE_SAMPLE_IMAGE,
// NORVANE_SOURCE_DIR, given by the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "discovery.h"
#include "dump_memory.h"
#include "table_details.h"
#include "tree_export.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kSource = NORVANE_SOURCE_DIR;
const std::string kBootLog = kSource + "/tests/discovery/dump/sample-boot.txt";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The summary of the memory image, where the dump holds what memory holds:
// nothing past the ACPI 1.0 RSDP's 20 bytes.
std::vector<std::string> SampleSummary() {
  std::vector<std::string> lines = Lines(ReadText(kSource + "/tests/expected/sample-summary.txt"));
  lines[5] = "Length:     ????????h";
  lines[6] = "XSDT Offset:????????????????h";
  lines[7] = "Extended:   ??h";
  return lines;
}

// The summary from the boot log's RSDP line (as tests/e2e has it).
const std::vector<std::string> kRecordSummary = {
    "Signature:  RSD PTR ",  "Checksum:   ??h",       "OEMID:      BOCHS ",           "Revision:   00h",
    "RSDT Offset:07FE1FA2h", "Length:     ????????h", "XSDT Offset:????????????????h", "Extended:   ??h"};

class SampleDump : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = ReadText(NORVANE_DUMP_SAMPLE);
    ASSERT_NE(text_.find("DSDT @ 0x0000000007FDF040\n"), std::string::npos) << NORVANE_DUMP_SAMPLE;
    // A directory of each test's own: ctest runs the cases side by side.
    std::string pattern = ::testing::TempDir() + "norvane-sample-dump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The dump with every address 0, as acpidump prints it where /dev/mem is
  // closed; without the RSDP and RSDT, as most real dumps are.
  std::string Zeroed(bool keep_roots) const {
    std::string text = std::regex_replace(text_, std::regex("\n([^ \n][^\n]*) @ 0x[0-9A-F]+\n"), "\n$1 @ 0x0000000000000000\n");
    text = std::regex_replace(text, std::regex("^RSDP @ 0x[0-9A-F]+\n"), "RSDP @ 0x0000000000000000\n");
    if (!keep_roots) {
      for (const char* root : {"RSDP", "RSDT"}) {
        const size_t at = text.find(std::string(root) + " @ ");
        text.erase(at, text.find("\n\n", at) + 2 - at);
      }
    }
    return text;
  }

  struct Opened {
    std::unique_ptr<DumpMemory> memory;
    PlainTableTree tree;
    PlainSummary summary;
    DiscoveryReport report;
  };

  Opened Open(const std::string& text, const std::string& log) {
    Opened o;
    const std::string path = dir_ + "/acpi.txt";
    std::ofstream(path, std::ios::binary) << text;
    std::string err;
    o.memory = OpenDump(path, log, &err);
    if (!o.memory) {
      ADD_FAILURE() << err;  // an empty dump stands in, so that the checks fail rather than crash
      o.memory = std::make_unique<DumpMemory>(AcpiDump{}, std::nullopt);
      return o;
    }
    o.report = RunDiscovery(*o.memory, o.tree, o.summary);
    return o;
  }

  std::string text_;
  std::string dir_;
};

TEST_F(SampleDump, WithAddressesTheTreeAndSummaryOfTheMemoryImage) {
  const Opened o = Open(text_, "");
  EXPECT_EQ(FormatTree(o.tree), ReadText(kSource + "/tests/expected/sample-tree.txt"));
  EXPECT_EQ(o.summary.lines, SampleSummary());
  EXPECT_EQ(StatusLine(o.memory->SourceName(), o.report),
            "Tables from the dump " + dir_ + "/acpi.txt: each at the address it gives. No boot log: no memory map.");
  // Each table's details as the memory image gives them.
  std::vector<std::string> details;
  for (const ShownTable& t : o.report.tables) details.push_back(DescribeTable(*o.memory, t, o.report.tables, {}));
  std::vector<std::string> expected = Lines(ReadText(kSource + "/tests/discovery/acpica/sample-details.txt"));
  std::sort(details.begin(), details.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(details, expected);
}

TEST_F(SampleDump, EveryAddressZeroWithTheBootLogGivesTheSameTree) {
  const Opened o = Open(Zeroed(true), kBootLog);
  ASSERT_TRUE(o.memory->UsesBootLog()) << o.memory->BootLogProblem();
  EXPECT_EQ(FormatTree(o.tree), ReadText(kSource + "/tests/expected/sample-tree.txt"));
  EXPECT_EQ(o.summary.lines, SampleSummary());
  EXPECT_EQ(o.report.failures.count, 0u);
}

TEST_F(SampleDump, AsMostDumpsAreWithTheBootLog) {
  const Opened o = Open(Zeroed(false), kBootLog);
  ASSERT_TRUE(o.memory->UsesBootLog()) << o.memory->BootLogProblem();
  EXPECT_EQ(FormatTree(o.tree), ReadText(kSource + "/tests/expected/sample-tree.txt"));
  EXPECT_EQ(o.summary.lines, kRecordSummary);
  EXPECT_EQ(StatusLine(o.memory->SourceName(), o.report),
            "Tables from the dump " + dir_ + "/acpi.txt: 12 at the addresses in the boot log " + kBootLog +
                ". The memory map from " + kBootLog + " (its BIOS-e820 lines). The RSDP from the boot log " +
                kBootLog + "; the RSDT's 10 entries from the boot log " + kBootLog +
                ": 3 reads failed from 0xF59E0 on (not in the dump).");
  // The details: the dump's bytes, the log's map.
  const auto dsdt = std::find_if(o.report.tables.begin(), o.report.tables.end(),
                                 [](const ShownTable& t) { return t.signature == "DSDT"; });
  ASSERT_NE(dsdt, o.report.tables.end());
  EXPECT_EQ(DescribeTable(*o.memory, *dsdt, o.report.tables, o.memory->MemoryRegions()),
            "DSDT at 0x07FDF040, 9525 bytes (0x2535), revision 1, checksum ok, OEM \"BOCHS \" \"BXPC    \" revision "
            "0x00000001, creator \"BXPC\" revision 0x00000001, in Reserved");
}

TEST_F(SampleDump, EveryTableReadsAsFromTheMemoryImage) {
  // What Save Table As and Export read from the dump is what memory holds.
  const Opened o = Open(Zeroed(false), kBootLog);
  std::ifstream image(NORVANE_SAMPLE_IMAGE, std::ios::binary);
  ASSERT_TRUE(image.good());
  size_t read = 0;
  for (const ShownTable& t : o.report.tables) {
    TableBytes bytes;
    std::string err;
    if (t.kind == TableKind::kRsdp || t.kind == TableKind::kRsdt) continue;  // not in this dump
    ASSERT_TRUE(ReadTableBytes(*o.memory, t, o.report.tables, &bytes, &err)) << err;
    std::vector<uint8_t> memory(bytes.bytes.size());
    image.seekg(static_cast<std::streamoff>(*t.address));
    image.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
    EXPECT_EQ(bytes.bytes, memory) << t.signature;
    ++read;
  }
  EXPECT_EQ(read, 12u);
}

TEST_F(SampleDump, WithoutABootLogTheDumpsOrder) {
  const Opened o = Open(Zeroed(false), "");
  EXPECT_EQ(FormatTree(o.tree),
            "-ACPI Tables\n"
            "   RSDP:????????\n"
            "   RSDT:????????\n"
            "  -XSDT:????????????????\n"
            "    -FACP:????????????????\n"
            "       FACS:0000000007fdf000\n"
            "       DSDT:0000000007fdf040\n"
            "     APIC:????????????????\n"
            "     HPET:????????????????\n"
            "     SRAT:????????????????\n"
            "     SLIT:????????????????\n"
            "     MCFG:????????????????\n"
            "     DMAR:????????????????\n"
            "     SSDT:????????????????\n"
            "     NFIT:????????????????\n"
            "     WAET:????????????????\n");
  // Every table's bytes still come from the dump, for Save Table As and Export.
  size_t read = 0;
  for (const ShownTable& t : o.report.tables) {
    TableBytes bytes;
    std::string err;
    if (ReadTableBytes(*o.memory, t, o.report.tables, &bytes, &err)) ++read;
  }
  EXPECT_EQ(read, 12u);
}

TEST_F(SampleDump, ALogOfAnotherMachineIsNotUsed) {
  // The same log with the DSDT's length changed: another firmware.
  const std::string log = std::regex_replace(ReadText(kBootLog), std::regex("DSDT 0x0000000007FDF040 002535"),
                                             "DSDT 0x0000000007FDF040 002536");
  const std::string path = dir_ + "/other-boot.txt";
  std::ofstream(path) << log;
  const Opened o = Open(Zeroed(false), path);
  EXPECT_FALSE(o.memory->UsesBootLog());
  EXPECT_NE(StatusLine(o.memory->SourceName(), o.report)
                .find("The boot log " + path +
                      " does not match the dump: its DSDT is 0x2536 bytes long, the dump's 0x2535; its addresses "
                      "and memory map are not used."),
            std::string::npos);
  EXPECT_EQ(FormatTree(o.tree).substr(0, 16), "-ACPI Tables\n   ");
  EXPECT_NE(FormatTree(o.tree).find("XSDT:????????????????"), std::string::npos);
}

}  // namespace
}  // namespace norvane
