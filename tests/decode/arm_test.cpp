// The decoders of Arm and RISC-V tables over tables built from their
// defining documents (iasl 20200925 knows neither the RHCT nor the ACPI
// 6.6 structures), strings shown through their NUL, character values
// capped, references between the structures of a table, and the findings
// of subtables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_tables.h"
#include "decode.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

Decoded Decode(const std::vector<uint8_t>& t) { return DecodeTable(t, Layout::kAuto, {}); }

// The row of that name at that offset; nullptr when there is none.
const Row* RowNamed(const Decoded& d, uint32_t offset, const std::string& field) {
  for (const Row& r : d.rows)
    if (r.offset == offset && r.field == field && r.first_bit < 0) return &r;
  return nullptr;
}

struct Expected {
  uint32_t offset;
  uint32_t length;
  const char* field;
  const char* value;
  const char* meaning;
};

void ExpectRows(const Decoded& d, const std::vector<Expected>& rows) {
  for (const Expected& e : rows) {
    SCOPED_TRACE(std::string(e.field) + " at " + std::to_string(e.offset));
    const Row* r = RowNamed(d, e.offset, e.field);
    ASSERT_NE(r, nullptr) << RowsText(d.rows, false);
    EXPECT_EQ(r->length, e.length);
    EXPECT_EQ(r->value, e.value);
    // (An address's region, without a memory map: not asked for here.)
    if (!(r->meaning == "outside the memory map" && *e.meaning == 0)) {
      EXPECT_EQ(r->meaning, e.meaning);
    }
  }
}

// Fixtures of the types iasl does not know: each field where the
// document puts it, with the value the fixture gave it.
TEST(Fixtures, RhctNodesAndTheHartInfoOffsets) {
  const Decoded d = Decode(Rhct());
  ASSERT_TRUE(d.decoded);
  ExpectRows(d, {
                    {0x24, 4, "Flags", "0x00000001", ""},
                    {0x28, 8, "Time Base Frequency", "0x0000000000989680", ""},
                    {0x30, 4, "Number of RHCT nodes", "0x00000004", ""},
                    {0x38, 20, "ISA String Node", "", ""},
                    {0x3E, 2, "ISA Length", "0x000B", ""},
                    {0x40, 11, "ISA String", "\"rv64imafdc\\x00\"", ""},
                    {0x4B, 1, "Padding", "00", ""},
                    {0x4C, 10, "CMO Extension Node", "", ""},
                    {0x53, 1, "CBOM Block Size", "0x06", ""},
                    {0x55, 1, "CBOZ Block Size", "0x06", ""},
                    {0x56, 8, "MMU Node", "", ""},
                    {0x5D, 1, "MMU Type", "0x01", "Sv48"},
                    {0x5E, 24, "Hart Info Node", "", ""},
                    {0x5E, 2, "Type", "0xFFFF", "Hart Info Node"},
                    {0x64, 2, "Number of offsets", "0x0003", ""},
                    {0x6A, 4, "Offsets[0]", "0x00000038", "→ 0x0038 ISA String Node"},
                    {0x6E, 4, "Offsets[1]", "0x0000004C", "→ 0x004C CMO Extension Node"},
                    {0x72, 4, "Offsets[2]", "0x00000056", "→ 0x0056 MMU Node"},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
}

TEST(Fixtures, MadtRiscvStructuresAndTheWakeupOfMailboxVersion1) {
  const Decoded d = Decode(MadtRiscv());
  ExpectRows(d, {
                    {0x2C, 36, "RISC-V Hart Local Interrupt Controller (RINTC)", "", ""},
                    {0x2E, 1, "Version", "0x01", ""},
                    {0x34, 8, "Hart ID", "0x8000000000000002", ""},
                    {0x3C, 4, "ACPI Processor UID", "0x00000005", ""},
                    {0x40, 4, "External Interrupt Controller ID", "0x01000000", ""},
                    {0x44, 8, "IMSIC Base Address", "0x0000000028000000", ""},
                    {0x4C, 4, "IMSIC Size", "0x00001000", ""},
                    {0x50, 16, "Incoming MSI Controller (IMSIC)", "", ""},
                    {0x58, 2, "Number of Supervisor Interrupt Identities", "0x00FF", ""},
                    {0x5A, 2, "Number of Guest Interrupt Identities", "0x003F", ""},
                    {0x5D, 1, "Hart Index Bits", "0x03", ""},
                    {0x5F, 1, "Group Index Shift", "0x18", ""},
                    {0x60, 36, "Advanced Platform Level Interrupt Controller (APLIC)", "", ""},
                    {0x63, 1, "APLIC ID", "0x04", ""},
                    {0x68, 8, "Hardware ID", "\"APLIC001\"", ""},
                    {0x72, 2, "Total External Interrupt Sources Supported", "0x0060", ""},
                    {0x74, 4, "Global System Interrupt Base", "0x00000040", ""},
                    {0x78, 8, "APLIC Address", "0x000000000D000000", ""},
                    {0x80, 4, "APLIC size", "0x00008000", ""},
                    {0x84, 36, "Platform Level Interrupt Controller (PLIC)", "", ""},
                    {0x87, 1, "PLIC ID", "0x09", ""},
                    {0x88, 8, "Hardware ID", "\"PLIC0009\"", ""},
                    {0x90, 2, "Total External Interrupt Sources Supported", "0x007F", ""},
                    {0x92, 2, "Max Priority", "0x0007", ""},
                    {0x98, 4, "PLIC Size", "0x04000000", ""},
                    {0x9C, 8, "PLIC Address", "0x000000000C000000", ""},
                    {0xA4, 4, "Global System Interrupt Base", "0x000000A0", ""},
                    {0xA8, 24, "Multiprocessor Wakeup", "", ""},
                    {0xAA, 2, "MailBox Version", "0x0001", ""},
                    {0xB0, 8, "MailBox Address", "0x0000000007FE0000", ""},
                    {0xB8, 8, "ResetVector", "0x0000000007FE1000", ""},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  // Mailbox version 0: 16 bytes, no ResetVector, and no finding.
  std::vector<uint8_t> v0 = MadtRiscv();
  v0.resize(0xA8 + 16);
  v0[0xA9] = 16, v0[0xAA] = 0;
  v0 = Done(v0);
  const Decoded d0 = Decode(v0);
  EXPECT_EQ(RowNamed(d0, 0xB8, "ResetVector"), nullptr);
  EXPECT_EQ(FindingsText(d0.findings), "no findings\n");
}

TEST(Fixtures, SratRintcAffinity) {
  const Decoded d = Decode(SratRiscv());
  ExpectRows(d, {
                    {0x30, 20, "RINTC Affinity Structure", "", ""},
                    {0x30, 1, "Type", "0x07", "RINTC Affinity Structure"},
                    {0x34, 4, "Proximity Domain", "0x00000002", ""},
                    {0x38, 4, "ACPI Processor UID", "0x00000005", ""},
                    {0x3C, 4, "Flags", "0x00000001", ""},
                    {0x40, 4, "Clock Domain", "0x00000009", ""},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
}

TEST(Fixtures, MadtGicSubtablesOfAcpi65) {
  const Decoded d = Decode(MadtArm(2));
  ExpectRows(d, {
                    {0x2C, 82, "GIC CPU Interface (GICC)", "", ""},
                    {0x30, 4, "CPU Interface Number", "0x00000000", ""},
                    {0x38, 4, "Flags", "0x00000009", ""},
                    {0x40, 4, "Performance Interrupt GSIV", "0x00000017", ""},
                    {0x4C, 8, "Physical Base Address", "0x000000002C000000", ""},
                    {0x64, 4, "VGIC Maintenance interrupt", "0x00000019", ""},
                    {0x68, 8, "GICR Base Address", "0x000000002F100000", ""},
                    {0x78, 1, "Processor Power Efficiency Class", "0x01", ""},
                    {0x7A, 2, "SPE overflow Interrupt", "0x0015", ""},
                    {0x7C, 2, "TRBE Interrupt", "0x0000", ""},
                    {0x86, 4, "ACPI Processor UID", "0x00000001", ""},
                    {0xD0, 24, "GIC Distributor (GICD)", "", ""},
                    {0xE4, 1, "GIC version", "0x03", "GICv3"},
                    {0xE8, 16, "GIC Redistributor (GICR)", "", ""},
                    {0xEC, 8, "Discovery Range Base Address", "0x000000002F100000", ""},
                    {0xF4, 4, "Discovery Range Length", "0x00200000", ""},
                    {0xF8, 20, "GIC Interrupt Translation Service (ITS)", "", ""},
                    {0x100, 8, "Physical Base Address", "0x000000002F020000", ""},
                    {0x10C, 24, "GIC MSI Frame", "", ""},
                    {0x120, 2, "SPI Count", "0x0040", ""},
                    {0x122, 2, "SPI Base", "0x00E0", ""},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  // An ACPI 5.1 GICC of 76 bytes: no later fields, no finding.
  std::vector<uint8_t> t = Table("APIC", 44, 3);
  t.resize(44);
  std::vector<uint8_t> gicc = MadtArm(1);
  t.insert(t.end(), gicc.begin() + 44, gicc.begin() + 44 + 76);
  t[45] = 76;
  const Decoded old = Decode(Done(t));
  EXPECT_EQ(RowNamed(old, 0x78, "Processor Power Efficiency Class"), nullptr);
  EXPECT_EQ(FindingsText(old.findings), "no findings\n");
}

// A string field shows its characters through the first NUL, with that
// length, as iasl does; the bytes after the NUL are a row of their own.
TEST(Strings, ThroughTheirNulAndTheRestARowOfItsOwn) {
  struct Case {
    const char* name;
    std::string ec_id;  // the ECDT's bytes from 65 on
    uint32_t length;
    const char* value;
    uint32_t padding;  // the Padding row's length, 0 for none
  };
  const std::string ec = "\\_SB.PCI0.LPCB.EC0";
  const std::vector<Case> cases = {
      {"NUL then padding", ec + std::string(4, '\0'), 19, "\"\\_SB.PCI0.LPCB.EC0\\x00\"", 3},
      {"NUL at the end", ec + '\0', 19, "\"\\_SB.PCI0.LPCB.EC0\\x00\"", 0},
      {"no NUL", ec, 18, "\"\\_SB.PCI0.LPCB.EC0\"", 0},
      {"only a NUL", std::string(1, '\0'), 1, "\"\\x00\"", 0},
      {"bytes after the NUL", ec + '\0' + "AB", 19, "\"\\_SB.PCI0.LPCB.EC0\\x00\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> t = Table("ECDT", 65, 1);
    AddText(t, c.ec_id);
    const Decoded d = Decode(Done(t));
    const Row* id = RowNamed(d, 65, "EC_ID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->length, c.length);
    EXPECT_EQ(id->value, c.value);
    const Row* padding = RowNamed(d, 65 + c.length, "Padding");
    EXPECT_EQ(padding ? padding->length : 0, c.padding);
    if (padding) {
      EXPECT_EQ(padding->depth, id->depth);
    }
  }
  // The DMAR's ANDD object name and the DBG2's namespace string, likewise.
  std::vector<uint8_t> dmar = Table("DMAR", 48, 1);
  Add(dmar, 4, 2), Add(dmar, 8 + 16, 2), Add(dmar, 0, 3), Add(dmar, 1, 1);
  AddText(dmar, std::string("\\_SB.PCI0.I2C1") + '\0' + '\0');
  const Decoded andd = Decode(Done(dmar));
  ExpectRows(andd, {{56, 15, "ACPI Object Name", "\"\\_SB.PCI0.I2C1\\x00\"", ""}, {71, 1, "Padding", "00", ""}});
}

// Issue-sized character fields: the value is capped as a byte run's is,
// and says how long the field really is.
// The character and UTF-16 fields that another field sizes, or that run
// to their record's end, in the tables decoded since: each capped at
// kMaxValueBytes bytes, then its whole length.
TEST(Strings, EveryLongCharacterOrUtf16FieldIsCapped) {
  const uint32_t n = 4000;
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
    uint32_t offset;
    const char* field;
    std::string shown;  // the characters before the cap
  };
  std::vector<Case> cases;
  {
    // An SDEV namespace device whose Device Identifier has no NUL.
    std::vector<uint8_t> t = Table("SDEV", 36, 1);
    Add(t, 0, 1), Add(t, 0, 1), Add(t, 12 + n, 2), Add(t, 12, 2), Add(t, n, 2), Add(t, 0, 2), Add(t, 0, 2);
    AddText(t, std::string(n, 'D'));
    cases.push_back({"SDEV Device Identifier", Done(t), 48, "Device Identifier", std::string(kMaxValueBytes, 'D')});
  }
  {
    // A WPBT command line of n bytes of UTF-16 'w', no NUL character.
    std::vector<uint8_t> t = Table("WPBT", 36, 1);
    Add(t, 0, 4), Add(t, 0, 8), Add(t, 1, 1), Add(t, 1, 1), Add(t, n, 2);
    for (uint32_t i = 0; i < n / 2; ++i) Add(t, 'w', 2);
    cases.push_back({"WPBT Command Line Arguments", Done(t), 52, "Command Line Arguments",
                     std::string(kMaxValueBytes / 2, 'w')});
  }
  {
    // A PHAT health record whose Device Path runs to the record's end.
    std::vector<uint8_t> t = Table("PHAT", 36, 1);
    Add(t, 1, 2), Add(t, 28 + n, 2), Add(t, 1, 1), Add(t, 0, 2), Add(t, 1, 1), Add(t, 0, 16), Add(t, 0, 4);
    for (uint32_t i = 0; i < n / 2; ++i) Add(t, 'p', 2);
    cases.push_back({"PHAT Device Path", Done(t), 64, "Device Path", std::string(kMaxValueBytes / 2, 'p')});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.table);
    const Row* row = RowNamed(d, c.offset, c.field);
    ASSERT_NE(row, nullptr) << RowsText(d.rows, false);
    EXPECT_EQ(row->length, n);
    EXPECT_EQ(row->value, "\"" + c.shown + "\" ... (" + std::to_string(n) + " bytes)");
  }
}

TEST(Strings, ALongCharacterFieldIsCappedAndNamesItsLength) {
  {
    // A 16 MiB ECDT whose EC_ID runs to its end without a NUL.
    std::vector<uint8_t> t = Table("ECDT", size_t{16} << 20, 1);
    std::fill(t.begin() + 65, t.end(), 0xA5);
    FixChecksum(t);
    const Decoded d = Decode(t);
    const Row* id = RowNamed(d, 65, "EC_ID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->length, (16u << 20) - 65);
    EXPECT_LE(id->value.size(), 4 * kMaxValueBytes + 40);
    const std::string tail = " ... (" + std::to_string((16u << 20) - 65) + " bytes)";
    ASSERT_GE(id->value.size(), tail.size());
    EXPECT_EQ(id->value.substr(id->value.size() - tail.size()), tail);
    EXPECT_EQ(id->value.rfind("\"\\xA5\\xA5", 0), 0u);
  }
  {
    // A 64 MiB MSDM Data field (a product key): capped, and masked.
    const uint32_t n = 64u << 20;
    std::vector<uint8_t> t = Table("MSDM", 56 + size_t{n}, 3);
    Put(t, 52, n, 4);
    std::fill(t.begin() + 56, t.end(), 'K');
    FixChecksum(t);
    const Decoded d = Decode(t);
    const Row* data = RowNamed(d, 56, "Data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->length, n);
    EXPECT_LE(data->value.size(), 4 * kMaxValueBytes + 40);
    EXPECT_NE(data->value.find("(67108864 bytes)"), std::string::npos) << data->value.substr(0, 80);
    const std::string masked = MaskedValue(data->value);
    EXPECT_EQ(masked.find('K'), masked.find("KKKKK\""));
    EXPECT_NE(masked.find("\" ... (67108864 bytes)"), std::string::npos);
  }
  // A short value keeps its quotes and no length.
  std::vector<uint8_t> t = Table("ECDT", 65, 1);
  AddText(t, std::string(kMaxValueBytes, 'E'));
  const Decoded d = Decode(Done(t));
  const Row* id = RowNamed(d, 65, "EC_ID");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->value, "\"" + std::string(kMaxValueBytes, 'E') + "\"");
}

// References between the structures of a table: "→ 0xOFFSET NAME" and
// the row of the structure; a finding where no structure starts there.
TEST(Links, PpttParentsResourcesAndNextLevels) {
  const Decoded d = Decode(Pptt(1, 1, 2));
  // Package 0x24, L2 0x38, cluster 0x54, L1 0x6C, core 0x88, L1 0xA0, core 0xBC.
  ExpectRows(d, {
                    {0x2C, 4, "Parent", "0x00000000", ""},
                    {0x40, 4, "Next Level of Cache", "0x00000000", ""},
                    {0x5C, 4, "Parent", "0x00000024", "→ 0x0024 Processor hierarchy node structure"},
                    {0x68, 4, "Private resources[0]", "0x00000038", "→ 0x0038 Cache Type Structure"},
                    {0x74, 4, "Next Level of Cache", "0x00000038", "→ 0x0038 Cache Type Structure"},
                    {0x90, 4, "Parent", "0x00000054", "→ 0x0054 Processor hierarchy node structure"},
                    {0x9C, 4, "Private resources[0]", "0x0000006C", "→ 0x006C Cache Type Structure"},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  for (const Row& r : d.rows) {
    if (!r.link) continue;
    ASSERT_LT(*r.link, d.rows.size());
    EXPECT_EQ(d.rows[*r.link].depth, 0);
    EXPECT_EQ(r.meaning, "→ " + std::string(RowsText({d.rows[*r.link]}, false).substr(0, 6)) + " " +
                             d.rows[*r.link].field);
  }
  // A parent inside a structure, and a private resource past the table.
  std::vector<uint8_t> t = Pptt(1, 1, 1);
  Put(t, 0x5C, 0x58, 4);
  Put(t, 0x9C, 0x1000, 4);
  FixChecksum(t);
  const Decoded bad = Decode(t);
  EXPECT_EQ(FindingsText(bad.findings),
            "at 0x5C: Parent 0x58 is not the offset of a structure of the table\n"
            "at 0x9C: Private resources[0] 0x1000 is not the offset of a structure of the table\n");
  EXPECT_FALSE(RowNamed(bad, 0x5C, "Parent")->link);
}

TEST(Links, IortOutputReferencesAndPmcgNodeReference) {
  const Decoded d = Decode(Iort());
  ASSERT_TRUE(d.decoded);
  ExpectRows(d, {
                    {0x30, 24, "ITS Group", "", ""},
                    {0x48, 92, "SMMUv3", "", ""},
                    {0x54, 4, "Reference to ID Array", "0x00000048", ""},
                    {0x58, 8, "Base Address", "0x000000002B400000", ""},
                    {0x84, 4, "Proximity domain", "0x00000002", ""},
                    {0x90, 20, "ID mapping[0]", "", ""},
                    {0x9C, 4, "Output reference", "0x00000030", "→ 0x0030 ITS Group"},
                    {0xA4, 60, "Root Complex", "", ""},
                    {0xD8, 4, "Output reference", "0x00000048", "→ 0x0048 SMMUv3"},
                    {0xE0, 72, "Named component", "", ""},
                    {0xFD, 10, "Device object name", "\"\\_SB.ETH0\\x00\"", ""},
                    {0x107, 13, "Padding", "00 00 00 00 00 00 00 00 00 00 00 00 00", ""},
                    {0x114, 20, "ID mapping[0]", "", ""},
                    {0x120, 4, "Output reference", "0x00000048", "→ 0x0048 SMMUv3"},
                    {0x128, 40, "PMCG", "", ""},
                    {0x144, 4, "Node reference", "0x00000048", "→ 0x0048 SMMUv3"},
                    {0x150, 68, "Reserved Memory Range (RMR)", "", ""},
                    {0x16C, 20, "Memory Range Descriptor[0]", "", ""},
                    {0x16C, 8, "Physical Range offset", "0x0000000080000000", ""},
                    {0x18C, 4, "Output reference", "0x00000048", "→ 0x0048 SMMUv3"},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  // An output reference of 0 is a fault, not "none".
  std::vector<uint8_t> t = Iort();
  Put(t, 0x9C, 0, 4);
  FixChecksum(t);
  EXPECT_EQ(FindingsText(Decode(t).findings),
            "at 0x9C: Output reference 0x00 is not the offset of a structure of the table\n");
}

TEST(Gtdt, PlatformTimersWhereTheOffsetSays) {
  const Decoded d = Decode(Gtdt());
  ExpectRows(d, {
                    {0x5C, 4, "Platform Timer Offset", "0x00000068", ""},
                    {0x60, 4, "Virtual EL2 Timer GSIV", "0x0000001C", ""},
                    {0x68, 100, "GT Block", "", ""},
                    {0x7C, 40, "GT Block Timer Structure[0]", "", ""},
                    {0x90, 4, "GTx Physical Timer GSIV", "0x00000039", ""},
                    {0xA4, 40, "GT Block Timer Structure[1]", "", ""},
                    {0xCC, 28, "Arm Generic Watchdog", "", ""},
                    {0xD0, 8, "RefreshFrame Physical Address", "0x000000002A450000", ""},
                    {0xE0, 4, "Watchdog Timer GSIV", "0x0000005D", ""},
                });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  // Past the fixed fields with a gap: the timers where the offset says.
  const Decoded gap = Decode(Gtdt(0x70));
  EXPECT_NE(RowNamed(gap, 0x70, "GT Block"), nullptr);
  EXPECT_EQ(FindingsText(gap.findings), "no findings\n");
  // Inside the revision 3 fields (ACPICA's template says 0x60): told, and
  // read after them.
  std::vector<uint8_t> t = Gtdt();
  Put(t, 0x5C, 0x60, 4);
  FixChecksum(t);
  const Decoded inside = Decode(t);
  EXPECT_NE(RowNamed(inside, 0x68, "GT Block"), nullptr);
  EXPECT_EQ(FindingsText(inside.findings),
            "at 0x5C: Platform Timer Structure: offset 0x60 lies inside the table's own fields (they end at 0x68)\n");
}

// A subtable type with no description: reserved (a finding), named by the
// defining document (none), or the OEM's (none).
TEST(Subtables, ReservedTypesAreFindings) {
  struct Case {
    const char* name;
    std::vector<uint8_t> table;
    std::string findings;
  };
  std::vector<uint8_t> gtdt = Gtdt();
  gtdt[0xCC] = 2;  // the watchdog's type
  std::vector<uint8_t> iort = Iort();
  iort[0x150] = 0x20;  // the RMR's type
  std::vector<uint8_t> rhct = Rhct();
  rhct[0x56] = 0x33;  // the MMU node's type
  std::vector<uint8_t> srat = SratRiscv();
  srat[0x30] = 0x0C;
  std::vector<uint8_t> dmar = Table("DMAR", 48, 1);
  Add(dmar, 6, 2), Add(dmar, 8, 2), Add(dmar, 0, 4);  // SIDP: named, not described
  const std::vector<Case> cases = {
      {"GTDT type 2", gtdt, "at 0xCC: reserved subtable type 0x02\n"},
      {"IORT type 0x20", iort, "at 0x150: reserved subtable type 0x20\n"},
      // (the hart info's offset still names the node)
      {"RHCT type 0x33", rhct, "at 0x56: reserved subtable type 0x33\n"},
      {"SRAT type 0x0C", srat, "at 0x30: reserved subtable type 0x0C\n"},
      {"DMAR SIDP", dmar, "no findings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> t = c.table;
    const Decoded d = Decode(Done(t));
    EXPECT_EQ(FindingsText(d.findings), c.findings);
  }
}

}  // namespace
}  // namespace norvane::decode::test
