// ACPICA's complaints in the wordings of kernels from 2.6.21 to today, as
// public boot logs show them, read by the table list's own parser.
#include <gtest/gtest.h>

#include <string>

#include "boot_log_file.h"
#include "table_line.h"

namespace norvane {
namespace {

std::string Kind(AcpiLogKind k) {
  switch (k) {
    case AcpiLogKind::kUnresolved: return "unresolved";
    case AcpiLogKind::kMethodAborted: return "method";
    case AcpiLogKind::kAmlLimit: return "aml";
    case AcpiLogKind::kChecksum: return "checksum";
    case AcpiLogKind::kFadt: return "fadt";
    case AcpiLogKind::kOpRegion: return "opregion";
    case AcpiLogKind::kNoHandler: return "nohandler";
    case AcpiLogKind::kFirmwareBug: return "bug";
  }
  return "?";
}

std::string Problem(FadtProblem p) {
  switch (p) {
    case FadtProblem::kNone: return "";
    case FadtProblem::kLengthMismatch: return "length-mismatch";
    case FadtProblem::kInvalidLength: return "invalid-length";
    case FadtProblem::kZeroAddress: return "zero-address";
    case FadtProblem::kZeroLength: return "zero-length";
    case FadtProblem::kRequiredZero: return "required-zero";
    case FadtProblem::kAddressMismatch: return "address-mismatch";
  }
  return "?";
}

// "KIND STATUS PATH [region] [table] [fadt field problem bits] [first-last] [words]"
std::string Brief(const AcpiLogLine& l) {
  std::string out = Kind(l.kind) + " " + l.status + " " + l.path;
  if (!l.region.empty()) out += " region=" + l.region;
  if (!l.table.empty()) out += " table=" + l.table;
  if (!l.fadt_field.empty()) out += " field=" + l.fadt_field + " " + Problem(l.fadt_problem);
  if (l.fadt_used_bits) out += " using=" + std::to_string(l.fadt_used_bits);
  if (l.first || l.last) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %llX-%llX", static_cast<unsigned long long>(l.first),
                  static_cast<unsigned long long>(l.last));
    out += buf;
  }
  if (!l.words.empty()) out += " words=" + l.words;
  return out;
}

TEST(AcpiLogLine, EveryWording) {
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      // AE_NOT_FOUND: 5.x on, 4.17 to 4.20, before 4.17, before 2.6.24.
      {R"(ACPI BIOS Error (bug): Could not resolve symbol [\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162))",
       R"(unresolved AE_NOT_FOUND \_SB.PCI0.XHC.RHUB.HS14)"},
      {R"(Firmware Error (ACPI): Could not resolve symbol [^^UBTC.MGIF], AE_NOT_FOUND (20210105/dswload2-479))",
       R"(unresolved AE_NOT_FOUND ^^UBTC.MGIF)"},
      {R"(ACPI BIOS Error (bug): Could not resolve [\_SB.NVDR], AE_NOT_FOUND (20180313/psargs-330))",
       R"(unresolved AE_NOT_FOUND \_SB.NVDR)"},
      {R"(ACPI Error: [_SB_.PCI0] Namespace lookup failure, AE_NOT_FOUND (20170831/dswload2-191))",
       R"(unresolved AE_NOT_FOUND _SB_.PCI0)"},
      {R"(ACPI Error: [^^^GFX0.DSWR] Namespace lookup failure, AE_NOT_FOUND (20110623/psargs-359))",
       R"(unresolved AE_NOT_FOUND ^^^GFX0.DSWR)"},
      {R"(ACPI Error (psargs-0359): [\_SB_.PCI0.GFX0.DD02] Namespace lookup failure, AE_NOT_FOUND)",
       R"(unresolved AE_NOT_FOUND \_SB_.PCI0.GFX0.DD02)"},
      {R"(ACPI Error: AE_NOT_FOUND, While resolving a named reference package element - LNKD (20190703/dspkginit-440))",
       R"(unresolved AE_NOT_FOUND LNKD)"},
      {R"(ACPI Exception: Could not find/resolve named package element: SKC1 (20170831/dspkginit-381))",
       R"(unresolved AE_NOT_FOUND SKC1)"},
      // AE_ALREADY_EXISTS.
      {R"(ACPI BIOS Error (bug): Failure creating named object [\_SB.PCI0.RP05._S0W], AE_ALREADY_EXISTS (20230628/dswload2-326))",
       R"(unresolved AE_ALREADY_EXISTS \_SB.PCI0.RP05._S0W)"},
      {R"(ACPI BIOS Error (bug): Failure creating [\_GPE._HID], AE_ALREADY_EXISTS (20180313/dswload2-316))",
       R"(unresolved AE_ALREADY_EXISTS \_GPE._HID)"},
      {R"(ACPI Error: [CAPD] Namespace lookup failure, AE_ALREADY_EXISTS (20170303/dsfield-211))",
       R"(unresolved AE_ALREADY_EXISTS CAPD)"},
      {R"(ACPI Error (dsfield-0143): [CAPD] Namespace lookup failure, AE_ALREADY_EXISTS)",
       R"(unresolved AE_ALREADY_EXISTS CAPD)"},
      // The method the kernel gave up on.
      {R"(ACPI Error: Aborting method \_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND) (20230628/psparse-529))",
       R"(method AE_NOT_FOUND \_SB.PCI0.LPCB.EC0._REG)"},
      {R"(ACPI Error: Method parse/execution failed [\_SB_.PCI0.LPCB.EC0_._Q79] (Node ffff8801b1063fa0), AE_NOT_FOUND (20110623/psparse-536))",
       R"(method AE_NOT_FOUND \_SB_.PCI0.LPCB.EC0_._Q79)"},
      {R"(ACPI Error: Method parse/execution failed \_SB.GINF, AE_AML_PACKAGE_LIMIT (20181213/psparse-531))",
       R"(method AE_AML_PACKAGE_LIMIT \_SB.GINF)"},
      {R"(ACPI Error (psparse-0537): Method parse/execution failed [\_GPE._L1D] (Node ffff81003fa0a1c0), AE_NOT_FOUND)",
       R"(method AE_NOT_FOUND \_GPE._L1D)"},
      {R"(ACPI Exception (nseval-0207): AE_ALREADY_EXISTS, Method execution failed [\_SB_.PCI0.SBRG.EC0_._REG] (Node ffff81003fa0a1c0))",
       R"(method AE_ALREADY_EXISTS \_SB_.PCI0.SBRG.EC0_._REG)"},
      // AE_AML_ errors that name a field or buffer.
      {R"(ACPI BIOS Error (bug): AE_AML_BUFFER_LIMIT, Field [CMD4] at bit offset/length 32/8 exceeds size of target Buffer (32 bits) (20201113/dsopcode-198))",
       R"(aml AE_AML_BUFFER_LIMIT CMD4)"},
      {R"(ACPI Error: Field [CAP1] at bit offset/length 64/32 exceeds size of target Buffer (64 bits) (20170303/dsopcode-235))",
       R"(aml AE_AML_BUFFER_LIMIT CAP1)"},
      {R"(ACPI Error: Field [ROMI] Base+Offset+Width 0+24+1 is beyond end of region [VROM] (length 24) (20120320/exfldio-210))",
       R"(aml AE_AML_REGION_LIMIT ROMI region=VROM)"},
      {R"(ACPI Error: AE_AML_REGION_LIMIT, Field [TMP2] Base+Offset+Width 255+0+1 is beyond end of region [ECRM] (length 255))",
       R"(aml AE_AML_REGION_LIMIT TMP2 region=ECRM)"},
      {R"(ACPI Error: AE_AML_OPERAND_TYPE, While resolving [BUF0] (20230628/exresop-100))",
       R"(aml AE_AML_OPERAND_TYPE BUF0)"},
      // Checksums: 4.x on, 2.6.3x to 3.x, 2.6.21.
      {R"(ACPI BIOS Warning (bug): Incorrect checksum in table [DSDT] - 0x33, should be 0x31 (20160108/tbprint-229))",
       R"(checksum   table=DSDT)"},
      {R"(ACPI Warning: Incorrect checksum in table [OEMB] - 0x19, should be 0x18 (20090903/tbutils-314))",
       R"(checksum   table=OEMB)"},
      {R"(ACPI Warning (tbutils-0217): Incorrect checksum in table [TCPA] -  00, should be 1D [20070126])",
       R"(checksum   table=TCPA)"},
      // The FADT's warnings, new and old.
      {R"(ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20160108/tbfadt-603))",
       R"(fadt   field=Gpe0Block length-mismatch)"},
      {R"(ACPI Warning: 32/64X length mismatch in Gpe1Block: 64/32 (20090903/tbfadt-526))",
       R"(fadt   field=Gpe1Block length-mismatch)"},
      {R"(ACPI BIOS Warning (bug): Invalid length for FADT/Pm1aControlBlock: 32, using default 16 (20160108/tbfadt-704))",
       R"(fadt   field=Pm1aControlBlock invalid-length)"},
      {R"(ACPI Warning: Invalid length for Pm1aControlBlock: 32, using default 16 (20090903/tbfadt-607))",
       R"(fadt   field=Pm1aControlBlock invalid-length)"},
      {R"(ACPI BIOS Warning (bug): Optional FADT field Pm2ControlBlock has valid Length but zero Address: 0x0000000000000000/0x1 (20160108/tbfadt-658))",
       R"(fadt   field=Pm2ControlBlock zero-address)"},
      {R"(ACPI BIOS Warning (bug): Optional FADT field Gpe1Block has valid Address but zero Length: 0x0000000000000420/0x0 (20160108/tbfadt-658))",
       R"(fadt   field=Gpe1Block zero-length)"},
      {R"(ACPI Warning: Optional field Pm2ControlBlock has zero address or length: 0x0000000000000000/0x1 (20090903/tbfadt-560))",
       R"(fadt   field=Pm2ControlBlock zero-address)"},
      {R"(ACPI BIOS Error (bug): Required FADT field Pm1aEventBlock has zero address and/or length: 0x0000000000000000/0x4 (20160108/tbfadt-680))",
       R"(fadt   field=Pm1aEventBlock required-zero)"},
      {R"(ACPI BIOS Warning (bug): 32/64X address mismatch in FADT/Pm1aEventBlock: 0x00000400/0x0000000000000800, using 32-bit address (20160108/tbfadt-639))",
       R"(fadt   field=Pm1aEventBlock address-mismatch using=32)"},
      {R"(ACPI Warning: 32/64X address mismatch in Pm1aEventBlock: 00008000/0000000000000800, using 32 (20090903/tbfadt-427))",
       R"(fadt   field=Pm1aEventBlock address-mismatch using=32)"},
      {R"(ACPI BIOS Warning (bug): 32/64X FACS address mismatch in FADT - 0xCDE0F000/0x0000000000000000, using 32 (20140424/tbfadt-322))",
       R"(fadt   field=FACS address-mismatch using=32)"},
      {R"(ACPI BIOS Warning (bug): 32/64X DSDT address mismatch in FADT: 0x7FFE0040/0x000000007FFE1040, using 64-bit address (20230628/tbfadt-345))",
       R"(fadt   field=DSDT address-mismatch using=64)"},
      // OpRegion conflicts: 3.4 on, 3.3.
      {R"(ACPI Warning: SystemIO range 0x0000000000000428-0x000000000000042F conflicts with OpRegion 0x0000000000000400-0x000000000000047F (\PMIO) (20170831/utaddress-247))",
       R"(opregion  \PMIO 428-42F)"},
      {R"(ACPI Warning: SystemIO range 0x000000000000EFA0-0x000000000000EFBF conflicts with OpRegion 0x000000000000EFA0-0x000000000000EFAF (\_SB.PCI0.SBUS.SMBI) (20180810/utaddress-213))",
       R"(opregion  \_SB.PCI0.SBUS.SMBI EFA0-EFBF)"},
      {R"(ACPI Warning: 0x0000000000000428-0x000000000000042f SystemIO conflicts with Region \PMIO 1 (20110623/utaddress-251))",
       R"(opregion  \PMIO 428-42F)"},
      // Regions without a handler.
      {R"(ACPI Error: No handler for Region [ECOR] (00000000a1b2c3d4) [EmbeddedControl] (20170831/evregion-166))",
       R"(nohandler AE_NOT_EXIST ECOR region=EmbeddedControl)"},
      {R"(ACPI Error: Region SystemCMOS (ID=5) has no handler (20251212/exfldio-261))",
       R"(nohandler AE_NOT_EXIST  region=SystemCMOS)"},
      // Firmware bugs that concern ACPI.
      {R"(ACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored)",
       R"(bug   words=BIOS _OSI(Linux) query ignored)"},
      {R"(tpm_crb MSFT0101:00: [Firmware Bug]: ACPI region does not cover the entire command/response buffer. [mem 0xbd6bb000-0xbd6bbfff flags 0x200] vs bd6bb000 4000)",
       R"(bug   words=ACPI region does not cover the entire command/response buffer. [mem 0xbd6bb000-0xbd6bbfff flags 0x200] vs bd6bb000 4000)"},
      {R"(ACPI: \_PR_.CPU0: [Firmware Bug]: _PSS table invalid)",
       R"(bug  \_PR_.CPU0 words=_PSS table invalid)"},
  };
  for (const auto& c : cases) {
    const std::optional<AcpiLogLine> line = ParseAcpiLogLine(c.line);
    ASSERT_TRUE(line) << c.line;
    EXPECT_EQ(Brief(*line), c.expected) << c.line;
  }
}

// Lines that are no complaint of these kinds, or a complaint cut short.
TEST(AcpiLogLine, NotComplaints) {
  for (const char* line : {
           "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )",
           "ACPI Error: AE_NOT_FOUND, During name lookup/catalog (20170831/psobject-252)",
           "ACPI Error: Ignore error and continue table load (20180313/psobject-604)",
           "[Firmware Bug]: TSC_DEADLINE disabled due to Errata; please update microcode",
           "ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.XHC",
           "ACPI Error: Aborting method \\_SB.X due to previous error (AE_NOT_FOUND",
           "ACPI Error: Aborting method due to previous error (AE_NOT_FOUND) (20230628/psparse-529)",
           "ACPI Error: Method parse/execution failed [\\_SB_.PCI0._INI] (Node ffff8801b1063fa0)",
           "ACPI BIOS Warning (bug): Incorrect checksum in table [DSDTX] - 0x33, should be 0x31",
           "ACPI Warning: SystemIO range 0x428-0x42F conflicts with OpRegion 0x400-0x47F (\\PM IO)",
           "ACPI Error:Could not resolve symbol [\\X], AE_NOT_FOUND",
           "Could not resolve symbol [\\X], AE_NOT_FOUND",
           "",
       }) {
    EXPECT_FALSE(ParseAcpiLogLine(line)) << line;
  }
}

// The boot log reader keeps each complaint with its line, under every
// prefix a saved log has, and none of the lines between.
TEST(AcpiLogLine, KeptWithTheirLines) {
  const std::string text =
      "[    0.000000] Linux version 6.1.0\n"
      "[    0.190000] ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162)\n"
      "Dec 15 10:00:00 host kernel: ACPI Error: Aborting method \\_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND) (20230628/psparse-529)\n"
      "usb 1-1: new high-speed USB device\n"
      "<4>[    1.5] ACPI BIOS Warning (bug): Incorrect checksum in table [DSDT] - 0x33, should be 0x31 (20160108/tbprint-229)\n";
  BootLog log;
  std::string err;
  ASSERT_TRUE(ParseBootLogText(text, "dmesg.txt", &log, &err)) << err;
  ASSERT_EQ(log.acpi_lines.size(), 3u);
  EXPECT_EQ(log.acpi_lines[0].line, 2u);
  EXPECT_EQ(log.acpi_lines[0].what.path, "\\_SB.PCI0.XHC.RHUB.HS14");
  EXPECT_EQ(log.acpi_lines[1].line, 3u);
  EXPECT_EQ(log.acpi_lines[1].what.kind, AcpiLogKind::kMethodAborted);
  EXPECT_EQ(log.acpi_lines[1].message.substr(0, 11), "ACPI Error:");
  EXPECT_EQ(log.acpi_lines[2].line, 5u);
  EXPECT_EQ(log.acpi_lines[2].what.table, "DSDT");
  EXPECT_FALSE(log.acpi_lines_cut);
}

// A log of nothing but complaints keeps kMaxAcpiLogEntries and says it cut.
TEST(AcpiLogLine, Bounded) {
  std::string text;
  for (size_t i = 0; i < kMaxAcpiLogEntries + 5; ++i)
    text += "ACPI Error: Aborting method \\_SB.X due to previous error (AE_NOT_FOUND) (20230628/psparse-529)\n";
  BootLog log;
  std::string err;
  ASSERT_TRUE(ParseBootLogText(text, "storm.txt", &log, &err)) << err;
  EXPECT_EQ(log.acpi_lines.size(), kMaxAcpiLogEntries);
  EXPECT_TRUE(log.acpi_lines_cut);
  EXPECT_EQ(log.acpi_lines.back().line, kMaxAcpiLogEntries);
}

}  // namespace
}  // namespace norvane
