// The ranges norvane-helper serves: WalkTables over machines laid out in
// memory, and the set's own arithmetic.
#include "table_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace norvane::winio::helper {
namespace {

// Sparse memory: bytes put at addresses, zeros elsewhere.  Pages may be
// refused; every read is checked against the map: a whole page is never
// read outside firmware memory.
class SparseSource : public PageSource {
 public:
  explicit SparseSource(const MemoryMap& map) : map_(map) {}
  void Put(uint64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes_[address + i] = bytes[i];
  }
  void Put32(uint64_t address, uint32_t v) { Put(address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void Put64(uint64_t address, uint64_t v) {
    Put32(address, static_cast<uint32_t>(v));
    Put32(address + 4, static_cast<uint32_t>(v >> 32));
  }
  void Refuse(uint64_t page) { refused_.push_back(page); }

  int ReadPage(uint64_t address, uint8_t* out) override {
    ++reads;
    if (!map_.IsFirmwareMemory(address)) ++pages_outside;
    if (IsRefused(address)) return EPERM;
    for (size_t i = 0; i < kPageSize; ++i) out[i] = At(address + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    ++reads;
    if (IsRefused(address & ~uint64_t{kPageSize - 1})) return EPERM;
    exact_outside.push_back(address);
    for (size_t i = 0; i < n; ++i) out[i] = At(address + i);
    return 0;
  }
  std::string Name() const override { return "sparse"; }

  size_t reads = 0;
  size_t pages_outside = 0;
  std::vector<uint64_t> exact_outside;

 private:
  bool IsRefused(uint64_t page) const {
    for (uint64_t r : refused_)
      if (r == page) return true;
    return false;
  }
  uint8_t At(uint64_t a) const {
    auto it = bytes_.find(a);
    return it == bytes_.end() ? 0 : it->second;
  }
  const MemoryMap& map_;
  std::map<uint64_t, uint8_t> bytes_;
  std::vector<uint64_t> refused_;
};

// A machine like the ones QEMU gives: RAM, ACPI tables, device registers.
MemoryMap Map() {
  return MemoryMap({{0x0, 0x9fbff, true, "System RAM"},
                    {0x100000, 0x7fdffff, true, "System RAM"},
                    {0x7fe0000, 0x7ffffff, true, "ACPI Tables"},
                    {0xfed00000, 0xfed003ff, false, "Reserved"},
                    {0xfee00000, 0xfee00fff, false, "Reserved"}});
}

void PutHeader(SparseSource& m, uint64_t at, const char* sig, uint32_t length) {
  m.Put(at, {uint8_t(sig[0]), uint8_t(sig[1]), uint8_t(sig[2]), uint8_t(sig[3])});
  m.Put32(at + 4, length);
}

void PutRsdp(SparseSource& m, uint64_t at, uint8_t revision, uint32_t rsdt, uint64_t xsdt) {
  m.Put(at, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '});
  m.Put(at + 15, {revision});
  m.Put32(at + 16, rsdt);
  m.Put64(at + 24, xsdt);
}

void PutRoot(SparseSource& m, uint64_t at, const char* sig, uint32_t entry_size,
             const std::vector<uint64_t>& entries, uint32_t length = 0) {
  PutHeader(m, at, sig, length ? length : 36 + entry_size * static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entry_size == 8) m.Put64(at + 36 + 8 * i, entries[i]);
    else m.Put32(at + 36 + 4 * i, static_cast<uint32_t>(entries[i]));
  }
}

// The example machine: an ACPI 2.0 RSDP in the BIOS area, an RSDT and an
// XSDT in ACPI memory, a FACP naming a FACS and DSDT in its 32-bit fields
// and another DSDT in X_DSDT, an APIC table, and an entry that points at
// the HPET's registers.
constexpr uint64_t kRsdp = 0xF59E0, kRsdt = 0x7FE1000, kXsdt = 0x7FE1100, kFacp = 0x7FE1200,
                   kApic = 0x7FE1400, kFacs = 0x7FE2000, kDsdt = 0x7FE3000, kXDsdt = 0x7FE5000,
                   kHpetRegs = 0xFED00000;

void BuildExample(SparseSource& m) {
  PutRsdp(m, kRsdp, 2, kRsdt, kXsdt);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacp, kApic, kHpetRegs});
  PutRoot(m, kXsdt, "XSDT", 8, {kFacp, kApic});
  PutHeader(m, kFacp, "FACP", 244);
  m.Put32(kFacp + 36, kFacs);
  m.Put32(kFacp + 40, kDsdt);
  m.Put64(kFacp + 140, kXDsdt);
  PutHeader(m, kApic, "APIC", 0x78);
  PutHeader(m, kFacs, "FACS", 64);
  PutHeader(m, kDsdt, "DSDT", 0x1800);
  PutHeader(m, kXDsdt, "DSDT", 0x200);
  PutHeader(m, kHpetRegs, "\x01\x00\x00\x00", 0x12345678);
}

TEST(WalkTables, AllowsTheTablesAndNothingAroundThem) {
  const MemoryMap map = Map();
  SparseSource m(map);
  BuildExample(m);
  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt);

  struct Case {
    const char* what;
    uint64_t first, size;
    bool allowed;
  };
  const Case cases[] = {
      {"the BIOS area", 0xF0000, 0x10000, true},
      {"below the BIOS area", 0xEFFFF, 1, false},
      {"the RSDP's 36 bytes", kRsdp, 36, true},
      {"the RSDT and its entries", kRsdt, 36 + 12, true},
      {"past the RSDT", kRsdt + 48, 1, false},
      {"the XSDT and its entries", kXsdt, 36 + 16, true},
      {"the whole FACP", kFacp, 244, true},
      {"past the FACP", kFacp + 244, 1, false},
      {"the whole APIC", kApic, 0x78, true},
      {"the FACS", kFacs, 64, true},
      {"the whole DSDT", kDsdt, 0x1800, true},
      {"past the DSDT", kDsdt + 0x1800, 1, false},
      {"the DSDT of X_DSDT", kXDsdt, 0x200, true},
      {"the header at the HPET's registers", kHpetRegs, 36, true},
      {"the HPET's registers past the header", kHpetRegs + 36, 4, false},
      {"the local APIC", 0xFEE00000, 4, false},
      {"System RAM", 0x1000000, 1, false},
      {"address 0", 0, 1, false},
      {"ACPI memory no table is in", 0x7FF0000, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(set.Allows(c.first, c.size), c.allowed) << c.what;

  // Outside firmware memory the walk read exact bytes, never a page.
  EXPECT_EQ(m.pages_outside, 0u);
  for (uint64_t a : m.exact_outside) EXPECT_FALSE(map.IsFirmwareMemory(a)) << std::hex << a;
}

TEST(WalkTables, TheFirmwaresRsdpAndTheBootLogsStandBesideTheBiosArea) {
  const MemoryMap map = Map();
  SparseSource m(map);
  // No RSDP in the BIOS area: a UEFI machine.
  PutRsdp(m, 0x7FE0014, 2, 0, kXsdt);
  PutRoot(m, kXsdt, "XSDT", 8, {kApic});
  PutHeader(m, kApic, "APIC", 0x78);
  // The boot log names an RSDP at 0xE0000, below the BIOS area.
  PutRsdp(m, 0xE0000, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacs});
  PutHeader(m, kFacs, "FACS", 64);
  const TableList list{"ACPI: RSDP 0x00000000000E0000 000014 (v00 BOCHS )\n", "the kernel's boot log"};

  const TableSet set = WalkTables(m, map, RsdpPointer{0x7FE0014, 1}, list);
  EXPECT_TRUE(set.Allows(0x7FE0014, 36));
  EXPECT_TRUE(set.Allows(kXsdt, 44));
  EXPECT_TRUE(set.Allows(kApic, 0x78));
  EXPECT_TRUE(set.Allows(0xE0000, 36));
  EXPECT_FALSE(set.Allows(0xE0000 + 36, 1));
  EXPECT_TRUE(set.Allows(kRsdt, 40));
  EXPECT_TRUE(set.Allows(kFacs, 64));

  // Without them, only the BIOS area.
  SparseSource bare(map);
  const TableSet none = WalkTables(bare, map, std::nullopt, std::nullopt);
  ASSERT_EQ(none.ranges().size(), 1u);
  EXPECT_EQ(none.ranges()[0].first, 0xF0000u);
  EXPECT_EQ(none.ranges()[0].last, 0xFFFFFu);
}

TEST(WalkTables, WhereMemoryRefusesTheRootTheBootLogsTablesStandIn) {
  const MemoryMap map = Map();
  SparseSource m(map);
  BuildExample(m);
  m.Refuse(kRsdt & ~uint64_t{0xFFF});  // a strict kernel: ACPI memory closed
  const TableList list{
      "ACPI: RSDP 0x00000000000F59E0 000024 (v02 BOCHS )\n"
      "ACPI: RSDT 0x0000000007FE1000 000030 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: FACP 0x0000000007FE1200 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: DSDT 0x0000000007FE3000 001800 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: FACS 0x0000000007FE2000 000040\n"
      "ACPI: SSDT 0x0000000007FE6000 0000CA (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: Local APIC address 0xfee00000\n",
      "the kernel's boot log"};
  const TableSet set = WalkTables(m, map, std::nullopt, list);
  EXPECT_TRUE(set.Allows(kRsdt, 0x30));
  EXPECT_TRUE(set.Allows(kFacp, 0xF4));
  EXPECT_TRUE(set.Allows(kDsdt, 0x1800));
  EXPECT_TRUE(set.Allows(kFacs, 0x40));
  EXPECT_TRUE(set.Allows(0x7FE6000, 0xCA));
  EXPECT_FALSE(set.Allows(0x7FE6000 + 0xCA, 1));
  EXPECT_FALSE(set.Touches(0xFEE00000, kPageSize)) << "not a table's line";

  // With memory open the list adds nothing the walk did not find.
  SparseSource open(map);
  BuildExample(open);
  const TableSet walked = WalkTables(open, map, std::nullopt, list);
  EXPECT_FALSE(walked.Touches(0x7FE6000, 0xCA));
}

TEST(WalkTables, IsBoundedWhateverTheTablesSay) {
  const MemoryMap map = Map();
  SparseSource m(map);
  // An RSDT claiming a thousand entries, each a table of its own; the XSDT
  // lists itself; the DSDT claims 64 MiB.
  std::vector<uint64_t> entries;
  for (uint64_t i = 0; i < 1000; ++i) entries.push_back(0x7FE8000 + i * 0x100);
  constexpr uint64_t kLoopXsdt = 0x7FE4000, kFadt = 0x7FE4100;
  PutRsdp(m, kRsdp, 2, kRsdt, kLoopXsdt);
  PutRoot(m, kRsdt, "RSDT", 4, entries);
  for (size_t i = 0; i < entries.size(); ++i) PutHeader(m, entries[i], "SSDT", 0x40);
  PutRoot(m, kLoopXsdt, "XSDT", 8, {kLoopXsdt, kFadt});
  PutHeader(m, kFadt, "FACP", 0x74);
  m.Put32(kFadt + 40, 0x100000);
  PutHeader(m, 0x100000, "DSDT", 64u << 20);

  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt);
  EXPECT_TRUE(set.Allows(entries[99], 0x40));
  EXPECT_FALSE(set.Touches(entries[100], 0x40)) << "the 101st entry";
  EXPECT_FALSE(set.Allows(kRsdt, 36 + 4 * 101));
  EXPECT_TRUE(set.Allows(0x100000, kMaxTableBytes));
  EXPECT_FALSE(set.Allows(0x100000 + kMaxTableBytes, 1));
  EXPECT_LE(set.ranges().size(), TableSet::kMaxRanges);
  EXPECT_LE(m.reads, kMaxWalkReads);
}

TEST(WalkTables, AFacpOutsideFirmwareMemoryGivesItsHeaderAndFieldsAlone) {
  const MemoryMap map = Map();
  SparseSource m(map);
  constexpr uint64_t kOddFacp = 0xFED00100;  // among the HPET's registers
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kOddFacp});
  PutHeader(m, kOddFacp, "FACP", 0xF4);
  m.Put32(kOddFacp + 36, kFacs);
  PutHeader(m, kFacs, "FACS", 64);
  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt);
  EXPECT_TRUE(set.Allows(kOddFacp, 36));
  EXPECT_TRUE(set.Allows(kOddFacp + 36, 8));
  EXPECT_FALSE(set.Allows(kOddFacp + 44, 1));
  EXPECT_TRUE(set.Allows(kFacs, 64));
  EXPECT_EQ(m.pages_outside, 0u);
}

TEST(TableSet, MergesAndAnswersAtTheEdges) {
  TableSet set;
  EXPECT_FALSE(set.Allows(0, 1));
  EXPECT_FALSE(set.Add(0x1000, 0));
  ASSERT_TRUE(set.Add(0x1000, 0x10));
  ASSERT_TRUE(set.Add(0x1010, 0x10));  // meets the first
  ASSERT_EQ(set.ranges().size(), 1u);
  EXPECT_TRUE(set.Allows(0x1000, 0x20));
  EXPECT_FALSE(set.Allows(0x1000, 0x21));
  EXPECT_FALSE(set.Allows(0xFFF, 2));
  EXPECT_TRUE(set.Touches(0x0, 0x1001));
  EXPECT_FALSE(set.Touches(0x0, 0x1000));
  EXPECT_FALSE(set.Touches(0x1020, 8));

  // At the top of the address space: cut there, never wrapped.
  ASSERT_TRUE(set.Add(UINT64_MAX - 3, 100));
  EXPECT_TRUE(set.Allows(UINT64_MAX - 3, 4));
  EXPECT_FALSE(set.Allows(UINT64_MAX - 3, 5));
  EXPECT_FALSE(set.Allows(0, 1));
  EXPECT_TRUE(set.Touches(UINT64_MAX, 8));

  // Full: no more ranges, the ones there stay.
  TableSet full;
  for (uint64_t i = 0; i < TableSet::kMaxRanges; ++i) ASSERT_TRUE(full.Add(i * 0x100, 0x10));
  EXPECT_FALSE(full.Add(0x100000, 1));
  EXPECT_FALSE(full.Allows(0x100000, 1));
  EXPECT_TRUE(full.Add(0x0, 0x20)) << "growing a range adds none";
}

}  // namespace
}  // namespace norvane::winio::helper
