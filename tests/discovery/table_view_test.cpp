// One table as the table window shows it: read as Save Table As reads it,
// decoded with the machine as context; the other AML tables for iasl.
#include "table_view.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "aml_tables.h"
#include "discovery.h"
#include "fake_memory.h"
#include "table_tree.h"

namespace norvane {
namespace {

using decode::Layout;
using decode::RegionKind;
using test::FakeMemory;
using test::FirmwareBuilder;

constexpr uint64_t kRsdp = 0xF6A10;
constexpr uint64_t kRsdt = 0x7FEE0000;
constexpr uint64_t kXsdt = 0x7FEE0100;
constexpr uint64_t kFacp = 0x7FEE0200;
constexpr uint64_t kApic = 0x7FEE0300;
constexpr uint64_t kSsdt1 = 0x7FEE0400;
constexpr uint64_t kSsdt2 = 0x7FEE0500;
constexpr uint64_t kDsdt = 0x7FEE1000;
constexpr uint64_t kFacs = 0x7FEF0000;

// A table with a whole header, its checksum right, its body counting up.
void PutTable(FakeMemory& m, uint64_t at, const std::string& signature, uint32_t length) {
  std::vector<uint8_t> t(length);
  for (size_t i = 0; i < 4; ++i) t[i] = signature[i];
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  t[8] = 1;
  for (uint32_t i = 36; i < length; ++i) t[i] = static_cast<uint8_t>(i);
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(-sum);
  m.PutBytes(at, t);
}

std::vector<uint8_t> Bytes(FakeMemory& m, uint64_t at, size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = m.ReadByte(at + i);
  return b;
}

// An ACPI 2.0 machine: the RSDT lists the FACP, the APIC and the first
// SSDT; the XSDT the same and the second SSDT.  The FACP names a FACS and
// a DSDT.
class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FirmwareBuilder fw(m_);
    fw.Rsdp(kRsdp, 2, uint32_t(kRsdt), kXsdt);
    fw.Rsdt(uint32_t(kRsdt), {uint32_t(kFacp), uint32_t(kApic), uint32_t(kSsdt1)});
    fw.Xsdt(kXsdt, {kFacp, kApic, kSsdt1, kSsdt2});
    PutTable(m_, kFacp, "FACP", 116);
    m_.Put32(kFacp + 36, uint32_t(kFacs));
    m_.Put32(kFacp + 40, uint32_t(kDsdt));
    m_.Put8(kFacp + 9, 0);
    unsigned sum = 0;
    for (uint8_t b : Bytes(m_, kFacp, 116)) sum += b;
    m_.Put8(kFacp + 9, static_cast<uint8_t>(-sum));
    PutTable(m_, kApic, "APIC", 44);
    PutTable(m_, kSsdt1, "SSDT", 0x40);
    PutTable(m_, kSsdt2, "SSDT", 0x50);
    PutTable(m_, kDsdt, "DSDT", 0x80);
    fw.Table(kFacs, "FACS", 64);
    PlainTableTree tree;
    PlainSummary summary;
    all_ = RunDiscovery(m_, tree, summary).tables;
  }

  const ShownTable& Node(TableKind kind, uint64_t address) const {
    for (const ShownTable& t : all_)
      if (t.kind == kind && t.address == address) return t;
    ADD_FAILURE() << "no node at " << address;
    return all_.front();
  }

  FakeMemory m_;
  std::vector<ShownTable> all_;
  const std::vector<MemoryRegion> map_ = {{0x0, 0x7FEDFFFF, "System RAM"},
                                          {0x7FEE0000, 0x7FEEFFFF, "ACPI Tables"},
                                          {0x7FEF0000, 0x7FEFFFFF, "ACPI Non-volatile Storage"}};
};

TEST(TableTitle, NamesTheTableAsTheDetailsDo) {
  ShownTable t;
  t.signature = "FACP";
  t.address = 0x07FE1575;
  EXPECT_EQ(TableTitle(t), "FACP at 0x07FE1575");
  t.signature = "SSDT";
  t.address = 0x1'2345'6789;
  EXPECT_EQ(TableTitle(t), "SSDT at 0x123456789");
  t.signature = "RSDP";
  t.address = 0xF59E0;
  EXPECT_EQ(TableTitle(t), "RSDP at 0x000F59E0");
  t.signature = "RSDT";
  t.address.reset();
  EXPECT_EQ(TableTitle(t), "RSDT (its address is not known)");
}

TEST(TableLayout, FromTheNodeAndTheBytes) {
  const std::vector<uint8_t> facs = {'F', 'A', 'C', 'S', 64, 0, 0, 0};
  const std::vector<uint8_t> ssdt = {'S', 'S', 'D', 'T', 36, 0, 0, 0};
  const std::vector<uint8_t> rsdp = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
  ShownTable t;
  t.kind = TableKind::kRsdp;
  EXPECT_EQ(TableLayout(t, rsdp), Layout::kRsdp);
  t.kind = TableKind::kFirmwareCtrl;
  EXPECT_EQ(TableLayout(t, facs), Layout::kFacs);
  // A FACP's FIRMWARE_CTRL that points at something else: a table.
  EXPECT_EQ(TableLayout(t, ssdt), Layout::kTable);
  t.kind = TableKind::kEntry;
  EXPECT_EQ(TableLayout(t, facs), Layout::kFacs);
  EXPECT_EQ(TableLayout(t, ssdt), Layout::kTable);
  // Only the RSDP node is read as an RSDP.
  EXPECT_EQ(TableLayout(t, rsdp), Layout::kTable);
  EXPECT_EQ(TableLayout(t, {}), Layout::kTable);
}

TEST(RegionOf, TheDetailsWordsAndTheirKind) {
  const std::vector<MemoryRegion> map = {{0x0, 0x9FBFF, "System RAM"},
                                         {0xF0000, 0xFFFFF, "Reserved"},
                                         {0x100000, 0x7FEDFFFF, "System RAM"},
                                         {0x7FEE0000, 0x7FEEFFFF, "ACPI Tables"},
                                         {0x7FEF0000, 0x7FEFFFFF, "ACPI Non-volatile Storage"},
                                         {0x7FF00000, 0x7FFFFFFF, "Unusable memory"},
                                         {0xFED00000, 0xFED003FF, "reserved"}};
  struct Case {
    uint64_t first, last;
    const char* words;
    RegionKind kind;
  } cases[] = {
      {0x7FEE0100, 0x7FEE0173, "in ACPI Tables", RegionKind::kAcpiTables},
      {0x7FEF0000, 0x7FEF003F, "in ACPI Non-volatile Storage", RegionKind::kAcpiNvs},
      {0x800000, 0x800000, "in System RAM", RegionKind::kSystemRam},
      {0xF5A00, 0xF5A23, "in Reserved", RegionKind::kReserved},
      {0xFED00000, 0xFED00000, "in reserved", RegionKind::kReserved},
      {0x7FF00010, 0x7FF0001F, "in Unusable memory", RegionKind::kOtherType},
      {0xE0000000, 0xEFFFFFFF, "outside the memory map", RegionKind::kOutside},
      {0x7FEDFFF0, 0x7FEE000F, "in System RAM and ACPI Tables", RegionKind::kMixed},
      {0x9FB00, 0x9FFFF, "partly in System RAM and partly outside the memory map", RegionKind::kMixed},
      // A range given backwards stands for its first byte.
      {0x7FEE0100, 0x10, "in ACPI Tables", RegionKind::kAcpiTables},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const decode::RegionInfo info = RegionOf(map, c.first, c.last);
    EXPECT_EQ(info.words, c.words);
    EXPECT_EQ(info.kind, c.kind);
  }
  EXPECT_EQ(RegionOf({}, 0x1000, 0x1FFF).kind, RegionKind::kOutside);
}

TEST_F(TableViewTest, ContextNamesTheTablesOfTheTreeAndTheRegions) {
  const decode::Context context = MachineContext(all_, map_);
  EXPECT_EQ(context.table_at(kFacs), "FACS");
  EXPECT_EQ(context.table_at(kDsdt), "DSDT");
  EXPECT_EQ(context.table_at(kSsdt2), "SSDT");
  EXPECT_EQ(context.table_at(kRsdt), "RSDT");
  EXPECT_EQ(context.table_at(kFacs + 1), std::nullopt);
  EXPECT_EQ(context.region_of(kFacs, kFacs + 63).words, "in ACPI Non-volatile Storage");
  EXPECT_EQ(context.region_of(0x1000, 0x1000).kind, RegionKind::kSystemRam);
  // The context holds its own copies: the caller's vectors may go.
  decode::Context kept;
  {
    std::vector<ShownTable> all = all_;
    std::vector<MemoryRegion> map = map_;
    kept = MachineContext(all, map);
  }
  EXPECT_EQ(kept.table_at(kApic), "APIC");
  EXPECT_EQ(kept.region_of(kApic, kApic + 43).kind, RegionKind::kAcpiTables);
  // No map, nothing to judge addresses by: no region, so no region findings.
  EXPECT_FALSE(MachineContext(all_, {}).region_of);
}

TEST_F(TableViewTest, OpensATableWithItsFieldsAndPointers) {
  const TableView view = OpenTableView(m_, Node(TableKind::kEntry, kFacp), all_, map_);
  EXPECT_EQ(view.title, "FACP at 0x7FEE0200");
  EXPECT_EQ(view.bytes, Bytes(m_, kFacp, 116));
  EXPECT_FALSE(view.from_kernel_copy);
  EXPECT_TRUE(view.error.empty());
  EXPECT_TRUE(view.details.empty());
  EXPECT_FALSE(view.aml);
  EXPECT_EQ(view.decoded.signature, "FACP");
  EXPECT_TRUE(view.decoded.decoded);
  // The FACS and DSDT fields point at tables of the tree.
  int pointers = 0;
  for (const decode::Row& row : view.decoded.rows) {
    if (!row.target) continue;
    EXPECT_EQ(row.meaning, *row.target == kFacs ? "→ FACS" : "→ DSDT");
    pointers += *row.target == kFacs || *row.target == kDsdt;
  }
  EXPECT_EQ(pointers, 2) << decode::RowsText(view.decoded.rows, false);
}

TEST_F(TableViewTest, TheSummaryLine) {
  EXPECT_EQ(TableSummary(OpenTableView(m_, Node(TableKind::kEntry, kFacp), all_, map_)),
            "FACP: Fixed ACPI Description Table, 116 bytes (0x74)");
  // A table without a description: its header only.
  PutTable(m_, kApic, "OEMX", 44);
  EXPECT_EQ(TableSummary(OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_)),
            "OEMX: 44 bytes (0x2C), not decoded");
  m_.Refuse(kApic, kApic + 43, EPERM);
  const TableView refused = OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_);
  EXPECT_EQ(TableSummary(refused), refused.details + "\n" + refused.error);
  FakeMemory other;
  PutTable(other, 0, "APIC", 44);
  m_.kernel_copies[{"APIC", 1}] = Bytes(other, 0, 44);
  EXPECT_EQ(TableSummary(OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_)),
            "APIC: Multiple APIC Description Table, 44 bytes (0x2C), from the kernel's copy");
}

TEST_F(TableViewTest, TheLayoutFollowsTheNode) {
  const TableView rsdp = OpenTableView(m_, Node(TableKind::kRsdp, kRsdp), all_, map_);
  EXPECT_EQ(rsdp.decoded.signature, "RSDP");
  EXPECT_EQ(rsdp.bytes.size(), 36u);
  const TableView facs = OpenTableView(m_, Node(TableKind::kFirmwareCtrl, kFacs), all_, map_);
  EXPECT_EQ(facs.decoded.signature, "FACS");
  EXPECT_EQ(facs.bytes.size(), 64u);
  const TableView xsdt = OpenTableView(m_, Node(TableKind::kXsdt, kXsdt), all_, map_);
  EXPECT_EQ(xsdt.decoded.signature, "XSDT");
  int entries = 0;
  for (const decode::Row& row : xsdt.decoded.rows) entries += row.target.has_value();
  EXPECT_EQ(entries, 4);
}

TEST_F(TableViewTest, UnreadableTableShowsTheDetailsAndWhyAndNoFields) {
  m_.Refuse(kApic, kApic + 43, EPERM);
  const TableView view = OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_);
  EXPECT_EQ(view.title, "APIC at 0x7FEE0300");
  EXPECT_TRUE(view.bytes.empty());
  EXPECT_TRUE(view.decoded.rows.empty());
  EXPECT_TRUE(view.decoded.findings.empty());
  EXPECT_EQ(view.details.rfind("APIC at 0x7FEE0300, ", 0), 0u) << view.details;
  EXPECT_NE(view.details.find("in ACPI Tables"), std::string::npos) << view.details;
  EXPECT_EQ(view.error.rfind("bytes 0x0-0x23 of APIC at 0x7FEE0300 could not be read: refused by the kernel", 0),
            0u)
      << view.error;
}

TEST_F(TableViewTest, TheKernelsCopyStandsInForRefusedMemory) {
  m_.Refuse(kApic, kApic + 43, EPERM);
  FakeMemory other;
  PutTable(other, 0, "APIC", 44);
  const std::vector<uint8_t> copy = Bytes(other, 0, 44);
  m_.kernel_copies[{"APIC", 1}] = copy;
  const TableView view = OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_);
  EXPECT_TRUE(view.error.empty()) << view.error;
  EXPECT_TRUE(view.from_kernel_copy);
  EXPECT_EQ(view.bytes, copy);
  EXPECT_EQ(view.decoded.signature, "APIC");
}

TEST_F(TableViewTest, ALengthAbove16MiBIsNotRead) {
  m_.Put32(kApic + 4, (16u << 20) + 1);
  const uint64_t reads = m_.byte_reads + m_.dword_reads;
  const TableView view = OpenTableView(m_, Node(TableKind::kEntry, kApic), all_, map_);
  EXPECT_TRUE(view.bytes.empty());
  EXPECT_TRUE(view.decoded.rows.empty());
  EXPECT_EQ(view.error, "APIC at 0x7FEE0300: length 0x1000001 not readable (above 16 MiB)");
  // The header, for the bytes and for the details, and the other tables'
  // Lengths for the overlaps: nothing of its body.
  EXPECT_LT(m_.byte_reads + m_.dword_reads - reads, 4096u);
}

// The bytes of what OtherAmlTables gives, in its order.
std::vector<std::vector<uint8_t>> BytesOf(const OtherAml& aml) {
  std::vector<std::vector<uint8_t>> bytes;
  for (const AmlTable& t : aml.tables) bytes.push_back(t.bytes);
  return bytes;
}

TEST_F(TableViewTest, TheOtherAmlTablesEachOnceNotItsOwn) {
  const TableView dsdt = OpenTableView(m_, Node(TableKind::kDsdt, kDsdt), all_, map_);
  EXPECT_TRUE(dsdt.aml);
  EXPECT_EQ(dsdt.aml_label, "DSDT:7fee1000");
  OtherAml aml = OtherAmlTables(m_, Node(TableKind::kDsdt, kDsdt), all_);
  EXPECT_EQ(BytesOf(aml), (std::vector<std::vector<uint8_t>>{Bytes(m_, kSsdt1, 0x40), Bytes(m_, kSsdt2, 0x50)}));
  EXPECT_TRUE(aml.left_out.empty());
  ASSERT_EQ(aml.tables.size(), 2u);
  EXPECT_EQ(aml.tables[0].title, "SSDT at 0x7FEE0400");
  EXPECT_EQ(aml.tables[0].label, "SSDT:7fee0400");

  // The DSDT first, as the kernel loads it.
  const ShownTable& ssdt2 = Node(TableKind::kEntry, kSsdt2);
  EXPECT_TRUE(OpenTableView(m_, ssdt2, all_, map_).aml);
  aml = OtherAmlTables(m_, ssdt2, all_);
  EXPECT_EQ(BytesOf(aml), (std::vector<std::vector<uint8_t>>{Bytes(m_, kDsdt, 0x80), Bytes(m_, kSsdt1, 0x40)}));
  EXPECT_TRUE(aml.left_out.empty());

  // A node whose address is not known: from the kernel's copy.
  std::vector<ShownTable> all = all_;
  ShownTable unknown;
  unknown.kind = TableKind::kEntry;
  unknown.signature = "SSDT";
  all.push_back(unknown);
  FakeMemory copy;
  PutTable(copy, 0, "SSDT", 0x30);
  m_.kernel_copies[{"SSDT", 3}] = Bytes(copy, 0, 0x30);
  aml = OtherAmlTables(m_, ssdt2, all);
  EXPECT_EQ(BytesOf(aml), (std::vector<std::vector<uint8_t>>{Bytes(m_, kDsdt, 0x80), Bytes(m_, kSsdt1, 0x40),
                                                             Bytes(copy, 0, 0x30)}));
  EXPECT_TRUE(aml.left_out.empty());
  EXPECT_EQ(aml.tables[2].label, "SSDT3");
  EXPECT_EQ(AmlLabel(all.back(), all), "SSDT3");

  // One that cannot be read is left out, and named.  The kernel's third
  // copy, which no node of this tree stands for, is given after the tree's.
  m_.Refuse(kSsdt1, kSsdt1 + 0x3F, EIO);
  aml = OtherAmlTables(m_, ssdt2, all_);
  EXPECT_EQ(BytesOf(aml), (std::vector<std::vector<uint8_t>>{Bytes(m_, kDsdt, 0x80), Bytes(copy, 0, 0x30)}));
  EXPECT_EQ(aml.tables.back().title, "SSDT3 (the kernel's copy)");
  ASSERT_EQ(aml.left_out.size(), 1u);
  EXPECT_NE(aml.left_out[0].find("SSDT at 0x7FEE0400"), std::string::npos) << aml.left_out[0];
}

}  // namespace
}  // namespace norvane
