// What a collapsed row says of what it holds: a subtable's key fields, a
// flags word's set bits, a GAS's register; every description's subtables
// have one.  And the bytes that a masked product key stands for.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "arm_tables.h"
#include "decode.h"
#include "descriptions.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

// A table of that signature whose body (from offset 36) is body.
std::vector<uint8_t> With(const char* signature, uint8_t revision, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> t = Table(signature, 36 + body.size(), revision);
  std::copy(body.begin(), body.end(), t.begin() + 36);
  FixChecksum(t);
  return t;
}

// A MADT: Local Interrupt Controller Address, Flags, then the records.
std::vector<uint8_t> Madt(uint32_t flags, const std::vector<uint8_t>& records) {
  std::vector<uint8_t> body = {0x00, 0x00, 0xE0, 0xFE};
  for (int i = 0; i < 4; ++i) body.push_back(uint8_t(flags >> (8 * i)));
  body.insert(body.end(), records.begin(), records.end());
  return With("APIC", 3, body);
}

// An FACP of revision 3 whose RESET_REG (offset 116) is gas.
std::vector<uint8_t> FacpWithResetReg(const std::vector<uint8_t>& gas) {
  std::vector<uint8_t> body(244 - 36);
  std::copy(gas.begin(), gas.end(), body.begin() + (116 - 36));
  return With("FACP", 3, body);
}

std::vector<uint8_t> Gas(uint8_t space, uint8_t width, uint8_t bit_offset, uint8_t access, uint64_t address) {
  std::vector<uint8_t> g = {space, width, bit_offset, access};
  for (int i = 0; i < 8; ++i) g.push_back(uint8_t(address >> (8 * i)));
  return g;
}

// A GICC of ACPI 6.5 (82 bytes): its UID, Flags and MPIDR.
std::vector<uint8_t> Gicc(uint32_t uid, uint64_t mpidr, uint32_t flags) {
  std::vector<uint8_t> g(82);
  g[0] = 11, g[1] = 82;
  for (int i = 0; i < 4; ++i) g[8 + i] = uint8_t(uid >> (8 * i)), g[12 + i] = uint8_t(flags >> (8 * i));
  for (int i = 0; i < 8; ++i) g[68 + i] = uint8_t(mpidr >> (8 * i));
  return g;
}

// A HEST of the one error source.
std::vector<uint8_t> Hest(const std::vector<uint8_t>& source) {
  std::vector<uint8_t> body = {1, 0, 0, 0};
  body.insert(body.end(), source.begin(), source.end());
  return With("HEST", 1, body);
}

// A Generic Hardware Error Source (64 bytes) notified by SCI.
std::vector<uint8_t> Ghes(uint16_t source, uint16_t related, uint8_t enabled) {
  std::vector<uint8_t> g(64);
  g[0] = 9, g[2] = uint8_t(source), g[3] = uint8_t(source >> 8), g[4] = uint8_t(related), g[5] = uint8_t(related >> 8);
  g[7] = enabled;
  g[32] = 3, g[33] = 28;  // Notification Structure: SCI
  return g;
}

struct SummaryCase {
  const char* what;
  std::vector<uint8_t> table;
  uint32_t offset;     // the row's offset
  const char* field;   // and its field name
  const char* summary;
};

const SummaryCase kSummaries[] = {
    {"an enabled Processor Local APIC", Madt(0, {0, 8, 0x00, 0x00, 1, 0, 0, 0}), 44, "Processor Local APIC",
     "UID 0x00, APIC ID 0x00, enabled"},
    {"a disabled one that may come online", Madt(0, {0, 8, 0x02, 0x03, 2, 0, 0, 0}), 44, "Processor Local APIC",
     "UID 0x02, APIC ID 0x03, disabled, online capable"},
    {"the second record", Madt(0, {0, 8, 0, 0, 1, 0, 0, 0, 1, 12, 0x08, 0, 0x00, 0x00, 0xC0, 0xFE, 0x18, 0, 0, 0}),
     52, "I/O APIC", "ID 0x08, Address 0xFEC00000, GSI base 0x00000018"},
    {"an override with its polarity and trigger mode", Madt(0, {2, 10, 0, 9, 9, 0, 0, 0, 0x0D, 0x00}), 44,
     "Interrupt Source Override", "Bus 0x00, Source 0x09, GSI 0x00000009, Polarity 1, Trigger Mode 3"},
    {"an override without flags", Madt(0, {2, 10, 0, 0, 2, 0, 0, 0, 0, 0}), 44, "Interrupt Source Override",
     "Bus 0x00, Source 0x00, GSI 0x00000002"},
    {"a Local APIC NMI", Madt(0, {4, 6, 0xFF, 0x05, 0x00, 0x01}), 44, "Local APIC NMI",
     "UID 0xFF, LINT# 0x01, Polarity 1, Trigger Mode 1"},
    {"a Processor Local x2APIC", Madt(0, {9, 16, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x20, 0, 0, 0}), 44,
     "Processor Local x2APIC", "UID 0x00000020, x2APIC ID 0x00000010, enabled"},
    {"a record cut short says what it holds", Madt(0, {0, 4, 0x07, 0x09}), 44, "Processor Local APIC",
     "UID 0x07, APIC ID 0x09"},
    {"a flags word: its set bit's name", Madt(1, {}), 40, "Flags", "PCAT_COMPAT"},
    {"a flags word: set bits that have no name", Madt(0x9, {}), 40, "Flags", "PCAT_COMPAT, bit 3"},
    {"a flags word with no bit set says nothing", Madt(0, {}), 40, "Flags", ""},
    {"a GAS in I/O space", FacpWithResetReg(Gas(1, 8, 0, 1, 0xB2)), 116, "RESET_REG", "SystemIO 0xB2, 8 bits"},
    {"a GAS in memory, from bit 4", FacpWithResetReg(Gas(0, 4, 4, 3, 0xFED00010)), 116, "RESET_REG",
     "SystemMemory 0xFED00010, 4 bits from bit 4"},
    {"a GAS of functional fixed hardware", FacpWithResetReg(Gas(0x7F, 64, 0, 4, 0x1234)), 116, "RESET_REG",
     "FFixedHW 0x1234, 64 bits"},
    {"a GAS in a space ACPI reserves", FacpWithResetReg(Gas(0x20, 8, 0, 0, 0x10)), 116, "RESET_REG",
     "space 0x20 0x10, 8 bits"},
    {"a GAS of zeros gives no register", FacpWithResetReg(Gas(0, 0, 0, 0, 0)), 116, "RESET_REG", "none"},
    {"a memory range over 4 GiB",
     With("SRAT", 3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                      1, 40, 2, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0,
                      0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
     48, "Memory Affinity Structure",
     "Domain 0x00000002, Base 0x0000000100100000, Length 0x0000000040000000, enabled, hot pluggable, non-volatile"},
    {"an MCFG allocation's buses",
     With("MCFG", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0, 0, 0, 0, 1, 0, 0x00, 0x3F, 0, 0, 0, 0}), 44,
     "Configuration Space Base Address Allocation Structure[0]",
     "Base 0x00000000B0000000, Segment 0x0001, Buses 0x00-0x3F"},
    {"a DMAR unit and its device scope",
     With("DMAR", 1, {0x26, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                      0, 0, 24, 0, 1, 0, 0, 0, 0, 0, 0xD9, 0xFE, 0, 0, 0, 0,  //
                      1, 8, 0, 0, 0, 0, 0x1F, 0x03}),
     48, "DMA Remapping Hardware Unit Definition (DRHD)", "Segment 0x0000, Base 0x00000000FED90000, INCLUDE_PCI_ALL"},
    {"a device scope: its type, bus and path",
     With("DMAR", 1, {0x26, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                      0, 0, 24, 0, 1, 0, 0, 0, 0, 0, 0xD9, 0xFE, 0, 0, 0, 0,  //
                      1, 8, 0, 0, 0, 0, 0x1F, 0x03}),
     64, "Device Scope", "PCI Endpoint Device, Bus 0x00, Path 0x1F.0x03, ID 0x00"},
    // The tables decoded since: a few of each kind.
    {"a GICC: its UID, MPIDR and Enabled and Online Capable bits", Madt(0, Gicc(5, 0x100, 0x9)), 44,
     "GIC CPU Interface (GICC)", "UID 0x00000005, MPIDR 0x0000000000000100, enabled, online capable"},
    {"a disabled GICC", Madt(0, Gicc(6, 0x201, 0x0)), 44, "GIC CPU Interface (GICC)",
     "UID 0x00000006, MPIDR 0x0000000000000201, disabled"},
    {"an IORT ID mapping and the node it goes to", Iort(), 0x90, "ID mapping[0]",
     "Input 0x00000000, IDs 0x00010000, Output 0x00000000, Output reference 0x00000030"},
    {"an SMMUv3: its model, base and identifier", Iort(), 0x48, "SMMUv3",
     "Generic SMMUv3, Base 0x000000002B400000, ID 0x00000011"},
    {"a PPTT package", Pptt(1, 2, 2), 0x24, "Processor hierarchy node structure",
     "Processor ID 0x00000000, Parent 0x00000000, physical package"},
    {"a PPTT cache and its next level", Pptt(1, 2, 2), 0x6C, "Cache Type Structure",
     "Size 0x00010000, Ways 0x04, Next 0x00000038"},
    {"an RHCT MMU node: its type's meaning", Rhct(), 0x56, "MMU Node", "Sv48"},
    {"an RHCT ISA string node: the string", Rhct(), 0x38, "ISA String Node", "\"rv64imafdc\\x00\""},
    {"a generic hardware error source: its source id, enabled and related source", Hest(Ghes(3, 0xFFFF, 1)), 40,
     "Generic Hardware Error Source", "Source 0x0003, enabled, Related 0xFFFF"},
    {"a disabled one", Hest(Ghes(4, 3, 0)), 40, "Generic Hardware Error Source",
     "Source 0x0004, disabled, Related 0x0003"},
    {"its notification structure", Hest(Ghes(3, 0xFFFF, 1)), 72, "Notification Structure",
     "SCI, Vector 0x00000000, Poll Interval 0x00000000"},
    {"a CRAT memory range over 4 GiB",
     With("CRAT", 1, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,  //
                      1, 40, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
     48, "Memory Affinity", "Domain 0x00000001, Base 0x0000000110000000, Length 0x0000000040000000, enabled"},
};

TEST(Summaries, WhatACollapsedRowSays) {
  for (const SummaryCase& c : kSummaries) {
    const Decoded d = DecodeTable(c.table, Layout::kAuto, {});
    const Row* row = nullptr;
    for (const Row& r : d.rows)
      if (r.offset == c.offset && r.field == c.field && r.first_bit < 0 && !row) row = &r;
    ASSERT_NE(row, nullptr) << c.what << "\n" << RowsText(d.rows, false);
    EXPECT_EQ(row->summary, c.summary) << c.what << "\n" << RowsText(d.rows, false);
  }
}

TEST(Summaries, TheValueColumnOfACollapsedRow) {
  const Decoded d = DecodeTable(Madt(1, {0, 8, 0x00, 0x01, 1, 0, 0, 0}), Layout::kAuto, {});
  std::vector<bool> collapsed(d.rows.size(), true);
  const std::string text = RowsText(d.rows, false, collapsed);
  // A value and its summary; a subtable, which has no value, its summary alone.
  EXPECT_NE(text.find("0x0028\t4\tFlags\t0x00000001 (PCAT_COMPAT)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0x002C\t8\tProcessor Local APIC\tUID 0x00, APIC ID 0x01, enabled\n"), std::string::npos)
      << text;
  // Rows without a summary, and rows shown open, as before.
  EXPECT_NE(text.find("0x0024\t4\tLocal Interrupt Controller Address\t0xFEE00000\t"), std::string::npos) << text;
  EXPECT_EQ(RowsText(d.rows, false, std::vector<bool>(d.rows.size(), false)), RowsText(d.rows, false));
  EXPECT_EQ(RowsText(d.rows, false).find("PCAT_COMPAT)"), std::string::npos);
}

// The fields of a list by name, with "NAME[0]" for entries "NAME".
std::set<std::string> Names(std::span<const desc::Field> fields) {
  std::set<std::string> names;
  for (const desc::Field& f : fields) {
    names.insert(f.name);
    if (f.kind == desc::Kind::kArray) names.insert(std::string(f.name) + "[0]");
  }
  return names;
}

// Every record type and every group of every description has a summary,
// and each of its parts names one of its own fields.
TEST(Summaries, EveryDescriptionsSubtablesHaveOne) {
  std::vector<std::string> faults;
  int checked = 0;
  std::function<void(const std::string&, std::span<const desc::Field>)> walk;
  auto check = [&](const std::string& where, std::span<const desc::Field> fields, std::span<const desc::Part> parts) {
    ++checked;
    if (parts.empty()) faults.push_back(where + ": no summary");
    const std::set<std::string> names = Names(fields);
    for (const desc::Part& p : parts)
      if (!names.count(p.field)) faults.push_back(where + ": no field \"" + p.field + "\"");
    walk(where, fields);
  };
  walk = [&](const std::string& where, std::span<const desc::Field> fields) {
    for (const desc::Field& f : fields) {
      if (f.kind == desc::Kind::kStruct) check(where + " > " + f.name, f.fields, f.summary);
      // The types of its list and of the lists chained to it.
      if (f.kind == desc::Kind::kRecords)
        for (const desc::Records* l = f.records; l; l = l->more)
          for (const desc::RecordType& t : l->types) check(where + " > " + t.name, t.fields, t.summary);
      if (f.kind == desc::Kind::kArray && f.array->kind == desc::Kind::kStruct)
        check(where + " > " + f.array->name, f.array->fields, f.array->summary);
    }
  };
  // Every registered description, and the two without a common header.
  int tables = 0;
  for (auto list : desc::AllTableLists())
    for (const desc::Table* t : list) {
      ++tables;
      walk(t->signature, t->fields);
      // None is shadowed by another of the same signature.
      EXPECT_EQ(desc::FindDescription(t->signature), t) << t->signature;
    }
  walk("RSDP", desc::RsdpTable().fields);
  walk("FACS", desc::FacsTable().fields);
  EXPECT_GE(tables, 56);
  EXPECT_GT(checked, 200);
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

TEST(MaskedBytes, TheBytesOfTheCharactersTheFieldMasks) {
  struct Case {
    std::string key;
    std::vector<ByteRange> masked;  // from the Data field's first byte
  };
  const Case cases[] = {
      {"ABCDE-FGHIJ-KLMNO-PQRST-UVWXY", {{0, 5}, {6, 5}, {12, 5}, {18, 5}}},
      {"ABCDEFGH", {{0, 3}}},
      {"ABCDE", {}},
      {"", {}},
      {std::string("\x01\x02" "ABCDE", 7), {{0, 2}}},
      {"--ABCDEF", {{2, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body(20);
    body[0] = 1, body[8] = 1, body[16] = uint8_t(c.key.size());
    body.insert(body.end(), c.key.begin(), c.key.end());
    const std::vector<uint8_t> t = With("MSDM", 3, body);
    const Decoded d = DecodeTable(t, Layout::kAuto, {});
    std::vector<ByteRange> expected = c.masked;
    for (ByteRange& r : expected) r.first += 56;
    EXPECT_EQ(MaskedBytes(d.rows, t), expected) << c.key;
    // The same characters as the field's masked value.
    const Row* data = nullptr;
    for (const Row& r : d.rows)
      if (r.field == "Data") data = &r;
    if (!data) continue;
    std::string masked = MaskedValue(data->value);
    size_t star = 0;
    for (char ch : masked) star += ch == '*';
    size_t bytes = 0;
    for (const ByteRange& r : MaskedBytes(d.rows, t)) bytes += r.count;
    EXPECT_EQ(bytes, star) << c.key;
  }
  // Nothing secret, nothing masked.
  const Decoded madt = DecodeTable(Madt(1, {}), Layout::kAuto, {});
  EXPECT_TRUE(MaskedBytes(madt.rows, Madt(1, {})).empty());
}

}  // namespace
}  // namespace norvane::decode::test
