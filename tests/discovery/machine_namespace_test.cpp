// A machine's DSDT and SSDTs for the namespace: read in the kernel's order
// (the XSDT's over the RSDT's), named as the tree counts them, a table
// that cannot be read left out with why.
#include "machine_namespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "discovery.h"
#include "fake_memory.h"
#include "table_tree.h"

namespace norvane {
namespace {

using test::FakeMemory;
using test::FirmwareBuilder;

constexpr uint64_t kRsdp = 0xF6A10, kRsdt = 0x7FEE0000, kXsdt = 0x7FEE0100, kFacp = 0x7FEE0200;
constexpr uint64_t kSsdtA = 0x7FEE0400, kSsdtB = 0x7FEE0500, kSsdtC = 0x7FEE0600, kDsdt = 0x7FEE1000;
constexpr uint64_t kFacs = 0x7FEF0000;

// A table of one Name (NAME, table's number) after its header.
void PutAml(FakeMemory& m, uint64_t at, const char* signature, const char* oem_table_id, const char* name) {
  std::vector<uint8_t> t(36 + 7);
  for (int i = 0; i < 4; ++i) t[size_t(i)] = uint8_t(signature[i]);
  t[4] = uint8_t(t.size());
  t[8] = 2;
  for (int i = 0; i < 8 && oem_table_id[i]; ++i) t[16 + size_t(i)] = uint8_t(oem_table_id[i]);
  const uint8_t body[] = {0x08, uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]), 0x0A, 0x01};
  std::copy(body, body + 7, t.begin() + 36);
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = uint8_t(-sum);
  m.PutBytes(at, t);
}

struct Machine {
  FakeMemory m;
  std::vector<ShownTable> all;
};

void Build(Machine* machine, bool refuse_c) {
  FakeMemory& m = machine->m;
  FirmwareBuilder fw(m);
  fw.Rsdp(kRsdp, 2, uint32_t(kRsdt), kXsdt);
  // The RSDT lists A, B; the XSDT, which the kernel uses, B, C, A.
  fw.Rsdt(uint32_t(kRsdt), {uint32_t(kFacp), uint32_t(kSsdtA), uint32_t(kSsdtB)});
  fw.Xsdt(kXsdt, {kFacp, kSsdtB, kSsdtC, kSsdtA});
  fw.Table(kFacp, "FACP", 116);
  m.Put32(kFacp + 36, uint32_t(kFacs));
  m.Put32(kFacp + 40, uint32_t(kDsdt));
  fw.Table(kFacs, "FACS", 64);
  PutAml(m, kDsdt, "DSDT", "MAINDSDT", "DDDD");
  PutAml(m, kSsdtA, "SSDT", "TABLE_A", "AAAA");
  PutAml(m, kSsdtB, "SSDT", "TABLE_B", "BBBB");
  PutAml(m, kSsdtC, "SSDT", "TABLE_C", "CCCC");
  // Its header reads, its body not.
  if (refuse_c) m.Refuse(kSsdtC + 36, kSsdtC + 0xFF, EIO);
  PlainTableTree tree;
  PlainSummary summary;
  machine->all = RunDiscovery(m, tree, summary).tables;
}

TEST(MachineNamespace, KernelsOrderTreesNames) {
  Machine machine;
  Build(&machine, false);
  const MachineNamespace ns = ReadMachineNamespace(machine.m, machine.all);
  std::vector<std::string> got;
  for (size_t i = 0; i < ns.tables.size(); ++i) got.push_back(aml::TableLabel(ns.ns, int(i)));
  // The tree: RSDT (A = SSDT1, B = SSDT2), then XSDT (B, C = SSDT4, A).
  EXPECT_EQ(got, (std::vector<std::string>{"DSDT (MAINDSDT)", "SSDT2 (TABLE_B)", "SSDT4 (TABLE_C)",
                                           "SSDT1 (TABLE_A)"}));
  EXPECT_TRUE(ns.left_out.empty());
  // Each table's object, from that table.
  for (const auto& [path, table] : std::vector<std::pair<std::string, int>>{
           {"\\DDDD", 0}, {"\\BBBB", 1}, {"\\CCCC", 2}, {"\\AAAA", 3}}) {
    const auto at = ns.ns.Find(path);
    ASSERT_TRUE(at) << path;
    EXPECT_EQ(ns.ns.objects[*at].table, table) << path;
  }
  // Each table names the node it was read from.
  for (const MachineNamespace::Table& t : ns.tables) {
    ASSERT_LT(t.shown, machine.all.size());
    EXPECT_EQ(machine.all[t.shown].address.has_value(), true);
  }
}

TEST(MachineNamespace, UnreadableTableLeftOut) {
  Machine machine;
  Build(&machine, true);
  const MachineNamespace ns = ReadMachineNamespace(machine.m, machine.all);
  ASSERT_EQ(ns.tables.size(), 3u);
  EXPECT_EQ(ns.tables[2].name, "SSDT1");
  ASSERT_EQ(ns.left_out.size(), 1u);
  EXPECT_NE(ns.left_out[0].find("SSDT at 0x7FEE0600"), std::string::npos) << ns.left_out[0];
  EXPECT_FALSE(ns.ns.Find("\\CCCC"));
}

}  // namespace
}  // namespace norvane
