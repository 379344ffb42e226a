/*
 * Checks the walk from the RSDP through the RSDT and XSDT to the tables they list and the children
 * of the FACP, all in simulated memory. A test first writes firmware into a FakeMemory, mostly
 * with FirmwareBuilder, and sets the ranges it refuses; RunDiscovery then fills a tree and a
 * summary and returns a report. The results are compared as text, so order, indentation and
 * address width count. FakeMemory also counts reads and keeps the lowest address read, which shows
 * what was left alone. Two parameterised suites cover firmware that yields a tree and machines
 * where no RSDP is found.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <cerrno>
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
  // A line put in beforehand makes the comparison below cover what RunDiscovery does with a
  // summary that is not empty.
  summary.AddLine("Memo1");

  ASSERT_EQ(RunDiscovery(m, tree, summary).status, DiscoveryStatus::kOk);

  EXPECT_EQ(tree.Outline(), test::ExampleOutline());
  EXPECT_EQ(summary.lines, test::ExampleSummaryLines());
}

TEST(Discovery, ReadsFollowTheScanPattern) {
  FakeMemory m;
  BuildExampleMachine(m);
  // "RSD " matches and "xxxx" does not, so the scan must read the second half here and then go on.
  m.PutText(0xF0040, "RSD xxxx");  // a first half alone costs one more read
  PlainTableTree tree;
  PlainSummary summary;
  EXPECT_EQ(FindSignature(m, kBiosAreaStart, kBiosAreaEnd, kRsdpSignature), 0xF6A10u);
  // The scan goes in steps of four bytes: 0x6A10 / 4 + 1 = 6789 reads up to and including the
  // match, one for the second half of the match and one for the false start at 0xF0040, 6791 in
  // all.
  EXPECT_EQ(m.dword_reads, (0xF6A10u - 0xF0000u) / 4 + 1 + 1 + 1);
  EXPECT_EQ(m.byte_reads, 0u);

  FakeMemory empty;
  EXPECT_EQ(RunDiscovery(empty, tree, summary).status, DiscoveryStatus::kRsdpNotFound);
  // No first half matches in empty memory, so there is one read for each four bytes of the 64 KB
  // and none for second halves.
  EXPECT_EQ(empty.dword_reads, 16384u);  // 0xF0000 to 0xFFFFC
  EXPECT_EQ(empty.byte_reads, 0u);
  EXPECT_EQ(tree.Outline(), "ACPI Tables\n");
  EXPECT_TRUE(summary.lines.empty());
  EXPECT_STREQ(DiscoveryMessage(DiscoveryStatus::kRsdpNotFound), "RSDP PTR not found!");
  EXPECT_STREQ(DiscoveryMessage(DiscoveryStatus::kOutOfMemory), "Memory not enough!");
}

TEST(Discovery, RsdpIsReadByteByByte) {
  FakeMemory m;
  // With both root addresses zero there is nothing to follow, so the byte reads counted below
  // belong to the RSDP alone.
  FirmwareBuilder(m).Rsdp(0xF0000, 0, 0, 0);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary).status, DiscoveryStatus::kOk);
  // All 36 bytes are read although a revision 0 RSDP has only 20, because the summary shows the
  // later fields for every revision.
  EXPECT_EQ(m.byte_reads, 36u);
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(FakeMemory&)> firmware;
  // Two blanks for each level. Addresses have eight digits for the RSDP, the RSDT and what hangs
  // below it, and sixteen for the XSDT and what hangs below it.
  std::string outline;
  // Summary lines checked by index (0-based), when given.
  std::vector<std::pair<int, std::string>> lines = {};
};

// GoogleTest finds this by the argument's namespace and prints the name in its messages; without
// it the parameter would appear as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiscoveryCase : public ::testing::TestWithParam<Case> {};

TEST_P(DiscoveryCase, BuildsTheExpectedTree) {
  const Case& c = GetParam();
  FakeMemory m;
  c.firmware(m);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary).status, DiscoveryStatus::kOk);
  EXPECT_EQ(tree.Outline(), c.outline);
  // Fatal, because the loop below indexes the lines without a check. The summary has eight lines
  // for every revision.
  ASSERT_EQ(summary.lines.size(), 8u);
  for (const auto& [index, text] : c.lines) EXPECT_EQ(summary.lines[index], text) << index;
  // Catches a zero address that is followed by mistake, which the outline alone might not show.
  EXPECT_GE(m.lowest_read, kBiosAreaStart) << "nothing lies below the BIOS area here";
}

// The builder's Rsdp takes its address, the revision, the RSDT address, the XSDT address and,
// where given, the OEM ID. Fadt takes its address, FIRMWARE_CTRL and DSDT. Direct writes after
// these calls change single fields, so they must come last.
const Case kCases[] = {
    {"EarlierMisalignedSignatureWins",
     [](FakeMemory& m) {
       BuildExampleMachine(m);
       // An RSDP belongs on a 16-byte boundary, but the scan accepts any multiple of four. This
       // one lies before the example's own at 0xF6A10 and hides it, and the blank bytes after it
       // give an RSDT address of zero.
       m.PutText(0xF0004, "RSD PTR ");
     },
     "ACPI Tables\n  RSDP:000f0004\n  RSDT:00000000\n"},
    {"FirstHalfAloneIsSkipped",
     [](FakeMemory& m) {
       // The first four bytes match and the next four do not; the scan has to carry on to the real
       // RSDP 16 bytes later.
       m.PutText(0xF0010, "RSD PTX ");
       FirmwareBuilder(m).Rsdp(0xF0020, 0, 0x100000, 0);
       FirmwareBuilder(m).Rsdt(0x100000, {});
     },
     "ACPI Tables\n  RSDP:000f0020\n  RSDT:00100000\n"},
    {"LastPlaceReadsItsSecondHalfPastTheArea",
     [](FakeMemory& m) {
       // 0xFFFFC is the last address the scan tries. The second half, "PTR ", then lies at
       // 0x100000, just outside the area, and must still be read.
       m.PutText(0xFFFFC, "RSD PTR ");
     },
     "ACPI Tables\n  RSDP:000ffffc\n  RSDT:00000000\n"},
    {"Revision0ShowsTheBytesAfterButDoesNotFollowThem",
     [](FakeMemory& m) {
       FirmwareBuilder(m).Rsdp(0xF0000, 0, 0x100000, 0);
       FirmwareBuilder(m).Rsdt(0x100000, {});
       // Offsets 20, 24 and 32 are the length, the XSDT address and the extended checksum, which
       // count only from revision 2 on. The values must show in the summary, but the XSDT placed
       // at 0x200000 must not appear in the tree.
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
       // The length 6 is given because a string built from the literal alone would end at the zero
       // byte and never put "EST" into memory.
       FirmwareBuilder(m).Rsdp(0xF0000, 0, 0, 0, std::string("NV\0EST", 6));
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n", {{2, "OEMID:      NV"}}},
    {"SignatureStopsAtZeroByteAndHighBytesAreLatin1",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000, 0x102000});
       m.PutText(0x101000, std::string("AB\0D", 4));
       // The bytes 0xC4 and 0xD6 are taken as Latin-1 and shown in UTF-8, so 0xC4 becomes the two
       // bytes C3 84 in the outline.
       m.PutText(0x102000, "\xC4\xD6XY");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    AB:00101000\n"
     "    \xC3\x84\xC3\x96XY:00102000\n"},
    {"ControlBytesShowAsDots",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0, "NV\nT\x7F\x85");
       fw.Rsdt(0x100000, {0x101000});
       // The carriage return and 0x9F become dots, while 0xA0 is kept and becomes C2 A0. With 0x7F
       // and 0x85 in the OEM ID, this marks both ends of the upper control range.
       m.PutText(0x101000, "A\r\x9F\xA0");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    A..\xC2\xA0:00101000\n",
     {{2, "OEMID:      NV.T.."}}},
    {"ZeroFirmwareCtrlLeavesTheDsdtAlone",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       // A zero FIRMWARE_CTRL gives no FACS line, and it must not keep the DSDT from being listed.
       fw.Fadt(0x101000, 0, 0x102000);
       fw.Table(0x102000, "DSDT");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    FACP:00101000\n      DSDT:00102000\n"},
    {"ZeroNarrowFieldsGiveWayToTheWideOnes",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0, 0x100000);
       fw.Xsdt(0x100000, {0x101000});
       fw.Fadt(0x101000, 0, 0);
       // Fadt writes a length of 116, which ends before the wide fields. Without the larger length
       // they would be ignored: X_DSDT runs from 140 to 147, inside 244.
       m.Put32(0x101004, 244);              // an ACPI 2.0 FADT holds X_FIRMWARE_CTRL and X_DSDT
       m.Put64(0x101000 + 132, 0x102000);   // X_FIRMWARE_CTRL
       m.Put64(0x101000 + 140, 0x103000);   // X_DSDT
       fw.Table(0x102000, "FACS");
       fw.Table(0x103000, "DSDT");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n  XSDT:0000000000100000\n"
     "    FACP:0000000000101000\n      FACS:0000000000102000\n      DSDT:0000000000103000\n"},
    {"SetNarrowFieldsWinOverTheWideOnes",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       fw.Fadt(0x101000, 0x102000, 0x103000);
       m.Put32(0x101004, 244);              // an ACPI 2.0 FADT, both forms of both fields set
       m.Put64(0x101000 + 132, 0x104000);   // X_FIRMWARE_CTRL
       m.Put64(0x101000 + 140, 0x105000);   // X_DSDT
       fw.Table(0x102000, "FACS");
       fw.Table(0x103000, "DSDT");
       // The wide fields lead to tables with other signatures, so choosing the wrong form shows by
       // name as well as by address.
       fw.Table(0x104000, "XFCS");
       fw.Table(0x105000, "XDST");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    FACP:00101000\n      FACS:00102000\n"
     "      DSDT:00103000\n"},
    {"ShortFadtHasNoWideFields",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000});
       fw.Fadt(0x101000, 0, 0x102000);      // Length 116: no X fields
       // A valid-looking address past the table's end. Reading it as X_FIRMWARE_CTRL would add a
       // child at 0x103000 to the outline.
       m.Put64(0x101000 + 132, 0x103000);   // whatever follows it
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
       // The first FACP's tables have signatures of their own, so children taken from the wrong
       // FACP could not pass for the right ones.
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
       // Overwrites the length that Rsdt stored: (39 - 36) / 4 rounds down to 0, so the entry is
       // there in memory but not listed.
       m.Put32(0x100004, 39);
       fw.Table(0x101000, "APIC");
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n"},
    {"RsdtLength44HasTwoEntries",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 0, 0x100000, 0);
       fw.Rsdt(0x100000, {0x101000, 0x102000, 0x103000});
       // (44 - 36) / 4 = 2, so the third entry, the MCFG, lies past the end of the table.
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
       // (50 - 36) / 8 = 1 with 6 bytes left over; a part of an entry does not count.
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
       // Both lengths are below the 36-byte header. Subtracting the header without a check would
       // wrap round, 35 - 36 giving 0xFFFFFFFF, and list a great many entries.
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
       // The table at address 0 is well formed, so following the zero address would add an APIC
       // line under the RSDT and also break the check on the lowest read.
       fw.Rsdt(0, {0x101000});  // must not be followed
     },
     "ACPI Tables\n  RSDP:000f0000\n  RSDT:00000000\n  XSDT:0000000000100000\n"
     "    APIC:0000000000101000\n"},
    {"XsdtAboveFourGigabytesIsFollowedInFull",
     [](FakeMemory& m) {
       FirmwareBuilder fw(m);
       fw.Rsdp(0xF0000, 2, 0, 0x100000000);
       // The XSDT's address and its first entry both have all low 32 bits zero, so cutting either
       // to 32 bits would turn it into a null address. The FACP's children come before the APIC,
       // as the tree goes depth first.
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

// The last argument names each test after its case instead of its index, as in
// Firmware/DiscoveryCase.BuildsTheExpectedTree/OemIdStopsAtZeroByte.
INSTANTIATE_TEST_SUITE_P(Firmware, DiscoveryCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, HugeLengthsListAtMostOneHundredEntries) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 2, 0x100000, 0x200000);
  // Taken at its word, this length would mean more than a billion entries of four bytes.
  fw.Table(0x100000, "RSDT", 0xFFFFFFFF);
  fw.Table(0x200000, "XSDT", 0xFFFFFFFF);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary).status, DiscoveryStatus::kOk);
  // root, RSDP, RSDT + 100 entries, XSDT + 100 entries
  EXPECT_EQ(tree.size(), 1u + 1u + 101u + 101u);
  // A bound on the work and not only on the tree: the limit of 100 must stop the reading of
  // entries, not just their listing.
  EXPECT_LT(m.dword_reads, 16384u + 2000u);
}

TEST(Discovery, TableEntryCount) {
  EXPECT_EQ(TableEntryCount(0, 4), 0u);
  EXPECT_EQ(TableEntryCount(35, 4), 0u);
  EXPECT_EQ(TableEntryCount(36, 4), 0u);
  EXPECT_EQ(TableEntryCount(39, 4), 0u);
  EXPECT_EQ(TableEntryCount(44, 4), 2u);
  EXPECT_EQ(TableEntryCount(50, 8), 1u);
  // 436 = 36 + 100 * 4 is exactly the limit and 440 would make 101 entries. For entries of eight
  // bytes the limit is reached at 836 = 36 + 100 * 8.
  EXPECT_EQ(TableEntryCount(436, 4), 100u);
  EXPECT_EQ(TableEntryCount(440, 4), 100u);
  EXPECT_EQ(TableEntryCount(836, 8), 100u);
  EXPECT_EQ(TableEntryCount(0xFFFFFFFF, 8), 100u);
}

// Firmware that leaves no RSDP in the BIOS area but hands the kernel its
// address (UEFI).
TEST(Discovery, FirmwareRsdpIsUsedOnlyWhenTheBiosAreaHasNone) {
  FakeMemory uefi;
  FirmwareBuilder fw(uefi);
  // Far outside the BIOS area, so the scan cannot find it and only the address in firmware_rsdp
  // leads to it.
  fw.Rsdp(0x1F77E014, 2, 0x1F77D000, 0x1F77C000);
  fw.Rsdt(0x1F77D000, {0x1F77B000});
  // Both roots list the same APIC. It is shown once under each, in that root's address width, and
  // is not merged.
  fw.Xsdt(0x1F77C000, {0x1F77B000});
  fw.Table(0x1F77B000, "APIC");
  uefi.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kEfiSystemTable};
  PlainTableTree tree;
  PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(uefi, tree, summary);
  ASSERT_EQ(report.status, DiscoveryStatus::kOk);
  EXPECT_EQ(report.rsdp_address, 0x1F77E014u);
  EXPECT_EQ(report.rsdp_source, RsdpSource::kEfiSystemTable);
  EXPECT_EQ(tree.Outline(),
            "ACPI Tables\n  RSDP:1f77e014\n  RSDT:1f77d000\n    APIC:1f77b000\n"
            "  XSDT:000000001f77c000\n    APIC:000000001f77b000\n");
  EXPECT_EQ(summary.lines[4], "RSDT Offset:1F77D000h");
  EXPECT_EQ(StatusLine("/dev/mem", report),
            "Read from /dev/mem. RSDP at the address in the EFI system table at 0x1F77E014. "
            "Every read succeeded.");

  // Where the scan finds one, the firmware's address is not even looked at.
  FakeMemory both;
  BuildExampleMachine(both);
  // Nothing is written at this address in this memory, so preferring it to the scan's result would
  // lose the example tree.
  both.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kBootParams};
  PlainTableTree tree2;
  const DiscoveryReport bios = RunDiscovery(both, tree2, summary);
  EXPECT_EQ(bios.rsdp_source, RsdpSource::kBiosArea);
  EXPECT_EQ(tree2.Outline(), test::ExampleOutline());
  // The lowest read is the first step of the scan, so nothing below the BIOS area was touched, the
  // firmware's address included.
  EXPECT_EQ(both.lowest_read, kBiosAreaStart);
}

struct NotFoundCase {
  const char* name;
  std::function<void(FakeMemory&)> machine;
  std::string reason;
};

void PrintTo(const NotFoundCase& c, std::ostream* os) { *os << c.name; }

class RsdpNotFound : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(RsdpNotFound, SaysWhy) {
  FakeMemory m;
  // The machine is set up before the run, since refused ranges and the firmware's address must be
  // in place when the scan starts.
  GetParam().machine(m);
  PlainTableTree tree;
  PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(m, tree, summary);
  EXPECT_EQ(report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(report.reason, GetParam().reason);
  // Even where the firmware's address was tried, a failed search leaves the bare root in the tree
  // and no line in the summary.
  EXPECT_EQ(tree.Outline(), "ACPI Tables\n");
  EXPECT_TRUE(summary.lines.empty());
}

// The reason depends on how far the search came. Without a firmware address it speaks of the BIOS
// area, and tells an empty area from an unreadable one; with one, it speaks only of that address.
const NotFoundCase kNotFound[] = {
    {"NoFirmwareAddress", [](FakeMemory&) {},
     "There is no RSDP in the BIOS area (0xF0000-0xFFFFF), and the firmware gave the kernel "
     "no other address for the RSDP."},
    {"BiosAreaUnreadable",
     [](FakeMemory& m) { m.Refuse(0xF0000, 0xFFFFF, EIO); },
     "The BIOS area (0xF0000-0xFFFFF) could not be read: failed with an I/O error (nothing "
     "answered at that address), and the firmware gave the kernel no other address for the "
     "RSDP."},
    {"FirmwareAddressRefused",
     [](FakeMemory& m) {
       FirmwareBuilder(m).Rsdp(0x1F77E014, 2, 0, 0);
       m.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kEfiSystemTable};
       // The RSDP written above is intact but lies inside the refused range, so the text must give
       // the refusal and not a wrong signature.
       m.Refuse(0x1F77C000, 0x1F77EFFF, EPERM);
     },
     "The firmware's RSDP at 0x1F77E014 could not be read: refused by the kernel (ACPI memory "
     "is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it)."},
    {"FirmwareAddressHoldsNoRsdp",
     [](FakeMemory& m) {
       // Only the second half is wrong, so comparing just the first four bytes would accept it.
       m.PutText(0x1F77E014, "RSD PTX ");
       m.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kBootParams};
     },
     "The firmware's RSDP at 0x1F77E014 does not start with \"RSD PTR \"."},
};

INSTANTIATE_TEST_SUITE_P(Machines, RsdpNotFound, ::testing::ValuesIn(kNotFound),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Discovery, FailedReadsAreCountedAndExplained) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 0, 0x7FEE0000, 0);
  fw.Rsdt(0x7FEE0000, {0x7FEF0000, 0x7FEF1000});
  // The range covers both listed tables but not the RSDT at 0x7FEE0000, so the entries can be read
  // and only the tables behind them cannot.
  m.Refuse(0x7FEF0000, 0x7FEF1FFF, EPERM);
  PlainTableTree tree;
  PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(m, tree, summary);
  ASSERT_EQ(report.status, DiscoveryStatus::kOk);
  // The entries stay in the tree, their signatures unread.
  EXPECT_EQ(tree.Outline(),
            "ACPI Tables\n  RSDP:000f0000\n  RSDT:7fee0000\n    :7fef0000\n    :7fef1000\n");
  // One failed read for each table. An unread signature is not FACP, so no reads for children
  // follow.
  EXPECT_EQ(report.failures.count, 2u);
  EXPECT_EQ(StatusLine("/dev/mem", report),
            "Read from /dev/mem. RSDP in the BIOS area at 0xF0000. 2 reads refused by the kernel "
            "from 0x7FEF0000 on (ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with "
            "iomem=relaxed to read it).");
}

TEST(Discovery, ReadFailureTextNamesEachReason) {
  // EACCES stands for a refusal by the helper, unlike EPERM, which the test above expects as a
  // refusal by the kernel. ENOSYS has no explanation of its own and falls back on the system's
  // text for the error.
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {EFAULT, "1 read failed from 0x1000 on (the address lies outside the kernel's map of "
               "memory and could not be mapped)"},
      {EPIPE, "1 read failed from 0x1000 on (the helper that reads physical memory has ended; "
              "start Norvane again)"},
      {ENOSYS, "1 read failed from 0x1000 on (Function not implemented)"},
      {EACCES, "1 read refused by norvane-helper from 0x1000 on (outside the firmware tables)"},
      {ETIMEDOUT, "1 read failed from 0x1000 on (norvane-helper took too long to answer and was "
                  "ended; start Norvane again)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadFailureText(ReadFailures{1, 0x1000, c.error, c.error}), c.text);
  // With no failures the text is empty, so a caller can add it without a check.
  EXPECT_EQ(ReadFailureText(ReadFailures{}), "");
}

}  // namespace
}  // namespace norvane
