// Find in Tables over an opened dump: decoded fields of every table, the
// namespace's objects, _HID values and strings; never a product key.
#include "table_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_fixtures.h"
#include "dump_memory.h"
#include "table_tree.h"

namespace norvane {
namespace {

const std::string kKey = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY";

std::vector<uint8_t> Msdm() {
  std::vector<uint8_t> t = test::Table("MSDM", uint32_t(36 + 20 + kKey.size()), 3);
  std::fill(t.begin() + 36, t.end(), 0);
  t[36] = 1;
  t[44] = 1;
  t[52] = uint8_t(kKey.size());
  std::copy(kKey.begin(), kKey.end(), t.begin() + 56);
  test::FixSum(t, 9, t.size());
  return t;
}

struct Machine {
  std::unique_ptr<DumpMemory> memory;
  DiscoveryReport report;
  PlainTableTree tree;
  PlainSummary summary;
  MachineNamespace ns;
  FindIndex index;

  Machine() {
    const uint64_t facp = 0x7FEE0200, apic = 0x7FEE0390, msdm = 0x7FEE0500, dsdt = 0x7FEE4000, facs = 0x7FEF0000;
    const std::vector<test::MachineTable> tables = {
        {"RSDP", 0xF6A10, test::Rsdp(2, 0, 0x7FEE0100)},
        {"XSDT", 0x7FEE0100, test::Root("XSDT", {facp, apic, msdm}, 8)},
        {"FACP", facp, test::Facp(uint32_t(facs), uint32_t(dsdt), 0, dsdt)},
        {"DSDT", dsdt, test::Table("DSDT", 0x40, 2)},
        {"FACS", facs, test::Facs()},
        {"APIC", apic, test::Table("APIC", 0x6C, 3)},
        {"MSDM", msdm, Msdm()},
    };
    AcpiDump dump;
    std::string err;
    EXPECT_TRUE(ParseAcpidumpText(test::DumpText(tables), "acpi.txt", &dump, &err)) << err;
    memory = std::make_unique<DumpMemory>(std::move(dump), std::nullopt);
    report = RunDiscovery(*memory, tree, summary);
    ns = ReadMachineNamespace(*memory, report.tables);
    // The reader's objects, as it would give them for such a DSDT.
    auto object = [&](std::string path, aml::ObjectType type, uint32_t offset, std::string value = {}) {
      aml::Object o;
      o.path = path;
      o.name = path.substr(path.rfind('.') + 1);
      o.type = type;
      o.table = 0;
      o.offset = offset;
      o.value = value;
      ns.ns.objects.push_back(o);
    };
    ns.ns.objects.clear();
    ns.ns.strings.clear();
    object("\\_SB.PCI0", aml::ObjectType::kDevice, 0x24);
    object("\\_SB.PCI0._HID", aml::ObjectType::kInteger, 0x2A, "PNP0A08");
    object("\\_SB.PCI0.LPCB.EC0", aml::ObjectType::kDevice, 0x30);
    object("\\_SB.PCI0.LPCB.EC0._HID", aml::ObjectType::kString, 0x34, "\"ACPI0003\"");
    aml::StringLiteral s;
    s.text = "Intel Corporation";
    s.scope = "\\_SB.PCI0.LPCB.EC0._STA";
    s.in_method = true;
    s.table = 0;
    s.offset = 0x38;
    ns.ns.strings.push_back(s);
    index = BuildFindIndex(*memory, report.tables, memory->MemoryRegions(), ns);
  }

  std::vector<std::string> Lines(std::string_view query) const {
    std::vector<std::string> out;
    for (const FindResult& r : index.Search(query)) out.push_back(FindResultLine(r));
    return out;
  }
  size_t Shown(const std::string& signature) const {
    for (size_t i = 0; i < report.tables.size(); ++i)
      if (report.tables[i].signature == signature) return i;
    return SIZE_MAX;
  }
};

TEST(TableFind, FieldsOfEveryTable) {
  const Machine m;
  ASSERT_FALSE(m.ns.tables.empty());
  const std::vector<FindResult> found = m.index.Search("x_dsdt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].table, "FACP");
  EXPECT_EQ(found[0].place, "X_DSDT at 0x008C");
  EXPECT_EQ(found[0].text.substr(0, 8), "X_DSDT: ");
  EXPECT_EQ(found[0].shown, m.Shown("FACP"));
  ASSERT_TRUE(found[0].row);
  // By value: the DSDT's address in the FACP's DSDT and X_DSDT and in the
  // RSDT... none; the XSDT does not list it.
  for (const std::string& line : m.Lines("7FEE4000")) EXPECT_EQ(line.substr(0, 5), "FACP\t") << line;
  EXPECT_EQ(m.Lines("7FEE4000").size(), 2u);
  // Every table's header: each OEM Table ID row, the MSDM's left out.
  std::vector<std::string> tables;
  for (const FindResult& r : m.index.Search("oem table id")) tables.push_back(r.table);
  EXPECT_EQ(tables, (std::vector<std::string>{"XSDT", "FACP", "APIC", "DSDT"}));  // the discovery's order
}

TEST(TableFind, NeverAProductKey) {
  const Machine m;
  for (const std::string& q : {kKey, std::string("FGHIJ"), std::string("UVWXY"), std::string("Data Type")})
    EXPECT_TRUE(m.Lines(q).empty()) << q;
  // The XSDT's entry that points at it is no key.
  bool entry = false;
  for (const std::string& line : m.Lines("MSDM")) {
    EXPECT_EQ(line.substr(0, 5), "XSDT\t") << line;
    entry = true;
  }
  EXPECT_TRUE(entry);
}

TEST(TableFind, NamespaceHidsAndStrings) {
  const Machine m;
  EXPECT_EQ(m.Lines("EC0"), (std::vector<std::string>{
                                "DSDT\t\\_SB.PCI0.LPCB.EC0\t\\_SB.PCI0.LPCB.EC0 (Device)",
                                "DSDT\t\\_SB.PCI0.LPCB.EC0._HID\t\\_SB.PCI0.LPCB.EC0._HID (String)",
                            }));
  // An EISA ID as text and as its integer, in any case.
  const std::vector<std::string> hid = {"DSDT\t\\_SB.PCI0._HID\t_HID PNP0A08 (0x080AD041)"};
  EXPECT_EQ(m.Lines("pnp0a08"), hid);
  EXPECT_EQ(m.Lines("0x080AD041"), hid);
  EXPECT_EQ(m.Lines("080ad041"), hid);
  EXPECT_EQ(m.Lines("ACPI0003"), (std::vector<std::string>{"DSDT\t\\_SB.PCI0.LPCB.EC0._HID\t_HID \"ACPI0003\""}));
  EXPECT_EQ(m.Lines("intel corp"), (std::vector<std::string>{"DSDT\t\\_SB.PCI0.LPCB.EC0._STA\t\"Intel Corporation\""}));
  const std::vector<FindResult> found = m.index.Search("Intel");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].offset, 0x38u);
  EXPECT_EQ(found[0].aml_table, 0);
  EXPECT_EQ(found[0].shown, m.Shown("DSDT"));
}

TEST(TableFind, CountsBeyondTheMost) {
  const Machine m;
  size_t total = 0;
  EXPECT_TRUE(m.index.Search("", 10, &total).empty());
  EXPECT_EQ(total, 0u);
  const std::vector<FindResult> all = m.index.Search("0", kMaxFindResults, &total);
  ASSERT_GT(total, 3u);
  EXPECT_EQ(all.size(), total);
  EXPECT_EQ(m.index.Search("0", 3, &total).size(), 3u);
  EXPECT_EQ(total, all.size());
}

TEST(TableFind, EisaIds) {
  EXPECT_EQ(EisaIdValue("PNP0A08"), 0x080AD041u);
  EXPECT_EQ(EisaIdValue("PNP0C0A"), 0x0A0CD041u);
  EXPECT_EQ(EisaIdValue("PNP0A0"), std::nullopt);
  EXPECT_EQ(EisaIdValue("pnp0a08"), std::nullopt);
  EXPECT_EQ(EisaIdValue("PNP0A0G"), std::nullopt);
}

}  // namespace
}  // namespace norvane
