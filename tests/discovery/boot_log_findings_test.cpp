// Boot Log Findings over a namespace made by hand: each wording's line,
// with the tables it names, gives the expected finding line.
#include "boot_log_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using aml::Condition;
using aml::ObjectType;

aml::Object Obj(std::string path, ObjectType type, int table, uint32_t offset, Condition c = Condition::kNone) {
  aml::Object o;
  o.path = path;
  o.name = path.substr(path.rfind('.') == std::string::npos ? 1 : path.rfind('.') + 1);
  o.type = type;
  o.table = table;
  o.offset = offset;
  o.condition = c;
  return o;
}

// DSDT, SSDT1 (a Scope nothing defines, a device under If), SSDT2 (a
// method defined again), and an FACP in the tree after them.
struct Fixture {
  MachineNamespace m;
  std::vector<ShownTable> all;

  Fixture() {
    for (const char* name : {"DSDT", "SSDT1", "SSDT2"}) {
      MachineNamespace::Table t;
      t.name = name;
      t.shown = m.tables.size();
      t.bytes.assign(40, 0);
      std::copy(name, name + 4, t.bytes.begin());
      m.tables.push_back(t);
      m.ns.tables.push_back({name, "", 0, 0, {}});
      ShownTable s;
      s.signature = std::string(name, 4);
      all.push_back(s);
    }
    m.tables[0].bytes[20] = 1;  // the DSDT's checksum is wrong
    ShownTable facp;
    facp.signature = "FACP";
    all.push_back(facp);
    auto& o = m.ns.objects;
    o.push_back(Obj("\\_SB.PCI0", ObjectType::kDevice, 0, 0x40));
    o.push_back(Obj("\\_SB.PCI0.LPCB", ObjectType::kDevice, 0, 0x60));
    o.push_back(Obj("\\_SB.PCI0.LPCB.EC0", ObjectType::kDevice, 0, 0x80));
    o.push_back(Obj("\\_SB.PCI0.LPCB.EC0._REG", ObjectType::kMethod, 0, 0x200));
    o.push_back(Obj("\\_SB.PCI0.LPCB.EC0.ECOR", ObjectType::kRegion, 0, 0x90));
    o.push_back(Obj("\\_SB.PCI0.LPCB.EC0._Q79", ObjectType::kMethod, 0, 0x240));
    o.push_back(Obj("\\_SB.PCI0.GFX0", ObjectType::kDevice, 0, 0x400));
    o.push_back(Obj("\\_SB.PCI0.GFX0.DSWR", ObjectType::kMethod, 0, 0x420));
    o.push_back(Obj("\\_SB.PCI0.RP05._S0W", ObjectType::kMethod, 0, 0x300));
    aml::Object again = Obj("\\_SB.PCI0.RP05._S0W", ObjectType::kMethod, 2, 0x50);
    again.refused = true;
    again.duplicate_of = o.size() - 1;
    o.back().defined_twice = true;
    o.push_back(again);
    aml::Object scope = Obj("\\_SB.PCI0.XHC.RHUB", ObjectType::kScope, 1, 0x24);
    scope.undefined = true;
    o.push_back(scope);
    o.push_back(Obj("\\_SB.DEV1", ObjectType::kDevice, 1, 0x100, Condition::kIf));
    aml::Object ext = Obj("\\_SB.NVDR", ObjectType::kUntyped, 1, 0x30);
    ext.undefined = true;
    ext.external = true;
    o.push_back(ext);
    o.push_back(Obj("\\PMIO", ObjectType::kRegion, 0, 0x30));
    o.push_back(Obj("\\_SB.ATKD.WMNB", ObjectType::kMethod, 2, 0x80));
    aml::Reference r;
    r.written = "^^XHC.RHUB.HS14";
    r.resolved = "\\_SB.PCI0.XHC.RHUB.HS14";
    r.method = "\\_SB.PCI0.LPCB.EC0._REG";
    r.table = 0;
    r.offset = 0x210;
    m.ns.references.push_back(r);
    // A name SSDT1 looks up as it loads (a package element).
    aml::Reference load;
    load.written = "\\_SB.PCI0.LNKD";
    load.resolved = "\\_SB.PCI0.LNKD";
    load.table = 1;
    load.offset = 0x60;
    m.ns.references.push_back(load);
  }
};

std::vector<BootLogFinding> FindingsOf(const Fixture& fx, const std::string& log) {
  BootLog parsed;
  std::string err;
  EXPECT_TRUE(ParseBootLogText(log, "dmesg.txt", &parsed, &err)) << err;
  return BootLogFindings(parsed.acpi_lines, fx.m, fx.all);
}

TEST(BootLogFindings, EachWordingWithItsTables) {
  const Fixture fx;
  const struct {
    std::string log;
    std::vector<std::string> expected;  // the finding lines
  } cases[] = {
      // A symbol a method refers to, that no table defines; the method after it.
      {"[    0.1] ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162)\n"
       "[    0.1] ACPI Error: Aborting method \\_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND) (20230628/psparse-529)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.PCI0.XHC.RHUB.HS14\tDSDT 0x0200\tMethod \\_SB.PCI0.LPCB.EC0._REG (DSDT) refers to it, "
        "and no table defines it; the kernel aborted the method.",
        "2\tAE_NOT_FOUND\t\\_SB.PCI0.LPCB.EC0._REG\tDSDT 0x0200\tThe kernel aborted the method on AE_NOT_FOUND and "
        "passed the error to its caller."}},
      // The same symbol without a method line: the method that names it, from the namespace.
      {"ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.PCI0.XHC.RHUB.HS14\tDSDT 0x0200\tMethod \\_SB.PCI0.LPCB.EC0._REG refers to it, and no "
        "table defines it; the kernel skipped the object that names it."}},
      // A Scope that names a missing path, in the old wording.
      {"ACPI Error: [\\_SB_.PCI0.XHC_.RHUB] Namespace lookup failure, AE_NOT_FOUND (20170831/dswload2-191)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.PCI0.XHC.RHUB\tSSDT1 0x0024\tSSDT1 opens Scope (\\_SB.PCI0.XHC.RHUB) at 0x0024, and no "
        "table defines it; the kernel skipped the Scope and all it holds."}},
      // A device only under If; a relative name resolved against the method (old wording).
      {"ACPI Error: [\\_SB_.DEV1] Namespace lookup failure, AE_NOT_FOUND (20110623/psargs-359)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.DEV1\tSSDT1 0x0100\tOnly SSDT1 defines it, inside an If block at 0x0100 that the "
        "kernel did not take; the kernel skipped the object that names it."}},
      {"ACPI Error: [^^^GFX0.DSWR] Namespace lookup failure, AE_NOT_FOUND (20110623/psargs-359)\n"
       "ACPI Error: Method parse/execution failed [\\_SB_.PCI0.LPCB.EC0_._Q79] (Node ffff8801b1063fa0), AE_NOT_FOUND (20110623/psparse-536)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.PCI0.GFX0.DSWR\tDSDT 0x0240, DSDT 0x0420\tMethod \\_SB.PCI0.LPCB.EC0._Q79 (DSDT) refers "
        "to it, and DSDT at 0x0420 defines it; the kernel aborted the method.",
        "2\tAE_NOT_FOUND\t\\_SB.PCI0.LPCB.EC0._Q79\tDSDT 0x0240\tThe kernel aborted the method on AE_NOT_FOUND and "
        "passed the error to its caller."}},
      // A name looked up at load, outside any method.
      {"ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.LNKD], AE_NOT_FOUND (20230628/dswload2-162)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.PCI0.LNKD\tSSDT1 0x0060\tSSDT1 refers to it at 0x0060, outside any method, and no "
        "table defines it; the kernel skipped the object that names it."}},
      // An External nothing defines.
      {"ACPI BIOS Error (bug): Could not resolve [\\_SB.NVDR], AE_NOT_FOUND (20180313/psargs-330)\n",
       {"1\tAE_NOT_FOUND\t\\_SB.NVDR\tSSDT1 0x0030\tSSDT1 declares External (\\_SB.NVDR) at 0x0030, and no table "
        "defines it; the kernel failed the lookup."}},
      // A name defined twice, new and old wordings.
      {"ACPI BIOS Error (bug): Failure creating named object [\\_SB.PCI0.RP05._S0W], AE_ALREADY_EXISTS (20230628/dswload2-326)\n"
       "ACPI Error: AE_ALREADY_EXISTS, During name lookup/catalog (20230628/psobject-220)\n"
       "ACPI BIOS Error (bug): Failure creating [\\_SB_.PCI0.RP05._S0W], AE_ALREADY_EXISTS (20180313/dswload2-316)\n",
       {"1\tAE_ALREADY_EXISTS\t\\_SB.PCI0.RP05._S0W\tDSDT 0x0300, SSDT2 0x0050\tSSDT2 at 0x0050 defines it again "
        "after DSDT at 0x0300; the kernel refused the second definition and skipped all it holds.",
        "3\tAE_ALREADY_EXISTS\t\\_SB.PCI0.RP05._S0W\tDSDT 0x0300, SSDT2 0x0050\tSSDT2 at 0x0050 defines it again "
        "after DSDT at 0x0300; the kernel refused the second definition and skipped all it holds."}},
      // A field past its buffer, then the method.
      {"ACPI BIOS Error (bug): AE_AML_BUFFER_LIMIT, Field [IIA3] at bit offset/length 96/32 exceeds size of target Buffer (96 bits) (20200326/dsopcode-203)\n"
       "No Local Variables are initialized for Method [WMNB]\n"
       "ACPI Error: Aborting method \\_SB.ATKD.WMNB due to previous error (AE_AML_BUFFER_LIMIT) (20200326/psparse-531)\n",
       {"1\tAE_AML_BUFFER_LIMIT\tIIA3\tSSDT2 0x0080\tField IIA3 reaches past the end of its buffer; the kernel aborted "
        "method \\_SB.ATKD.WMNB (SSDT2).",
        "3\tAE_AML_BUFFER_LIMIT\t\\_SB.ATKD.WMNB\tSSDT2 0x0080\tThe kernel aborted the method on AE_AML_BUFFER_LIMIT "
        "and passed the error to its caller."}},
      // A checksum: the table whose bytes are wrong.
      {"ACPI BIOS Warning (bug): Incorrect checksum in table [DSDT] - 0x33, should be 0x31 (20160108/tbprint-229)\n",
       {"1\tchecksum\t\tDSDT 0x0009 Checksum\tDSDT's bytes do not sum to zero; the kernel warned and used the "
        "table all the same."}},
      {"ACPI Warning (tbutils-0217): Incorrect checksum in table [TCPA] -  00, should be 1D [20070126]\n",
       {"1\tchecksum\t\tTCPA 0x0009 Checksum\tThe TCPA's bytes do not sum to zero; the kernel warned and used the "
        "table all the same."}},
      // The FADT's warnings: the FACP rows.
      {"ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20160108/tbfadt-603)\n"
       "ACPI Warning: Invalid length for Pm1aControlBlock: 32, using default 16 (20090903/tbfadt-607)\n"
       "ACPI BIOS Warning (bug): Optional FADT field Pm2ControlBlock has valid Length but zero Address: 0x0000000000000000/0x1 (20160108/tbfadt-658)\n"
       "ACPI BIOS Warning (bug): 32/64X address mismatch in FADT/Pm1aEventBlock: 0x00000400/0x0000000000000800, using 32-bit address (20160108/tbfadt-639)\n"
       "ACPI BIOS Warning (bug): 32/64X FACS address mismatch in FADT - 0xCDE0F000/0x0000000000000000, using 32 (20140424/tbfadt-322)\n",
       {"1\tfadt\t\tFACP 0x005C GPE0_BLK_LEN, FACP 0x00DC X_GPE0_BLK\tThe block's length and its 64-bit field's bit "
        "width disagree; the kernel used the 64-bit field.",
        "2\tfadt\t\tFACP 0x0059 PM1_CNT_LEN\tThe block's length is not one ACPI allows; the kernel used the default "
        "length, 16, instead.",
        "3\tfadt\t\tFACP 0x0048 PM2_CNT_BLK, FACP 0x005A PM2_CNT_LEN, FACP 0x00C4 X_PM2_CNT_BLK\tThe block has a "
        "length but no address; the kernel does not use it.",
        "4\tfadt\t\tFACP 0x0038 PM1a_EVT_BLK, FACP 0x0094 X_PM1a_EVT_BLK\tThe 32-bit and 64-bit addresses disagree; "
        "the kernel used the 32-bit address.",
        "5\tfadt\t\tFACP 0x0024 FIRMWARE_CTRL, FACP 0x0084 X_FIRMWARE_CTRL\tThe 32-bit and 64-bit addresses "
        "disagree; the kernel used the 32-bit address."}},
      // An OpRegion conflict: the region object.
      {"ACPI Warning: SystemIO range 0x0000000000000428-0x000000000000042F conflicts with OpRegion 0x0000000000000400-0x000000000000047F (\\PMIO) (20170831/utaddress-247)\n",
       {"1\topregion\t\\PMIO\tDSDT 0x0030\tA driver asked for 0x428-0x42F, which this region's AML also uses; the "
        "kernel refused the driver the range (unless booted with acpi_enforce_resources=lax)."}},
      // A region without a handler, then the method.
      {"ACPI Error: No handler for Region [ECOR] (00000000a1b2c3d4) [EmbeddedControl] (20170831/evregion-166)\n"
       "ACPI Error: Region EmbeddedControl (ID=3) has no handler (20170831/exfldio-299)\n"
       "ACPI Error: Aborting method \\_SB.PCI0.LPCB.EC0._Q79 due to previous error (AE_NOT_EXIST) (20170831/psparse-529)\n",
       {"1\tAE_NOT_EXIST\t\\_SB.PCI0.LPCB.EC0.ECOR\tDSDT 0x0090, DSDT 0x0240\tNo driver handles the EmbeddedControl "
        "address space of region ECOR; the kernel failed the access and aborted method \\_SB.PCI0.LPCB.EC0._Q79 (DSDT).",
        "2\tAE_NOT_EXIST\t\tDSDT 0x0240\tNo driver handles the EmbeddedControl address space of the region; the kernel "
        "failed the access and aborted method \\_SB.PCI0.LPCB.EC0._Q79 (DSDT).",
        "3\tAE_NOT_EXIST\t\\_SB.PCI0.LPCB.EC0._Q79\tDSDT 0x0240\tThe kernel aborted the method on AE_NOT_EXIST and "
        "passed the error to its caller."}},
      // A firmware bug about ACPI.
      {"[    0.2] ACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored\n",
       {"1\tfirmware-bug\t\t\tThe kernel noted a firmware bug and carried on: BIOS _OSI(Linux) "
        "query ignored."}},
  };
  for (const auto& c : cases) {
    const std::vector<BootLogFinding> found = FindingsOf(fx, c.log);
    std::vector<std::string> lines;
    for (const BootLogFinding& f : found) lines.push_back(FindingLine(f));
    EXPECT_EQ(lines, c.expected) << c.log;
  }
}

// Enter opens the table of each place: the tree's table, the FACP's node.
TEST(BootLogFindings, PlacesNameTheTreesTables) {
  const Fixture fx;
  const std::vector<BootLogFinding> found = FindingsOf(
      fx,
      "ACPI BIOS Error (bug): Failure creating named object [\\_SB.PCI0.RP05._S0W], AE_ALREADY_EXISTS (x)\n"
      "ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20160108/tbfadt-603)\n");
  ASSERT_EQ(found.size(), 2u);
  ASSERT_EQ(found[0].places.size(), 2u);
  EXPECT_EQ(found[0].places[1].shown, 2u);
  EXPECT_EQ(found[0].places[1].aml_table, 2);
  EXPECT_FALSE(found[0].places[1].field);
  ASSERT_EQ(found[1].places.size(), 2u);
  EXPECT_EQ(found[1].places[0].shown, 3u);
  EXPECT_TRUE(found[1].places[0].field);
}

// Without a boot log: what the namespace shows.
TEST(BootLogFindings, WithoutABootLog) {
  const Fixture fx;
  EXPECT_EQ(FindingsCopyText(NamespaceFindings(fx.m)),
            "\tAE_ALREADY_EXISTS\t\\_SB.PCI0.RP05._S0W\tDSDT 0x0300, SSDT2 0x0050\tSSDT2 at 0x0050 defines it again "
            "after DSDT at 0x0300; the kernel refuses the second definition with AE_ALREADY_EXISTS and skips all it "
            "holds.\n"
            "\tAE_NOT_FOUND\t\\_SB.PCI0.XHC.RHUB\tSSDT1 0x0024\tSSDT1 at 0x0024 opens a Scope on it and no table "
            "defines it; the kernel skips the Scope and all it holds with AE_NOT_FOUND.\n"
            "\tAE_NOT_FOUND\t\\_SB.NVDR\tSSDT1 0x0030\tSSDT1 at 0x0030 declares it External and no table defines it; "
            "a method that uses it fails with AE_NOT_FOUND.\n");
}

TEST(BootLogFindings, KernelFormPaths) {
  EXPECT_EQ(KernelFormPath("\\_SB_.PCI0.LPCB.EC0_._Q79"), "\\_SB.PCI0.LPCB.EC0._Q79");
  EXPECT_EQ(KernelFormPath("^^^GFX0.DSWR"), "^^^GFX0.DSWR");
  EXPECT_EQ(KernelFormPath("_T_0"), "_T_0");
  EXPECT_EQ(KernelFormPath("\\"), "\\");
  EXPECT_EQ(KernelFormPath("\\____"), "\\_");
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// This machine's complaints as the record hands them over: each line read
// again, by its position; lines of any other form passed by.
TEST(BootLogFindings, TheRecordsComplaints) {
  const std::string aborted =
      "ACPI Error: Aborting method \\_SB.GDEV due to previous error (AE_NOT_FOUND) (20230628/psparse-529)";
  const std::vector<AcpiLogEntry> entries = RecordComplaints(
      "17\t" + aborted + "\n" + "x\t" + aborted + "\n" + "\t" + aborted + "\n" + "0\t" + aborted + "\n" +
      "12345678901234567890\t" + aborted + "\n" + "18\tusb 1-1: new high-speed USB device\n" + "19 " + aborted +
      "\n" + "20\t" + aborted);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].line, 17u);
  EXPECT_EQ(entries[0].message, aborted);
  EXPECT_EQ(entries[0].what.kind, AcpiLogKind::kMethodAborted);
  EXPECT_EQ(entries[1].line, 20u);
  std::string many;
  for (size_t i = 1; i <= kMaxAcpiLogEntries + 3; ++i) many += std::to_string(i) + "\t" + aborted + "\n";
  EXPECT_EQ(RecordComplaints(many).size(), kMaxAcpiLogEntries);
}

}  // namespace
}  // namespace norvane
