// The interpreter's rules over built tables: value texts, rows past the
// end, subtable walks that stop, the findings' words, pointers and
// regions, the copy format, masking and RowAt.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

// The first row with that field name (top level or not).
const Row* Find(const Decoded& d, const std::string& field) {
  for (const Row& r : d.rows)
    if (r.field == field) return &r;
  return nullptr;
}

Context Region(RegionKind kind, const std::string& words) {
  Context c;
  c.region_of = [kind, words](uint64_t, uint64_t) { return RegionInfo{words, kind}; };
  return c;
}

Decoded Decode(const std::vector<uint8_t>& t, const Context& c = Region(RegionKind::kAcpiTables, "in ACPI Tables")) {
  return DecodeTable(t, Layout::kAuto, c);
}

TEST(Values, EachKindInTheCopyFormat) {
  // A UEFI table: a GUID and a byte run.
  std::vector<uint8_t> uefi = Table("UEFI", 60, 1);
  const uint8_t guid[16] = {0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                            0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81};
  std::memcpy(uefi.data() + 36, guid, 16);
  Put(uefi, 52, 56, 2);
  Put(uefi, 56, 0xDDCCBBAA, 4);
  uefi[10] = 0x01;  // an OEMID byte outside 0x20-0x7E
  FixChecksum(uefi);
  const Decoded u = Decode(uefi);
  EXPECT_EQ(Find(u, "Identifier")->value, "8868E871-E4F1-11D3-BC22-0080C73C8881");
  EXPECT_EQ(Find(u, "Data")->value, "AA BB CC DD");
  EXPECT_EQ(Find(u, "OEMID")->value, "\"\\x01VTEST\"");
  EXPECT_EQ(Find(u, "Signature")->value, "\"UEFI\"");
  EXPECT_EQ(Find(u, "Signature")->meaning, "UEFI ACPI Data Table");
  EXPECT_EQ(Find(u, "Length")->value, "0x0000003C");
  EXPECT_EQ(Find(u, "Revision")->value, "0x01");
  EXPECT_EQ(Find(u, "DataOffset")->value, "0x0038");

  // Integers of 8 bytes, enumerations, bit fields in decimal.
  const Decoded f = Decode(Fadt(6, 276));
  EXPECT_EQ(Find(f, "X_DSDT")->value, "0x0000000007FDF040");
  EXPECT_EQ(Find(f, "Preferred_PM_Profile")->meaning, "Mobile");
  const Row* minor = Find(f, "Minor Version");
  ASSERT_NE(minor, nullptr);
  EXPECT_EQ(minor->value, "3");
  EXPECT_EQ(minor->first_bit, 0);
  EXPECT_EQ(minor->last_bit, 3);
  EXPECT_EQ(minor->offset, 131u);
  EXPECT_EQ(minor->length, 1u);
  EXPECT_EQ(Find(f, "Errata Version")->value, "1");
  EXPECT_EQ(Find(f, "PERSISTENT_CPU_CACHES")->value, "0");
  EXPECT_EQ(Find(f, "S4_RTC_STS_VALID")->value, "1");
  EXPECT_EQ(Find(f, "FORCE_APIC_CLUSTER_MODEL")->value, "0");
  EXPECT_EQ(Find(f, "REMOTE_POWER_ON_CAPABLE")->value, "1");  // 0x000384A5 has bit 17
  EXPECT_EQ(Find(f, "Access Size")->meaning, "Byte access");

  // A long byte run: its first kMaxValueBytes bytes, then " ...".
  std::vector<uint8_t> big = Table("UEFI", 54 + 1000, 1);
  Put(big, 52, 54, 2);
  FixChecksum(big);
  const std::string data = Find(Decode(big), "Data")->value;
  EXPECT_EQ(data.size(), kMaxValueBytes * 3 - 1 + 4);
  EXPECT_EQ(data.substr(data.size() - 4), " ...");
}

// A field that would run past the span (the smaller of Length and the
// bytes given) is a row "(past the end of the table)".
struct PastEndCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> past;  // the fields past the end
  std::string findings;
};

TEST(PastEnd, FieldsBeyondTheSpanAreNotRead) {
  std::vector<PastEndCase> cases;
  {
    // HPET's Length 0x32 ends inside its last fields.
    std::vector<uint8_t> t = Table("HPET", 56, 1, 50);
    cases.push_back({"short Length", t,
                     {"BASE_ADDRESS Lower 32-bit", "HPET Number", "Main Counter Minimum Clock_tick in Periodic Mode",
                      "Page Protection and OEM Attribute"},
                     "at 0x04: Length 0x32 is shorter than revision 1 of HPET needs (0x38)\n"});
  }
  {
    // Length 56, but only 53 bytes given: no checksum and no Length finding.
    std::vector<uint8_t> t = Table("HPET", 56, 1);
    t.resize(53);
    cases.push_back({"bytes cut", t, {"Main Counter Minimum Clock_tick in Periodic Mode",
                                      "Page Protection and OEM Attribute"}, "no findings\n"});
  }
  {
    // A FADT of revision 3 with the 116 bytes of revision 1.
    std::vector<uint8_t> t = Fadt(3, 116);
    cases.push_back({"FADT revision 3 at 116 bytes", t,
                     {"RESET_REG", "RESET_VALUE", "Reserved", "X_FIRMWARE_CTRL", "X_DSDT", "X_PM1a_EVT_BLK",
                      "X_PM1b_EVT_BLK", "X_PM1a_CNT_BLK", "X_PM1b_CNT_BLK", "X_PM2_CNT_BLK", "X_PM_TMR_BLK",
                      "X_GPE0_BLK", "X_GPE1_BLK"},
                     "at 0x04: Length 0x74 is shorter than revision 3 of FACP needs (0xF4)\n"});
  }
  {
    // A table shorter than its header: Signature and Length still shown.
    std::vector<uint8_t> t = Table("WAET", 40, 1, 20);
    cases.push_back({"inside the header", t,
                     {"OEM Table ID", "OEM Revision", "Creator ID", "Creator Revision", "Emulated Device Flags"},
                     "at 0x04: Length 0x14 is shorter than revision 1 of WAET needs (0x28)\n"});
  }
  {
    // MSDM's Data Length says more than the table holds.
    std::vector<uint8_t> t = Table("MSDM", 60, 1);
    Put(t, 52, 29, 4);
    FixChecksum(t);
    cases.push_back({"a sized field", t, {"Data"}, "at 0x38: Data runs past the end of the table\n"});
  }
  for (const PastEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes);
    std::vector<std::string> past;
    for (const Row& r : d.rows) {
      if (!r.past_end) continue;
      past.push_back(r.field);
      EXPECT_EQ(r.value, "(past the end of the table)");
      EXPECT_TRUE(r.meaning.empty());
    }
    EXPECT_EQ(past, c.past);
    EXPECT_EQ(FindingsText(d.findings), c.findings);
  }
}

// A MADT whose records after the two Local APICs are given as bytes.
std::vector<uint8_t> MadtWith(const std::vector<uint8_t>& records) {
  std::vector<uint8_t> t = Madt();
  t.resize(60);
  t.insert(t.end(), records.begin(), records.end());
  Put(t, 4, t.size(), 4);
  FixChecksum(t);
  return t;
}

struct WalkCase {
  const char* name;
  std::vector<uint8_t> records;
  std::vector<std::string> subtables;  // the record rows after the two Local APICs
  std::string findings;
};

TEST(Subtables, ALengthOfZeroOrPastTheEndStopsTheWalk) {
  const std::vector<uint8_t> lapic = {0, 8, 7, 7, 1, 0, 0, 0};
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<WalkCase> cases = {
      {"length 0", cat({1, 0, 0, 0}, lapic), {"I/O APIC"}, "at 0x3C: subtable length 0\n"},
      {"length 1", cat({0, 1, 0, 0}, lapic), {"Processor Local APIC"},
       "at 0x3C: Length 0x01 is shorter than Processor Local APIC needs (0x08)\n"},
      {"length 255", cat({0, 255, 0, 0}, lapic), {"Processor Local APIC"},
       "at 0x3C: subtable runs past the end of the table\n"},
      {"past the end", {1, 12, 0, 0, 0, 0, 0xC0}, {"I/O APIC"},
       "at 0x3C: subtable runs past the end of the table\n"},
      {"one byte left", {9}, {}, "at 0x3C: subtable runs past the end of the table\n"},
      {"short but whole", cat({4, 5, 0, 0, 0}, lapic), {"Local APIC NMI", "Processor Local APIC"},
       "at 0x3C: Length 0x05 is shorter than Local APIC NMI needs (0x06)\n"},
      {"other types", cat({17, 4, 1, 2}, cat({200, 3, 0}, lapic)), {"Subtable", "Subtable", "Processor Local APIC"},
       "no findings\n"},
      // Types 0x1C to 0x7F are reserved; 0x80 on are the OEM's.
      {"reserved type", cat({0x7F, 3, 0}, cat({0x80, 2}, lapic)), {"Subtable", "Subtable", "Processor Local APIC"},
       "at 0x3C: reserved subtable type 0x7F\n"},
      // A GICD of Length 25 where 24 are defined: walked by its Length.
      {"one byte more", cat({12, 25, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xEE},
                            lapic),
       {"GIC Distributor (GICD)", "Processor Local APIC"},
       "at 0x3C: Length 0x19 is longer than GIC Distributor (GICD) defines (0x18)\n"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(MadtWith(c.records));
    std::vector<std::string> subtables;
    for (const Row& r : d.rows)
      if (r.depth == 0 && r.offset >= 60) subtables.push_back(r.field);
    EXPECT_EQ(subtables, c.subtables);
    EXPECT_EQ(FindingsText(d.findings), c.findings);
  }
  // A type not decoded: its Type (with the name ACPI gives it)
  // and Length rows only.
  const Decoded d = Decode(MadtWith({17, 4, 1, 2}));
  const std::string text = RowsText(d.rows, false);
  EXPECT_NE(text.find("0x003C\t4\tSubtable\t\tnot decoded\n"
                      "  0x003C\t1\tType\t0x11\tCore Programmable Interrupt Controller (CORE PIC)\n"
                      "  0x003D\t1\tLength\t0x04\n"),
            std::string::npos)
      << text;
  // Header 9, MADT fields 3, two Local APICs of 8 rows, the other 3.
  EXPECT_EQ(d.rows.size(), 9u + 3 + 8 + 8 + 3);
}

// Three rules whose breaking gives a false finding or loses a subtable.
TEST(Findings, WhatIsNoFault) {
  // FIRMWARE_CTRL 0 with X_FIRMWARE_CTRL set: the 64-bit field alone
  // gives the FACS; the two do not disagree.
  std::vector<uint8_t> fadt = Fadt(6, 276);
  Put(fadt, 36, 0, 4);
  FixChecksum(fadt);
  const Decoded f = Decode(fadt);
  EXPECT_EQ(FindingsText(f.findings), "no findings\n");
  EXPECT_EQ(Find(f, "X_FIRMWARE_CTRL")->value, "0x0000000007FDF000");

  // A subtable whose Length is that of its type and length bytes: its
  // own finding, and the walk goes on to the next one, decoded.
  const Decoded m = Decode(MadtWith({0, 2, 0, 8, 7, 9, 1, 0, 0, 0}));
  EXPECT_EQ(FindingsText(m.findings), "at 0x3C: Length 0x02 is shorter than Processor Local APIC needs (0x08)\n");
  std::vector<std::pair<uint32_t, std::string>> subtables;
  for (const Row& r : m.rows)
    if (r.depth == 0 && r.offset >= 60) subtables.emplace_back(r.offset, r.field);
  EXPECT_EQ(subtables, (std::vector<std::pair<uint32_t, std::string>>{{0x3C, "Processor Local APIC"},
                                                                       {0x3E, "Processor Local APIC"}}));
  const auto apic_id = std::find_if(m.rows.begin(), m.rows.end(),
                                    [](const Row& r) { return r.offset == 0x41 && r.field == "APIC ID"; });
  ASSERT_NE(apic_id, m.rows.end());
  EXPECT_EQ(apic_id->value, "0x09");

  // A GAS in I/O space is a port number, not judged against the memory
  // map; the same address in system memory is.
  for (const uint8_t space : {1, 0}) {
    SCOPED_TRACE(space);
    std::vector<uint8_t> hpet = Table("HPET", 56, 1);
    hpet[40] = space;
    Put(hpet, 44, 0x1000, 8);
    FixChecksum(hpet);
    const Decoded h = Decode(hpet, Region(RegionKind::kSystemRam, "in System RAM"));
    const Row* address = nullptr;
    for (const Row& r : h.rows)
      if (r.offset == 44 && r.length == 8) address = &r;
    ASSERT_NE(address, nullptr);
    if (space == 1) {
      EXPECT_EQ(FindingsText(h.findings), "no findings\n");
      EXPECT_EQ(address->meaning, "");
    } else {
      EXPECT_EQ(FindingsText(h.findings), "at 0x2C: Address points into System RAM\n");
      EXPECT_EQ(address->meaning, "in System RAM");
    }
  }
}

TEST(Subtables, DeviceScopesInsideADmarUnit) {
  // A DRHD of 0x20 bytes whose second device scope runs past the DRHD,
  // then an RHSA.
  std::vector<uint8_t> t = Table("DMAR", 48 + 32 + 20, 1);
  t[36] = 38;
  const uint8_t drhd[] = {0, 0, 32, 0, 1, 0, 0, 0, 0, 0, 0xD9, 0xFE, 0, 0, 0, 0,
                          3, 8, 0, 0, 2, 0xF0, 0x1F, 0x00,  // IOAPIC, path 1F.0
                          1, 10, 0, 0, 0, 0, 2, 0};         // 10 bytes, 8 left
  std::memcpy(t.data() + 48, drhd, sizeof drhd);
  const uint8_t rhsa[] = {3, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0xD9, 0xFE, 0, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(t.data() + 80, rhsa, sizeof rhsa);
  FixChecksum(t);
  const Decoded d = Decode(t);
  EXPECT_EQ(FindingsText(d.findings), "at 0x48: subtable runs past the end of the subtable that holds it\n");
  const Row* scope = Find(d, "Device Scope");
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->depth, 1);
  EXPECT_EQ(Find(d, "Type")->meaning, "DMA Remapping Hardware Unit Definition (DRHD)");
  EXPECT_EQ(Find(d, "Path[0]")->depth, 2);
  EXPECT_EQ(Find(d, "Device")->value, "0x1F");
  EXPECT_EQ(Find(d, "Register Base Address")->meaning, "in ACPI Tables");
}

// Pointers: "→ SIG" for a table of the tree; the region's words; the
// finding each kind of address gives in each region.
struct PointerCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string field;
  RegionKind region;
  std::string finding;  // empty: none
};

TEST(Pointers, WhichRegionIsAFinding) {
  std::vector<uint8_t> mcfg = Table("MCFG", 60, 1);
  Put(mcfg, 44, 0xB0000000, 8);
  FixChecksum(mcfg);
  std::vector<uint8_t> bgrt = Table("BGRT", 56, 1);
  Put(bgrt, 40, 0x7E000000, 8);
  FixChecksum(bgrt);
  std::vector<uint8_t> fpdt = Table("FPDT", 52, 1);
  const uint8_t record[] = {0, 0, 16, 1, 0, 0, 0, 0, 0, 0x10, 0xF0, 0x7F, 0, 0, 0, 0};
  std::memcpy(fpdt.data() + 36, record, 16);
  FixChecksum(fpdt);
  std::vector<uint8_t> rsdt = Table("RSDT", 40, 1);
  Put(rsdt, 36, 0x7FE0000, 4);
  FixChecksum(rsdt);
  const std::vector<PointerCase> cases = {
      {"table in RAM", Fadt(6, 276), "DSDT", RegionKind::kSystemRam, "at 0x28: DSDT points into System RAM"},
      {"table outside", rsdt, "Entry[0]", RegionKind::kOutside, "at 0x24: Entry[0] points outside the memory map"},
      {"table in NVS", Fadt(6, 276), "DSDT", RegionKind::kAcpiNvs, ""},
      {"table reserved", rsdt, "Entry[0]", RegionKind::kReserved, ""},
      {"device in RAM", mcfg, "Base Address", RegionKind::kSystemRam, "at 0x2C: Base Address points into System RAM"},
      {"device outside", mcfg, "Base Address", RegionKind::kOutside, ""},
      {"local APIC in RAM", Madt(), "Local Interrupt Controller Address", RegionKind::kSystemRam,
       "at 0x24: Local Interrupt Controller Address points into System RAM"},
      {"image in RAM", bgrt, "Image Address", RegionKind::kSystemRam, ""},
      {"image outside", bgrt, "Image Address", RegionKind::kOutside,
       "at 0x28: Image Address points outside the memory map"},
      {"FPDT record in RAM", fpdt, "FBPT Pointer", RegionKind::kSystemRam,
       "at 0x2C: FBPT Pointer points into System RAM"},
      {"FPDT record outside", fpdt, "FBPT Pointer", RegionKind::kOutside,
       "at 0x2C: FBPT Pointer points outside the memory map"},
      {"FPDT record mixed", fpdt, "FBPT Pointer", RegionKind::kMixed, ""},
  };
  for (const PointerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes, Region(c.region, "WORDS"));
    const Row* r = Find(d, c.field);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->meaning, "WORDS");
    std::vector<std::string> about;
    for (const Finding& f : d.findings)
      if (f.row && &d.rows[*f.row] == r) about.push_back(f.text);
    EXPECT_EQ(about, c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding});
  }

  // A table of the tree: "→ SIG" and its address.
  Context tree = Region(RegionKind::kAcpiTables, "in ACPI Tables");
  tree.table_at = [](uint64_t a) -> std::optional<std::string> {
    if (a == kFacsAt) return "FACS";
    return std::nullopt;
  };
  const Decoded f = Decode(Fadt(6, 276), tree);
  EXPECT_EQ(Find(f, "FIRMWARE_CTRL")->meaning, "→ FACS");
  EXPECT_EQ(Find(f, "FIRMWARE_CTRL")->target, kFacsAt);
  EXPECT_EQ(Find(f, "X_FIRMWARE_CTRL")->target, kFacsAt);
  EXPECT_EQ(Find(f, "DSDT")->meaning, "in ACPI Tables");
  EXPECT_FALSE(Find(f, "DSDT")->target);
  EXPECT_FALSE(Find(f, "SMI_CMD")->target);
  // An empty context: no "→", and every address outside the map, which is
  // not known, so no finding.
  const Decoded bare = DecodeTable(Fadt(6, 276), Layout::kAuto, {});
  EXPECT_EQ(Find(bare, "FIRMWARE_CTRL")->meaning, "outside the memory map");
  EXPECT_FALSE(Find(bare, "FIRMWARE_CTRL")->target);
  EXPECT_EQ(FindingsText(bare.findings), "no findings\n");
  // A zero address is not judged.
  std::vector<uint8_t> zero = Fadt(6, 276);
  Put(zero, 36, 0, 4);
  FixChecksum(zero);
  EXPECT_EQ(Find(Decode(zero, Region(RegionKind::kSystemRam, "in System RAM")), "FIRMWARE_CTRL")->meaning, "");
}

TEST(Revisions, EachFadtRevisionHasItsOwnLayout) {
  // Revision 1 (ACPI 1.0, 116 bytes): INT_MODEL, reserved bytes, no
  // RESET_REG.
  const Decoded r1 = Decode(Fadt(1, 116));
  EXPECT_EQ(r1.rows[9 + 2].field, "INT_MODEL");
  const Row* reserved = Find(r1, "Reserved");
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reserved->offset, 45u);
  EXPECT_EQ(Find(r1, "Preferred_PM_Profile"), nullptr);
  EXPECT_EQ(Find(r1, "IAPC_BOOT_ARCH"), nullptr);
  EXPECT_EQ(Find(r1, "RESET_REG"), nullptr);
  EXPECT_EQ(r1.rows.back().field, "PERSISTENT_CPU_CACHES");
  EXPECT_EQ(FindingsText(r1.findings), "at 0x2D: reserved field is not zero\n");  // Fadt() sets byte 45

  // Revision 1 with the 244 bytes of ACPI 2.0: the later fields it holds.
  const Decoded long_r1 = Decode(Fadt(1, 244));
  EXPECT_NE(Find(long_r1, "RESET_REG"), nullptr);
  EXPECT_NE(Find(long_r1, "X_DSDT"), nullptr);
  EXPECT_EQ(Find(long_r1, "SLEEP_CONTROL_REG"), nullptr);
  EXPECT_EQ(Find(long_r1, "IAPC_BOOT_ARCH"), nullptr);

  // Revisions 3 and 4 reserve 129-131; 5 has ARM_BOOT_ARCH and the minor
  // version; 6 the Hypervisor Vendor Identity.
  const Decoded r4 = Decode(Fadt(4, 244));
  EXPECT_EQ(Find(r4, "ARM_BOOT_ARCH"), nullptr);
  EXPECT_EQ(FindingsText(r4.findings), "no findings\n");
  const Decoded r5 = Decode(Fadt(5, 268));
  EXPECT_NE(Find(r5, "ARM_BOOT_ARCH"), nullptr);
  EXPECT_NE(Find(r5, "SLEEP_STATUS_REG"), nullptr);
  EXPECT_EQ(Find(r5, "Hypervisor Vendor Identity"), nullptr);
  const Decoded r6 = Decode(Fadt(6, 276));
  EXPECT_EQ(Find(r6, "Hypervisor Vendor Identity")->value, "0x4D564B4D564B4D56");
  EXPECT_EQ(FindingsText(r6.findings), "no findings\n");
}

TEST(Rsdp, Revision0And2) {
  std::vector<uint8_t> r(20);
  std::memcpy(r.data(), "RSD PTR ", 8);
  std::memcpy(r.data() + 9, "BOCHS ", 6);
  Put(r, 16, 0x7FE1FA2, 4);
  uint8_t sum = 0;
  for (int i = 0; i < 20; ++i) sum = static_cast<uint8_t>(sum + r[i]);
  r[8] = static_cast<uint8_t>(0x7A - sum);
  const Decoded bad = DecodeTable(r, Layout::kAuto, {});
  EXPECT_EQ(bad.signature, "RSDP");
  EXPECT_TRUE(bad.decoded);
  ASSERT_EQ(bad.rows.size(), 5u);
  EXPECT_EQ(bad.rows[4].field, "RsdtAddress");
  EXPECT_EQ(FindingsText(bad.findings),
            "checksum wrong (sum 0x7A)\n");
  EXPECT_EQ(FindingsText(DecodeTable(r, Layout::kAuto, Region(RegionKind::kOutside, "outside the memory map"))
                             .findings),
            "checksum wrong (sum 0x7A)\nat 0x10: RsdtAddress points outside the memory map\n");
  r[8] = static_cast<uint8_t>(r[8] - 0x7A);
  EXPECT_EQ(FindingsText(DecodeTable(r, Layout::kRsdp, Region(RegionKind::kAcpiTables, "")).findings),
            "no findings\n");

  // Revision 2: all 36 bytes; a Length of 20 is too short, and the
  // extended checksum is wrong.
  std::vector<uint8_t> r2(36);
  std::memcpy(r2.data(), "RSD PTR ", 8);
  r2[15] = 2;
  Put(r2, 20, 36, 4);
  Put(r2, 24, 0x7FE2000, 8);
  sum = 0;
  for (int i = 0; i < 20; ++i) sum = static_cast<uint8_t>(sum + r2[i]);
  r2[8] = static_cast<uint8_t>(-sum);
  sum = 0;
  for (int i = 0; i < 36; ++i) sum = static_cast<uint8_t>(sum + r2[i]);
  r2[32] = static_cast<uint8_t>(0xF1 - sum);  // the whole sums to 0xF1
  const Decoded ok = DecodeTable(r2, Layout::kRsdp, Region(RegionKind::kAcpiTables, ""));
  EXPECT_EQ(ok.rows.size(), 9u);
  EXPECT_EQ(FindingsText(ok.findings), "extended checksum wrong (sum 0xF1)\n");
  Put(r2, 20, 20, 4);
  const Decoded short2 = DecodeTable(r2, Layout::kRsdp, Region(RegionKind::kAcpiTables, ""));
  EXPECT_EQ(Find(short2, "XsdtAddress")->value, "(past the end of the table)");
  EXPECT_EQ(FindingsText(short2.findings), "at 0x14: Length 0x14 is shorter than revision 2 of RSDP needs (0x24)\n");
}

TEST(Facs, VersionsAndLength) {
  std::vector<uint8_t> f(64);
  std::memcpy(f.data(), "FACS", 4);
  Put(f, 4, 64, 4);
  const Decoded v0 = Decode(f);
  EXPECT_EQ(v0.signature, "FACS");
  EXPECT_EQ(v0.rows.back().field, "Reserved");
  EXPECT_EQ(v0.rows.back().length, 40u);
  f[32] = 1;
  const Decoded v1 = Decode(f);
  EXPECT_EQ(v1.rows.back().length, 31u);
  f[32] = 2;
  f[60] = 1;
  const Decoded v2 = Decode(f);
  EXPECT_NE(Find(v2, "64BIT_WAKE_F"), nullptr);
  EXPECT_EQ(FindingsText(v2.findings), "at 0x28: reserved field is not zero\n");
  Put(f, 4, 40, 4);
  const Decoded short_facs = DecodeTable(f, Layout::kFacs, {});
  EXPECT_EQ(FindingsText(short_facs.findings),
            "at 0x04: Length 0x28 is shorter than revision 2 of FACS needs (0x40)\n");
}

TEST(Tables, OtherTablesShowTheirHeader) {
  std::vector<uint8_t> t = Table("SSDT", 100, 2);
  const Decoded d = Decode(t);
  EXPECT_FALSE(d.decoded);
  EXPECT_EQ(d.signature, "SSDT");
  EXPECT_EQ(d.rows.size(), 9u);
  EXPECT_EQ(d.rows[0].meaning, "Secondary System Description Table");
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  t[50] ^= 1;
  EXPECT_EQ(FindingsText(Decode(t).findings), "checksum wrong (sum 0x01)\n");
  // Nothing at all, and three bytes.
  const Decoded none = DecodeTable({}, Layout::kAuto, {});
  EXPECT_EQ(none.rows.size(), 9u);
  EXPECT_TRUE(std::all_of(none.rows.begin(), none.rows.end(), [](const Row& r) { return r.past_end; }));
  const std::vector<uint8_t> three = {'A', 'B', 0x01};
  const Decoded tiny = DecodeTable(three, Layout::kAuto, {});
  EXPECT_EQ(tiny.signature, "AB.");
  ASSERT_FALSE(tiny.rows.empty());
  EXPECT_TRUE(tiny.rows[0].past_end);
  EXPECT_TRUE(IsDecoded("DMAR"));
  EXPECT_FALSE(IsDecoded("SSDT"));
}

TEST(Limits, HugeCountsStayBounded) {
  // A SLIT that claims 2^62 localities.
  std::vector<uint8_t> slit = Table("SLIT", 48, 1);
  Put(slit, 36, uint64_t{1} << 62, 8);
  FixChecksum(slit);
  const Decoded s = Decode(slit);
  EXPECT_LT(s.rows.size(), 20u);
  EXPECT_EQ(FindingsText(s.findings), "at 0x2C: Entry[0] runs past the end of the table\n");
  // A 2 MiB RSDT: the rows stop at kMaxRows, and the last says so.
  std::vector<uint8_t> rsdt = Table("RSDT", 2 << 20, 1);
  const Decoded r = Decode(rsdt);
  EXPECT_EQ(r.rows.size(), kMaxRows);
  EXPECT_EQ(r.rows.back().field, "...");
  EXPECT_NE(r.rows.back().value.find("not shown"), std::string::npos);
  // DBG2 whose offsets point far away.
  std::vector<uint8_t> dbg2 = Table("DBG2", 44 + 22, 0);
  Put(dbg2, 36, 44, 4);
  Put(dbg2, 40, 3, 4);
  const uint8_t device[22] = {0, 22, 0, 200, 9, 0, 0xF0, 0xFF, 4, 0, 0xFF, 0xFF, 0, 0x80, 0, 0, 0, 0, 0xFF, 0x7F, 16, 0};
  std::memcpy(dbg2.data() + 44, device, sizeof device);
  FixChecksum(dbg2);
  const Decoded g = Decode(dbg2);
  EXPECT_TRUE(Find(g, "BaseAddressRegister[0]")->past_end);
  EXPECT_TRUE(Find(g, "NamespaceString")->past_end);
  EXPECT_EQ(FindingsText(g.findings),
            "at 0x40: AddressSize[1] runs past the end of the table\n"
            "at 0x42: subtable runs past the end of the table\n"
            "at 0x802B: BaseAddressRegister[0] runs past the end of the table\n"
            "at 0x1001C: NamespaceString runs past the end of the table\n"
            "at 0x1002B: OemData runs past the end of the table\n");
}

TEST(CopyFormat, RowsAndFindings) {
  std::vector<uint8_t> waet = Table("WAET", 40, 1);
  Put(waet, 36, 2, 4);
  FixChecksum(waet);
  EXPECT_EQ(RowsText(Decode(waet).rows, false),
            "0x0000\t4\tSignature\t\"WAET\"\tWindows ACPI Emulated Devices Table\n"
            "0x0004\t4\tLength\t0x00000028\n"
            "0x0008\t1\tRevision\t0x01\n"
            "0x0009\t1\tChecksum\t0x1D\n"
            "0x000A\t6\tOEMID\t\"NVTEST\"\n"
            "0x0010\t8\tOEM Table ID\t\"DECODER \"\n"
            "0x0018\t4\tOEM Revision\t0x00000001\n"
            "0x001C\t4\tCreator ID\t\"NVRN\"\n"
            "0x0020\t4\tCreator Revision\t0x20260101\n"
            "0x0024\t4\tEmulated Device Flags\t0x00000002\n"
            "  0x0024\tbit 0\tRTC Good\t0\n"
            "  0x0024\tbit 1\tACPI PM Timer Good\t1\n");
  // Offsets take more digits past 0xFFFF; bit ranges; depth 2.
  std::vector<Row> rows(3);
  rows[0].offset = 0x12345;
  rows[0].length = 12;
  rows[0].field = "A";
  rows[1].depth = 1;
  rows[1].offset = 0x12345;
  rows[1].length = 2;
  rows[1].first_bit = 4;
  rows[1].last_bit = 7;
  rows[1].field = "B";
  rows[1].value = "9";
  rows[2].depth = 2;
  rows[2].field = "C";
  rows[2].value = "\"KEY12-34567\"";
  rows[2].secret = true;
  rows[2].meaning = "m";
  EXPECT_EQ(RowsText(rows, false), "0x12345\t12\tA\t\n  0x12345\tbits 4-7\tB\t9\n    0x0000\t0\tC\t\"*****-34567\"\tm\n");
  EXPECT_EQ(RowsText(rows, true).substr(RowsText(rows, true).rfind("C\t")), "C\t\"KEY12-34567\"\tm\n");

  EXPECT_EQ(FindingsText({}), "no findings\n");
  EXPECT_EQ(FindingsText({{9, "checksum wrong (sum 0x11)", 3}, {0x24, "at 0x24: x", std::nullopt}}),
            "checksum wrong (sum 0x11)\nat 0x24: x\n");
}

TEST(Secrets, TheProductKeyIsMarkedAndMasked) {
  std::vector<uint8_t> t = Table("MSDM", 85, 3);
  Put(t, 36, 1, 4);
  Put(t, 44, 1, 4);
  Put(t, 52, 29, 4);
  std::memcpy(t.data() + 56, "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", 29);
  FixChecksum(t);
  const Decoded d = Decode(t);
  const Row* key = Find(d, "Data");
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->secret);
  EXPECT_EQ(key->value, "\"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY\"");
  const std::string masked = RowsText(d.rows, false);
  EXPECT_EQ(masked.find("ABCDE"), std::string::npos);
  EXPECT_NE(masked.find("\"*****-*****-*****-*****-UVWXY\""), std::string::npos);
  EXPECT_NE(RowsText(d.rows, true).find("ABCDE-FGHIJ"), std::string::npos);
}

TEST(MaskedValue, AllButTheLastFiveCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY\"", "\"*****-*****-*****-*****-UVWXY\""},
      {"\"ABCDEFGH\"", "\"***DEFGH\""},
      {"\"ABCDE\"", "\"ABCDE\""},
      {"\"\"", "\"\""},
      {"\"\\x01\\x02ABCDE\"", "\"**ABCDE\""},
      {"\"AB\\x00\\x00\\x00\"", "\"AB\\x00\\x00\\x00\""},
      {"SECRET123", "****ET123"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskedValue(in), out) << in;
}

TEST(RowAt, TheInnermostRowThatHoldsAByte) {
  const Decoded d = Decode(Madt());
  struct Case {
    uint32_t offset;
    std::optional<std::string> field;
    int depth;
  };
  const Case cases[] = {
      {0, "Signature", 0},           {3, "Signature", 0},     {9, "Checksum", 0},
      {0x28, "Flags", 0},            {0x2C, "Type", 1},       {0x30, "Flags", 1},
      {0x33, "Flags", 1},            {0x3C + 4, "I/O APIC Address", 1},
      {0x47, "Global System Interrupt Base", 1},
      {0x48, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto at = RowAt(d.rows, c.offset);
    if (!c.field) {
      EXPECT_FALSE(at) << c.offset;
      continue;
    }
    ASSERT_TRUE(at) << c.offset;
    EXPECT_EQ(d.rows[*at].field, *c.field) << c.offset;
    EXPECT_EQ(d.rows[*at].depth, c.depth) << c.offset;
    EXPECT_LT(d.rows[*at].first_bit, 0);
  }
  // Past-end rows hold no bytes.
  const Decoded cut = Decode(Table("HPET", 56, 1, 50));
  EXPECT_EQ(RowAt(cut.rows, 52), std::nullopt);
  EXPECT_EQ(RowAt(cut.rows, 40), std::nullopt);
  ASSERT_TRUE(RowAt(cut.rows, 39));
  EXPECT_EQ(cut.rows[*RowAt(cut.rows, 39)].field, "Event Timer Block ID");
}

}  // namespace
}  // namespace norvane::decode::test
