#include "discovery.h"

#include <gtest/gtest.h>

#include <functional>

#include "expected_texts.h"
#include "fake_memory.h"

namespace norvane {
namespace {

using test::BuildExampleMachine;
using test::FakeMemory;
using test::FirmwareBuilder;

TEST(Discovery, ExampleMachineGivesTheExampleTreeAndSummary) {
  FakeMemory m;
  BuildExampleMachine(m);
  PlainTableTree tree;
  PlainSummary summary;
  summary.AddLine("Memo1");

  ASSERT_EQ(RunDiscovery(m, tree, summary), DiscoveryStatus::kOk);

  EXPECT_EQ(tree.Outline(), test::ExampleOutline());
  EXPECT_EQ(summary.lines, test::ExampleSummaryLines());
}

TEST(Discovery, ReadsFollowTheScanPattern) {
  FakeMemory m;
  BuildExampleMachine(m);
  m.PutText(0xF0040, "RSD xxxx");  // a first half alone costs one more read
  PlainTableTree tree;
  PlainSummary summary;
  EXPECT_EQ(FindSignature(m, kBiosAreaStart, kBiosAreaEnd, kRsdpSignature), 0xF6A10u);
  EXPECT_EQ(m.dword_reads, (0xF6A10u - 0xF0000u) / 4 + 1 + 1 + 1);
  EXPECT_EQ(m.byte_reads, 0u);

  FakeMemory empty;
  EXPECT_EQ(RunDiscovery(empty, tree, summary), DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(empty.dword_reads, 16384u);  // 0xF0000 to 0xFFFFC
  EXPECT_EQ(empty.byte_reads, 0u);
  EXPECT_EQ(tree.Outline(), "ACPI Tables\n");
  EXPECT_TRUE(summary.lines.empty());
  EXPECT_STREQ(DiscoveryMessage(DiscoveryStatus::kRsdpNotFound), "RSDP PTR not found!");
  EXPECT_STREQ(DiscoveryMessage(DiscoveryStatus::kOutOfMemory), "Memory not enough!");
}

TEST(Discovery, RsdpIsReadByteByByte) {
  FakeMemory m;
  FirmwareBuilder(m).Rsdp(0xF0000, 0, 0, 0);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary), DiscoveryStatus::kOk);
  EXPECT_EQ(m.byte_reads, 36u);
}

struct Case {
  const char* name;
  std::function<void(FakeMemory&)> firmware;
  std::string outline;
  // Summary lines checked by index (0-based), when given.
  std::vector<std::pair<int, std::string>> lines = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiscoveryCase : public ::testing::TestWithParam<Case> {};

TEST_P(DiscoveryCase, BuildsTheExpectedTree) {
  const Case& c = GetParam();
  FakeMemory m;
  c.firmware(m);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary), DiscoveryStatus::kOk);
  EXPECT_EQ(tree.Outline(), c.outline);
  ASSERT_EQ(summary.lines.size(), 8u);
  for (const auto& [index, text] : c.lines) EXPECT_EQ(summary.lines[index], text) << index;
  EXPECT_GE(m.lowest_read, kBiosAreaStart) << "nothing lies below the BIOS area here";
}

const Case kCases[] = {
    {"EarlierMisalignedSignatureWins",
     [](FakeMemory& m) {
       BuildExampleMachine(m);
       m.PutText(0xF0004, "RSD PTR ");
     },
     "ACPI Tables\n  RSDP:000f0004\n  RSDT:00000000\n"},
    {"FirstHalfAloneIsSkipped",
     [](FakeMemory& m) {
       m.PutText(0xF0010, "RSD PTX ");
       FirmwareBuilder(m).Rsdp(0xF0020, 0, 0x100000, 0);
       FirmwareBuilder(m).Rsdt(0x100000, {});
     },
     "ACPI Tables\n  RSDP:000f0020\n  RSDT:00100000\n"},
    {"LastPlaceReadsItsSecondHalfPastTheArea",
     [](FakeMemory& m) {
       m.PutText(0xFFFFC, "RSD PTR ");
     },
     "ACPI Tables\n  RSDP:000ffffc\n  RSDT:00000000\n"},
    {"Revision0ShowsTheBytesAfterButDoesNotFollowThem",
     [](FakeMemory& m) {
       FirmwareBuilder(m).Rsdp(0xF0000, 0, 0x100000, 0);
       FirmwareBuilder(m).Rsdt(0x100000, {});
       m.Put32(0xF0000 + 20, 0x11223344);
       m.Put64(0xF0000 + 24, 0x200000);
       m.Put8(0xF0000 + 32, 0x7E);
       FirmwareBuilder(m).Xsdt(0x200000, {0x300000});
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n",
     {{3, "Revision:   00h"},
      {5, "Length:     11223344h"},
      {6, "XSDT Offset:0000000000200000h"},
      {7, "Extended:   7Eh"}}},
    {"OemIdStopsAtZeroByte",
     [](FakeMemory& m) {
       FirmwareBuilder(m).Rsdp(0xF0000, 0, 0, 0, std::string("NV\0EST", 6));
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n", {{2, "OEMID:      NV"}}},
    {"SignatureStopsAtZeroByteAndHighBytesAreLatin1",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000, 0x102000});
       m.PutText(0x101000, std::string("AB\0D", 4));
       m.PutText(0x102000, "\xC4\xD6XY");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    AB:00101000\n"
     "    \xC3\x84\xC3\x96XY:00102000\n"},
    {"ZeroFirmwareCtrlLeavesTheDsdtAlone",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       fw.Fadt(0x101000, 0, 0x102000);
       fw.Table(0x102000, "DSDT");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    FACP:00101000\n      DSDT:00102000\n"},
    {"NoFacpMeansNoChildren",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       fw.Table(0x101000, "APIC");
       m.Put32(0x101000 + 36, 0x102000);  // would be FIRMWARE_CTRL in an FADT
       fw.Table(0x102000, "FACS");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    APIC:00101000\n"},
    {"TwoFacpsTheLaterOneGetsTheChildren",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000, 0x102000});
       fw.Fadt(0x101000, 0x110000, 0x111000);
       fw.Fadt(0x102000, 0x120000, 0x121000);
       fw.Table(0x110000, "FAC1");
       fw.Table(0x111000, "DSD1");
       fw.Table(0x120000, "FACS");
       fw.Table(0x121000, "DSDT");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    FACP:00101000\n    FACP:00102000\n"
     "      FACS:00120000\n      DSDT:00121000\n"},
    {"RsdtLength39HasNoEntries",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       m.Put32(0x100004, 39);
       fw.Table(0x101000, "APIC");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n"},
    {"RsdtLength44HasTwoEntries",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000, 0x102000, 0x103000});
       m.Put32(0x100004, 44);
       fw.Table(0x101000, "APIC");
       fw.Table(0x102000, "HPET");
       fw.Table(0x103000, "MCFG");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    APIC:00101000\n    HPET:00102000\n"},
    {"XsdtLength50HasOneEntry",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0, 0x100000);
       fw.Xsdt(0x100000, {0x101000, 0x102000});
       m.Put32(0x100004, 50);
       fw.Table(0x101000, "APIC");
       fw.Table(0x102000, "HPET");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n  XSDT:0000000000100000\n"
     "    APIC:0000000000101000\n"},
    {"LengthBelowHeaderHasNoEntries",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0x100000, 0x200000);
       fw.Rsdt(0x100000, {0x101000});
       fw.Xsdt(0x200000, {0x101000});
       m.Put32(0x100004, 0);
       m.Put32(0x200004, 35);
       fw.Table(0x101000, "APIC");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n  XSDT:0000000000200000\n"},
    {"ZeroRsdtAddressIsListedButNotRead",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0, 0x100000);
       fw.Xsdt(0x100000, {0x101000});
       fw.Table(0x101000, "APIC");
       fw.Rsdt(0, {0x101000});  // must not be followed
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n  XSDT:0000000000100000\n"
     "    APIC:0000000000101000\n"},
    {"XsdtAboveFourGigabytesIsFollowedInFull",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0, 0x100000000);
       fw.Xsdt(0x100000000, {0x2000000000, 0x101000});
       fw.Fadt(0x2000000000, 0x102000, 0x103000);
       fw.Table(0x101000, "APIC");
       fw.Table(0x102000, "FACS");
       fw.Table(0x103000, "DSDT");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n  XSDT:0000000100000000\n"
     "    FACP:0000002000000000\n      FACS:0000000000102000\n      DSDT:0000000000103000\n"
     "    APIC:0000000000101000\n",
     {{6, "XSDT Offset:0000000100000000h"}}},
};

INSTANTIATE_TEST_SUITE_P(Firmware, DiscoveryCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, HugeLengthsListAtMostOneHundredEntries) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 2, 0x100000, 0x200000);
  fw.Table(0x100000, "RSDT", 0xFFFFFFFF);
  fw.Table(0x200000, "XSDT", 0xFFFFFFFF);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary), DiscoveryStatus::kOk);
  // root, RSDP, RSDT + 100 entries, XSDT + 100 entries
  EXPECT_EQ(tree.size(), 1u + 1u + 101u + 101u);
  EXPECT_LT(m.dword_reads, 16384u + 2000u);
}

TEST(Discovery, TableEntryCount) {
  EXPECT_EQ(TableEntryCount(0, 4), 0u);
  EXPECT_EQ(TableEntryCount(35, 4), 0u);
  EXPECT_EQ(TableEntryCount(36, 4), 0u);
  EXPECT_EQ(TableEntryCount(39, 4), 0u);
  EXPECT_EQ(TableEntryCount(44, 4), 2u);
  EXPECT_EQ(TableEntryCount(50, 8), 1u);
  EXPECT_EQ(TableEntryCount(436, 4), 100u);
  EXPECT_EQ(TableEntryCount(440, 4), 100u);
  EXPECT_EQ(TableEntryCount(836, 8), 100u);
  EXPECT_EQ(TableEntryCount(0xFFFFFFFF, 8), 100u);
}

}  // namespace
}  // namespace norvane
