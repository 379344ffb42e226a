// Another machine's boot log from a file: the firmware's memory map in
// every form the kernel has printed it, and the lines of its table list.
#include "boot_log_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_fixtures.h"
#include "kernel_record.h"

namespace norvane {
namespace {

BootLog Parse(const std::string& text) {
  BootLog log;
  std::string err;
  EXPECT_TRUE(ParseBootLogText(text, "boot.txt", &log, &err)) << err;
  return log;
}

TEST(MemoryMapLine, EveryFormTheKernelPrints) {
  struct Case {
    const char* line;
    uint64_t first, last;
    const char* type;
    bool efi;
  } cases[] = {
      {"[    0.000000] BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] usable", 0, 0x9FBFF, "System RAM", false},
      {"BIOS-e820: [mem 0x000000007fee0000-0x000000007feeffff] ACPI data", 0x7FEE0000, 0x7FEEFFFF, "ACPI Tables",
       false},
      {"Jan 02 10:00:00 host kernel: BIOS-e820: [mem 0x000000007fef0000-0x000000007fefffff] ACPI NVS", 0x7FEF0000,
       0x7FEFFFFF, "ACPI Non-volatile Storage", false},
      {"BIOS-e820: [mem 0x00000000000f0000-0x00000000000fffff] reserved", 0xF0000, 0xFFFFF, "Reserved", false},
      {"BIOS-e820: [mem 0x0000000100000000-0x000000017fffffff] persistent (type 12)", 0x100000000, 0x17FFFFFFF,
       "Persistent Memory (legacy)", false},
      {"BIOS-e820: [mem 0x00000000000a0000-0x00000000000affff] unusable", 0xA0000, 0xAFFFF, "Unusable memory", false},
      {"BIOS-e820: [mem 0x00000000000b0000-0x00000000000bffff] type 20", 0xB0000, 0xBFFFF, "Unknown E820 type", false},
      // Before 3.7: the end excluded, the type in parentheses.
      {"[    0.000000]  BIOS-e820: 0000000000000000 - 000000000009fc00 (usable)", 0, 0x9FBFF, "System RAM", false},
      {"Mar  3 09:12:01 old kernel: [    0.000000]  BIOS-e820: 000000007fee0000 - 000000007fef0000 (ACPI data)",
       0x7FEE0000, 0x7FEEFFFF, "ACPI Tables", false},
      // UEFI, with efi=debug: names from 5.7 on, before, and numbers before 3.18.
      {"[    0.000000] efi: mem00: [Conventional|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] "
       "range=[0x0000000000000000-0x000000000009ffff] (0MB)",
       0, 0x9FFFF, "System RAM", true},
      {"efi: mem41: [ACPI Reclaim|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] "
       "range=[0x000000007fb7e000-0x000000007fb7efff] (0MB)",
       0x7FB7E000, 0x7FB7EFFF, "ACPI Tables", true},
      {"efi: mem42: [ACPI Memory NVS    |   |  |  |  |  |  |  |   |WB|WT|WC|UC] "
       "range=[0x000000007fb7f000-0x000000007fbfefff] (0MB)",
       0x7FB7F000, 0x7FBFEFFF, "ACPI Non-volatile Storage", true},
      {"efi: mem43: [Runtime Data|RUN|  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] "
       "range=[0x000000007fbff000-0x000000007fbfffff] (0MB)",
       0x7FBFF000, 0x7FBFFFFF, "Reserved", true},
      {"efi: mem07: type=7, attr=0xf, range=[0x0000000000100000-0x0000000000800000) (7MB)", 0x100000, 0x7FFFFF,
       "System RAM", true},
      {"efi: mem09: type=9, attr=0xf, range=[0x000000007fb7e000-0x000000007fb7f000) (0MB)", 0x7FB7E000, 0x7FB7EFFF,
       "ACPI Tables", true},
      {"efi: mem60: [type=16|attr=0x000000000000000f] range=[0x0000000080000000-0x000000008fffffff] (256MB)",
       0x80000000, 0x8FFFFFFF, "Reserved", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<MemoryMapLine> got = ParseMemoryMapLine(c.line);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->region.first, c.first);
    EXPECT_EQ(got->region.last, c.last);
    EXPECT_EQ(got->region.type, c.type);
    EXPECT_EQ(got->efi, c.efi);
  }
}

// Each UEFI memory type in the words of the map the kernel makes of it
// (its EFI stub's e820 types), from the type's number (before 3.18), its
// long name (before 5.7) and its short name.
TEST(MemoryMapLine, EveryEfiTypeInTheMapsWords) {
  struct Case {
    int number;
    const char* long_name;
    const char* short_name;
    const char* words;
  } cases[] = {
      {0, "Reserved", "Reserved", "Reserved"},
      {1, "Loader Code", "Loader Code", "System RAM"},
      {2, "Loader Data", "Loader Data", "System RAM"},
      {3, "Boot Code", "Boot Code", "System RAM"},
      {4, "Boot Data", "Boot Data", "System RAM"},
      {5, "Runtime Code", "Runtime Code", "Reserved"},
      {6, "Runtime Data", "Runtime Data", "Reserved"},
      {7, "Conventional Memory", "Conventional", "System RAM"},
      {8, "Unusable Memory", "Unusable", "Unusable memory"},
      {9, "ACPI Reclaim Memory", "ACPI Reclaim", "ACPI Tables"},
      {10, "ACPI Memory NVS", "ACPI Mem NVS", "ACPI Non-volatile Storage"},
      {11, "Memory Mapped I/O", "MMIO", "Reserved"},
      {12, "MMIO Port Space", "MMIO Port", "Reserved"},
      {13, "PAL Code", "PAL Code", "Reserved"},
      {14, "Persistent Memory", "Persistent", "Persistent Memory"},
      {15, "Unaccepted", "Unaccepted", "System RAM"},
      {16, nullptr, nullptr, "Reserved"},
      {255, nullptr, nullptr, "Reserved"},
  };
  const std::string range = " range=[0x0000000000100000-0x00000000001fffff] (1MB)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::vector<std::string> lines = {
        "efi: mem05: type=" + std::to_string(c.number) +
            ", attr=0xf, range=[0x0000000000100000-0x0000000000200000) (1MB)",
        "efi: mem05: [type=" + std::to_string(c.number) + "|attr=0x000000000000000f]" + range,
    };
    for (const char* name : {c.long_name, c.short_name}) {
      if (!name) continue;
      std::string padded = name;
      padded.resize(std::max<size_t>(padded.size(), 20), ' ');
      lines.push_back("efi: mem05: [" + padded + "|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC]" + range);
    }
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      const std::optional<MemoryMapLine> got = ParseMemoryMapLine(line);
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(got->efi);
      EXPECT_EQ(got->region.first, 0x100000u);
      EXPECT_EQ(got->region.last, 0x1FFFFFu);
      EXPECT_EQ(got->region.type, c.words);
    }
  }
}

// A line cut anywhere before the range closes is no map line: every
// prefix of whole lines of each form, up to the "]" or ")".
TEST(MemoryMapLine, ALineCutBeforeItsRangeClosesIsNone) {
  for (const std::string whole : {
           "efi: mem41: [ACPI Reclaim|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] "
           "range=[0x000000007fb7e000-0x000000007fb7efff] (0MB)",
           "efi: mem09: type=9, attr=0xf, range=[0x000000007fb7e000-0x000000007fb7f000) (0MB)",
           "efi: mem60: [type=16|attr=0x000000000000000f] range=[0x0000000080000000-0x000000008fffffff] (256MB)",
       }) {
    const size_t closed = whole.find_first_of("])", whole.find("range=[") + 7);
    ASSERT_NE(closed, std::string::npos);
    ASSERT_TRUE(ParseMemoryMapLine(whole).has_value()) << whole;
    ASSERT_TRUE(ParseMemoryMapLine(whole.substr(0, closed + 1)).has_value()) << whole;
    for (size_t n = 0; n <= closed; ++n)
      EXPECT_FALSE(ParseMemoryMapLine(whole.substr(0, n)).has_value()) << whole.substr(0, n);
  }
}

TEST(MemoryMapLine, OtherLinesAreNoMapLines) {
  for (const char* line : {
           "e820: update [mem 0x00000000-0x00000fff] usable ==> reserved",
           "reserve setup_data: [mem 0x000000007fee0000-0x000000007feeffff] ACPI data",
           "modified: [mem 0x0000000000000000-0x0000000000000fff] reserved",
           "XBIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] usable",
           "BIOS-e820: [mem 0x000000000009fbff-0x0000000000000000] usable",     // backwards
           "BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] sunny",      // no such type
           "BIOS-e820: [mem 0x00000000000000000-0x000000000009fbff] usable",    // 17 digits
           "BIOS-e820: 000000000009fc00 - 000000000009fc00 (usable)",           // empty
           "BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff",
           "efi: mem00: [Sunshine|   |WB] range=[0x0-0xfff] (0MB)",
           "efi: mem00: type=7, attr=0xf, range=[0x0000000000100000-0x0000000000100000) (0MB)",
           "efi: memmap: 0x7e6c8000-0x7e6cf17f",
       }) {
    EXPECT_FALSE(ParseMemoryMapLine(line).has_value()) << line;
  }
}

TEST(BootLogText, TheFirstE820BlockIsTheMapAndOnlyTheTableListLinesAreKept) {
  const std::vector<test::MachineTable> machine = test::TestMachine();
  // A journal of two boots, with the journal's prefix and a UEFI map as well.
  const std::string first = test::BootLogText(machine, std::string(test::kTestMachineE820) +
                                                          "efi: mem00: type=7, attr=0xf, range=[0x0-0x1000) (0MB)\n");
  const std::string text =
      "-- Journal begins at Mon 2024-01-01 10:00:00 CET. --\n" + first + "[    1.2] random: crng init done\n" +
      "-- Boot 3f1b --\nBIOS-e820: [mem 0x0000000000000000-0x000000000009ffff] reserved\n" + first;
  const BootLog log = Parse(text);
  EXPECT_EQ(log.map_from, "BIOS-e820");
  ASSERT_EQ(log.memory_map.size(), 5u);
  EXPECT_EQ(log.memory_map[3].type, "ACPI Tables");
  EXPECT_EQ(log.memory_map[3].first, 0x7FEE0000u);
  EXPECT_EQ(log.memory_map[4].type, "ACPI Non-volatile Storage");
  // The list as the kernel printed it, first boot first.
  const std::optional<KernelRecord> record = ParseKernelLog(log.table_lines);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->rsdp.address, 0xF6A10u);
  ASSERT_TRUE(record->root.has_value());
  EXPECT_EQ(record->root->address, 0x7FEE0100u);
  EXPECT_EQ(record->tables.size(), machine.size() - 2);
  EXPECT_EQ(log.table_lines.find("crng"), std::string::npos) << "only lines that name ACPI are kept";
}

TEST(BootLogText, ALineOfAnotherKindStillEndsTheTableList) {
  const std::vector<test::MachineTable> machine = test::TestMachine();
  std::string text = test::BootLogText(machine);
  // Lines after the APIC's that do not name ACPI end the list there, kept
  // or not: a later ACPI line must not join it.
  const size_t apic = text.find("ACPI: APIC");
  const size_t next = text.find('\n', apic) + 1;
  text.insert(next, "[    0.004650] x86/cpu: printed among them\n[    0.004651] and another\n");
  const std::optional<KernelRecord> record = ParseKernelLog(Parse(text).table_lines);
  ASSERT_TRUE(record.has_value());
  ASSERT_EQ(record->tables.size(), 4u);  // FACP, DSDT, FACS, APIC
  EXPECT_EQ(record->tables.back().signature, "APIC");
}

TEST(BootLogText, UefiMapWhereThereIsNoE820Map) {
  const BootLog log = Parse(
      "efi: mem00: [Boot Data   |   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x0000000000000000-0x0000000000000fff] (0MB)\r\n"
      "efi: mem01: [ACPI Reclaim|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x0000000000001000-0x0000000000001fff] (0MB)\r\n");
  EXPECT_EQ(log.map_from, "efi");
  ASSERT_EQ(log.memory_map.size(), 2u);
  EXPECT_EQ(log.memory_map[1].type, "ACPI Tables");
  EXPECT_FALSE(ParseKernelLog(log.table_lines).has_value());
}

TEST(BootLogText, ABinaryFileIsRefusedAndZeroBytesLaterArePassedBy) {
  BootLog log;
  std::string err;
  EXPECT_FALSE(ParseBootLogText(std::string("\x7f" "ELF\x02\x01") + std::string(1, '\0') + "\n", "boot.txt", &log, &err));
  EXPECT_EQ(err, "boot.txt line 1: a zero byte: this is not a boot log as dmesg or journalctl print it");
  // A syslog file that a crash left zero bytes in, then the next boot.
  const std::string text = "Jan  1 00:00:00 host kernel: Linux version 6.1.0\n"
                           "Jan  1 00:00:00 host kernel: ACPI: RSDP 0x00000000000F6A10" + std::string(40, '\0') +
                           "\n" + test::BootLogText(test::TestMachine());
  const BootLog read = Parse(text);
  const std::optional<KernelRecord> record = ParseKernelLog(read.table_lines);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->tables.size(), 8u);
}

TEST(BootLogText, BoundsHoldForEndlessInput) {
  // Endless lines are passed by; the map and the kept lines stay bounded.
  std::string text = std::string(100000, 'A') + "\n";
  for (size_t i = 0; i < kMaxMemoryMapEntries + 10; ++i)
    text += "BIOS-e820: [mem 0x0000000000000000-0x0000000000000fff] usable\n";
  const std::string acpi = "ACPI Error: " + std::string(1000, 'x') + "\n";
  for (size_t i = 0; i < (kMaxTableListBytes / acpi.size()) + 10; ++i) text += acpi;
  const BootLog log = Parse(text);
  EXPECT_EQ(log.memory_map.size(), kMaxMemoryMapEntries);
  EXPECT_LE(log.table_lines.size(), kMaxTableListBytes);
  EXPECT_EQ(log.table_lines.find(std::string(200, 'A')), std::string::npos);
}

}  // namespace
}  // namespace norvane
